#pragma once

// Downloads the bytes of an image address: http and https over libcurl (redirects only to http
// and https, with a size cap and time limits), "data:" addresses decoded in-process. Any other
// scheme makes no request.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace kelvra {

// A download that gave no bytes: refused address, transport failure, time-out, oversize body.
class ImageFetchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ImageFetchLimits {
    std::size_t maxBytes = 20u << 20;  // body bytes; a longer body gives none
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds totalTimeout{30000};
    long maxRedirects = 5;
};

// Returns the body of `url` whatever the HTTP status (an error page is a body too). Throws
// ImageFetchError when no body can be had, CancellationError when `stop` is requested.
using ImageFetcher = std::function<std::string(const std::string& url, std::stop_token stop)>;

std::string fetchImageBytes(const std::string& url, std::stop_token stop,
                            const ImageFetchLimits& limits = {});
ImageFetcher makeImageFetcher(ImageFetchLimits limits = {});

// The bytes of a "data:" address ("data:[type][;base64],payload"): the payload percent-decoded,
// then read as strict Base64 when marked so. Nothing for any other text or a broken payload.
std::optional<std::string> decodeDataUrl(std::string_view url);

}  // namespace kelvra
