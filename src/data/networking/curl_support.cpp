/*
 * Translates between the program's HTTP types and libcurl's: requests into handle options, header
 * lines into a response, result codes into exceptions. A transport first applies the common
 * options, then method and body, and may afterwards override single options, as the curl transport
 * does to follow redirects. No handle is kept here; the caller owns handle, header list and
 * buffers and must keep them alive until the transfer ends.
 */
#include "data/networking/curl_support.h"

#include <mutex>

#include "data/libcurl/libcurl_on_demand.h"
#include "domain/entities/generation_error.h"
#include "shared/strings.h"

namespace kelvra::curl_support {

namespace {

bool isHttpUrl(std::string_view url) {
    std::string head = strings::asciiLowercased(url.substr(0, 8));
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

}  // namespace

void initialiseOnce() {
    // curl_global_init is not thread-safe in every libcurl build; call_once makes concurrent first
    // callers wait until it has finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string startFailure() {
    return libcurl::withFailure("Could not start the HTTP client");
}

bool readHeaderLine(std::string_view line, HTTPResponse& response) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
        // After "100 Continue" or a followed redirect another status line arrives, so only the
        // last reply's headers remain. The curl transport uses the true result to read the status
        // code afresh.
        response.headers.clear();
        return true;
    }
    auto colon = line.find(':');
    // The blank line that ends a head lands here, as does any line without a name.
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // Repeated names stay separate entries in order of arrival, with their letter case unchanged.
    response.headers.emplace_back(std::string(name), std::string(value));
    return false;
}

curl_slist* appendHeader(curl_slist* list, const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    // On failure curl leaves the old list intact. It still belongs to the caller, who has to free
    // it.
    if (!next) throw HTTPClientError(HTTPClientError::Code::other, "Could not build the request headers");
    return next;
}

void setCommonOptions(CURL* e, const std::string& url, char* errorBuffer,
                      const TransferCallbacks& callbacks) {
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Without this libcurl may use signals for time-outs, which does not work in a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, callbacks.header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, callbacks.data);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, callbacks.body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, callbacks.data);
    // Progress reports are off by default, and the progress callback would then not be called at
    // all.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, callbacks.progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, callbacks.data);
}

void setMethodAndBody(CURL* e, const HTTPRequest& request) {
    if (request.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        // POSTFIELDS turns the request into a POST, and CUSTOMREQUEST then replaces just the
        // method word: a PUT with a body sets both, a DELETE without one only the latter.
        if (request.method == "POST" || !request.body.empty()) {
            // The explicit size lets a body contain zero bytes; libcurl would otherwise measure it
            // as a C string.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
        }
        if (request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

HTTPClientError::Code clientCode(CURLcode code) {
    using C = HTTPClientError::Code;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return C::timedOut;
        case CURLE_COULDNT_CONNECT:
            return C::cannotConnectToHost;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return C::cannotFindHost;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_BAD_CONTENT_ENCODING:
            return C::networkConnectionLost;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
            return C::secureConnectionFailed;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return C::unsupportedURL;
        case CURLE_ABORTED_BY_CALLBACK:
            return C::cancelled;
        // CURLE_WRITE_ERROR, the result when a body callback refuses data, also ends here; the
        // curl transport sorts out its own deliberate refusals first.
        default:
            return C::other;
    }
}

void throwTransferFailure(CURLcode result, const char* errorBuffer, std::string_view url) {
    // The URL decides what the first code means: for an http address the reply was not acceptable
    // HTTP, for another scheme the URL itself is unsupported.
    if ((result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_WEIRD_SERVER_REPLY) && isHttpUrl(url))
        throw GenerationError::unknown("Non-HTTP response");
    // curl does not fill the buffer for every failure, so an empty one falls back to the general
    // text for the code.
    std::string description =
        errorBuffer && errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(result));
    throw HTTPClientError(clientCode(result), description);
}

}  // namespace kelvra::curl_support
