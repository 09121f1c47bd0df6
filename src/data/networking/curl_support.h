#pragma once

// Pieces shared by the libcurl transports of the data layer. Included only by .cpp files of
// libraries that link libcurl themselves.

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "data/networking/http_transport.h"

namespace kelvra::curl_support {

// curl_global_init, once per process.
void initialiseOnce();

// "Could not start the HTTP client", with the reason when libcurl could not be opened.
std::string startFailure();

// Reads one header line of a reply into `response` (terminator and surrounding blanks dropped).
// A status line starts a new head: the headers of an interim reply before it are forgotten.
// Returns true for a status line.
bool readHeaderLine(std::string_view line, HTTPResponse& response);

// Appends one "Name: value" line; throws HTTPClientError when curl has no memory left.
curl_slist* appendHeader(curl_slist* list, const std::string& line);

// The callbacks of one transfer and the data they get.
struct TransferCallbacks {
    curl_write_callback header;
    curl_write_callback body;
    curl_xferinfo_callback progress;
    void* data;
};

// The options every transfer sets: the URL, http and https only, no redirects followed, no
// signals, the error buffer (CURL_ERROR_SIZE bytes) and the callbacks with progress reports on.
void setCommonOptions(CURL* easy, const std::string& url, char* errorBuffer,
                      const TransferCallbacks& callbacks);

// Sets the request's method and, for any method but GET and HEAD, its body (a POST always has
// one, empty or not). The body is not copied: it must outlive the transfer.
void setMethodAndBody(CURL* easy, const HTTPRequest& request);

// The HTTP client failure of a transfer that ended with `result`.
HTTPClientError::Code clientCode(CURLcode result);

// Throws what a transfer that ended with `result` (not CURLE_OK) means: a reply that is not HTTP
// to an http(s) URL is GenerationError::unknown("Non-HTTP response"); anything else an
// HTTPClientError with curl's description.
[[noreturn]] void throwTransferFailure(CURLcode result, const char* errorBuffer, std::string_view url);

}  // namespace kelvra::curl_support
