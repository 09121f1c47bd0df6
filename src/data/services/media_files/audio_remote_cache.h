#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kelvra {

class HTTPTransport;

// Local copies of narration that lives at remote addresses, so it can be played from disk. The
// copies sit in "media/audio-cache" of the application's data folder, one file per address,
// and are never removed, refreshed or expired. No state of its own; safe from any thread (two
// calls for one address may both download it; the atomic write leaves one whole copy).
class AudioRemoteCache {
public:
    AudioRemoteCache() = delete;

    // A download larger than this is refused; one that stalls for kIdleTimeout, or lasts longer
    // than kTimeLimit in all, is given up.
    static constexpr std::size_t kMaxDownloadBytes = std::size_t(64) << 20;
    static constexpr std::chrono::seconds kIdleTimeout{60};
    static constexpr std::chrono::seconds kTimeLimit{600};
    // Redirects followed, to http and https addresses only.
    static constexpr long kMaxRedirects = 5;
    // The longest name a file may have.
    static constexpr std::size_t kMaxFileNameBytes = 255;

    // The cache folder, made (0700) first when missing; a failure to make it shows later as a
    // failed write.
    static std::filesystem::path cacheDirectory();

    // The name of an address's copy: the Base64 of the address's bytes with "/" turned into "_"
    // and "+" into "-" ("=" kept), then "." and the extension of the address's path, or "mp3"
    // when it has none. A name that would pass kMaxFileNameBytes is the SHA-256 of the address
    // in lower-case hex instead, with the same extension. Only an extension of letters and
    // digits (at most 16) counts; any other is taken as none.
    static std::string cacheFileName(std::string_view address);
    // cacheDirectory() / cacheFileName(address); the file need not exist.
    static std::filesystem::path cacheFilePath(std::string_view address);

    // The path of a local copy of the narration at `address`: the existing copy as it is, else
    // a fresh one downloaded with one GET (following up to kMaxRedirects redirects) and written
    // atomically (0600). Nothing when the
    // address is not http or https (no request is made), the download fails, is stopped or
    // answers outside 200 to 299 or with an empty body (no file is written, so the next call
    // tries again), or the copy cannot be written.
    static std::optional<std::filesystem::path> cachedLocalCopy(std::string_view address,
                                                                HTTPTransport& transport,
                                                                std::stop_token stop = {});
};

}  // namespace kelvra
