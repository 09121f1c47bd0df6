/*
 * Turns an image address into its bytes, choosing the path by scheme prefix: "data:" text is
 * decoded in memory, http and https go through a blocking libcurl transfer, and anything else
 * throws. During a transfer libcurl calls back into one Download record on the caller's stack,
 * which collects the body and carries the size limit and the stop request. Afterwards that record
 * and the result code decide which exception is thrown, if any.
 */
#include "data/images/image_fetcher.h"

#include <curl/curl.h>

#include <mutex>

#include "data/libcurl/libcurl_on_demand.h"
#include "shared/base64.h"
#include "shared/strings.h"
#include "shared/task.h"

namespace kelvra {

namespace {

bool hasSchemePrefix(std::string_view url, std::string_view prefix) {
    return url.size() >= prefix.size() &&
           strings::equalsIgnoringAsciiCase(url.substr(0, prefix.size()), prefix);
}

// Gives nothing when a "%" lacks two hexadecimal digits after it. "%41" becomes 4 * 16 + 1 = 65,
// the letter A; a "+" stays a plus.
std::optional<std::string> percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = strings::hexDigitValue(s[i + 1]);
        const int lo = strings::hexDigitValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// Reaches both callbacks through their userdata pointer. The references stay valid because
// curl_easy_perform returns only once the transfer is over.
struct Download {
    const ImageFetchLimits& limits;
    const std::stop_token& stop;
    std::string body;
    bool oversize = false;
};

size_t onBody(char* data, size_t size, size_t count, void* userdata) {
    auto* d = static_cast<Download*>(userdata);
    const size_t n = size * count;
    // Checked before appending, so the body never grows past maxBytes; exactly maxBytes still
    // passes. This also covers a response that announces no length, which
    // CURLOPT_MAXFILESIZE_LARGE cannot refuse up front.
    if (d->body.size() + n > d->limits.maxBytes) {
        // libcurl reports the short count below as a plain write error; the flag lets download()
        // name the real cause.
        d->oversize = true;
        return 0;  // ends the transfer
    }
    d->body.append(data, n);
    return n;
}

int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Download*>(userdata)->stop.stop_requested() ? 1 : 0;
}

struct EasyHandle {
    CURL* easy = curl_easy_init();
    ~EasyHandle() {
        if (easy) curl_easy_cleanup(easy);
    }
};

std::string download(const std::string& url, const std::stop_token& stop, const ImageFetchLimits& limits) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    throwIfCancelled(stop);

    EasyHandle h;
    if (!h.easy) throw ImageFetchError(libcurl::withFailure("Could not start the HTTP client"));
    Download d{limits, stop, {}, false};
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    CURL* e = h.easy;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, limits.maxRedirects);
    // curl_easy_setopt is variadic and reads a long here, so the count has to be cast to exactly
    // that type.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    // Keeps libcurl from using signals for its time-outs, which would affect the whole process
    // when downloads run on several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Kelvra");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &d);
    // Progress callbacks are off by default; without this onProgress would not run and a stop
    // request could not end a running transfer.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &d);

    const CURLcode result = curl_easy_perform(e);
    // Tested first, so that a requested stop surfaces as CancellationError and not as a failed
    // download.
    if (result == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) throw CancellationError();
    if (d.oversize || result == CURLE_FILESIZE_EXCEEDED) throw ImageFetchError("The image is too large");
    if (result != CURLE_OK)
        throw ImageFetchError(errorBuffer[0] ? std::string(errorBuffer)
                                             : std::string(curl_easy_strerror(result)));
    return std::move(d.body);
}

}  // namespace

std::optional<std::string> decodeDataUrl(std::string_view url) {
    if (!hasSchemePrefix(url, "data:")) return std::nullopt;
    const std::size_t comma = url.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view header = url.substr(5, comma - 5);
    // Percent-decoding comes before Base64, since the padding may be escaped:
    // "data:;base64,QUI%3D" has the header ";base64" and the payload "QUI=", which gives "AB".
    auto payload = percentDecoded(url.substr(comma + 1));
    if (!payload) return std::nullopt;
    constexpr std::string_view kBase64 = ";base64";
    if (header.size() >= kBase64.size() &&
        strings::equalsIgnoringAsciiCase(header.substr(header.size() - kBase64.size()), kBase64))
        return base64::decodeStrict(*payload);
    return payload;
}

std::string fetchImageBytes(const std::string& url, std::stop_token stop, const ImageFetchLimits& limits) {
    if (hasSchemePrefix(url, "data:")) {
        auto bytes = decodeDataUrl(url);
        if (!bytes) throw ImageFetchError("The data address could not be read");
        if (bytes->size() > limits.maxBytes) throw ImageFetchError("The image is too large");
        return std::move(*bytes);
    }
    if (!hasSchemePrefix(url, "http://") && !hasSchemePrefix(url, "https://"))
        throw ImageFetchError("Images are loaded only from http and https addresses");
    return download(url, stop, limits);
}

ImageFetcher makeImageFetcher(ImageFetchLimits limits) {
    // The limits are captured by value, so the returned function can outlive this call.
    return [limits](const std::string& url, std::stop_token stop) {
        return fetchImageBytes(url, std::move(stop), limits);
    };
}

}  // namespace kelvra
