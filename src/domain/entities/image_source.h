#pragma once

// Where one image comes from: an address, or bytes carried inline in a text.

#include <cstddef>
#include <functional>
#include <string>

namespace kelvra {

struct ImageSource {
    enum class Kind { remote, data };

    Kind kind = Kind::remote;
    std::string url;       // remote: the address as written
    std::string bytes;     // data: the image bytes
    std::string mimeType;  // data: the MIME type that came with them

    static ImageSource remote(std::string url) { return {Kind::remote, std::move(url), {}, {}}; }
    static ImageSource data(std::string bytes, std::string mimeType) {
        return {Kind::data, {}, std::move(bytes), std::move(mimeType)};
    }

    bool isRemote() const { return kind == Kind::remote; }

    // Same case and equal payload (for data: equal bytes and equal MIME type).
    friend bool operator==(const ImageSource& a, const ImageSource& b) {
        if (a.kind != b.kind) return false;
        return a.kind == Kind::remote ? a.url == b.url : a.bytes == b.bytes && a.mimeType == b.mimeType;
    }
};

}  // namespace kelvra

// Combines the case (0 remote, 1 data) with every payload field in order.
template <>
struct std::hash<kelvra::ImageSource> {
    std::size_t operator()(const kelvra::ImageSource& s) const noexcept {
        std::size_t seed = s.kind == kelvra::ImageSource::Kind::remote ? 0 : 1;
        auto combine = [&seed](std::size_t v) {
            seed ^= v + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
        };
        if (s.kind == kelvra::ImageSource::Kind::remote) {
            combine(std::hash<std::string>{}(s.url));
        } else {
            combine(std::hash<std::string>{}(s.bytes));
            combine(std::hash<std::string>{}(s.mimeType));
        }
        return seed;
    }
};
