#include "data/services/media_files/audio_remote_cache.h"

#include <exception>
#include <system_error>

#include "data/digest/sha256.h"
#include "data/media/media_folders.h"
#include "data/networking/http_transport.h"
#include "shared/base64.h"
#include "shared/files.h"
#include "shared/strings.h"

namespace kelvra {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxExtensionBytes = 16;

bool isDownloadable(std::string_view address) {
    const std::string head = strings::asciiLowercased(address.substr(0, 8));
    return head.starts_with("http://") || head.starts_with("https://");
}

bool isLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The extension of the address's path (no query or fragment), when it is a plain one.
std::string pathExtension(std::string_view address) {
    std::string_view rest = address;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
        const auto pathStart = rest.find_first_of("/?#");
        rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::string_view segment =
        rest.substr(rest.rfind('/') == std::string_view::npos ? 0 : rest.rfind('/') + 1);
    const auto dot = segment.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string_view extension = segment.substr(dot + 1);
    if (extension.empty() || extension.size() > kMaxExtensionBytes) return {};
    for (char c : extension)
        if (!isLetterOrDigit(c)) return {};
    return std::string(extension);
}

bool isRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

}  // namespace

fs::path AudioRemoteCache::cacheDirectory() {
    return media::prepareMediaFolder(media::MediaFolder::audioCache);
}

std::string AudioRemoteCache::cacheFileName(std::string_view address) {
    std::string extension = pathExtension(address);
    if (extension.empty()) extension = "mp3";
    std::string name = base64::encode(address);
    for (char& c : name) {
        if (c == '/')
            c = '_';
        else if (c == '+')
            c = '-';
    }
    name += "." + extension;
    if (name.size() > kMaxFileNameBytes) name = digest::sha256Hex(address) + "." + extension;
    return name;
}

fs::path AudioRemoteCache::cacheFilePath(std::string_view address) {
    return cacheDirectory() / cacheFileName(address);
}

std::optional<fs::path> AudioRemoteCache::cachedLocalCopy(std::string_view address, HTTPTransport& transport,
                                                          std::stop_token stop) {
    if (!isDownloadable(address)) return std::nullopt;
    fs::path target;
    try {
        target = cacheFilePath(address);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;  // the cache folder is refused (a link, or someone else's): no copy
    }
    if (isRegularFile(target)) return target;

    HTTPRequest request;
    request.url = std::string(address);
    request.timeout = kIdleTimeout;
    request.timeLimit = kTimeLimit;
    request.maxReplyBytes = kMaxDownloadBytes;
    request.maxRedirects = kMaxRedirects;
    HTTPReply reply;
    try {
        reply = transport.send(request, stop);
    } catch (const std::exception&) {
        // No connection, a time-out, a stop or a reply too large: no copy now; the next call tries again.
        return std::nullopt;
    }
    const int status = reply.response.statusCode;
    // An error page is no narration, and an empty body nothing to play.
    if (status < 200 || status > 299 || reply.body.empty()) return std::nullopt;
    try {
        files::writeAtomically(target, reply.body, 0600);
    } catch (const fs::filesystem_error&) {
        // The folder could not be made, or the disk is full: no copy.
        return std::nullopt;
    }
    return target;
}

}  // namespace kelvra
