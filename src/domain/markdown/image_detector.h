#pragma once

// Finds the images written into a text: Markdown image links, inline "data:image" addresses
// carrying Base64 bytes, and bare web addresses of image files; and cuts a text into text and
// image pieces in reading order. Pure functions, safe on any thread. Positions and lengths count
// user-perceived characters (extended grapheme clusters).
//
// The three patterns, searched over the whole text (case-sensitive, greedy, leftmost matches
// without overlap):
//   1. !\[([^\]]*)\]\(([^)\s]+)\)                                   a Markdown image
//   2. data:image/(png|jpe?g|gif|webp);base64,([A-Za-z0-9+/=]+)      a data address
//   3. https?://[^\s<>"')]+\.(?:png|jpe?g|gif|webp)(?:\?[^\s<>"')]*)?  a bare image address
// They are matched by hand-written scanners that give exactly these matches in time linear in
// the text (a backtracking engine is quadratic on runs of "![" or "http://" without an end).

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entities/image_source.h"

namespace kelvra {

struct DetectedImage {
    enum class Kind { markdownImage, base64Image };

    Kind kind = Kind::markdownImage;
    std::string url;       // markdownImage: the address as written
    std::string alt;       // markdownImage: the alt text as written; "Image" for a bare address
    std::string data;      // base64Image: the decoded bytes
    std::string mimeType;  // base64Image: image/png, image/jpeg, image/gif or image/webp

    static DetectedImage markdownImage(std::string url, std::string alt) {
        return {Kind::markdownImage, std::move(url), std::move(alt), {}, {}};
    }
    static DetectedImage base64Image(std::string data, std::string mimeType) {
        return {Kind::base64Image, {}, {}, std::move(data), std::move(mimeType)};
    }

    // What an image view loads: an address as a remote source, bytes as a data source.
    ImageSource source() const {
        return kind == Kind::markdownImage ? ImageSource::remote(url) : ImageSource::data(data, mimeType);
    }

    friend bool operator==(const DetectedImage&, const DetectedImage&) = default;
};

class ImageDetector {
public:
    struct Detection {
        DetectedImage image;
        std::int64_t offset = 0;  // characters before the match
        std::int64_t length = 0;  // characters in the match
        friend bool operator==(const Detection&, const Detection&) = default;
    };

    struct Segment {
        enum class Kind { text, image };
        Kind kind = Kind::text;
        std::string text;     // text: the characters as they stand, untrimmed
        DetectedImage image;  // image

        static Segment ofText(std::string text) { return {Kind::text, std::move(text), {}}; }
        static Segment ofImage(DetectedImage image) { return {Kind::image, {}, std::move(image)}; }
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    // The images found, ordered by offset, no two overlapping.
    static std::vector<Detection> detect(std::string_view text);
    // The image of each detection, in the same order.
    static std::vector<DetectedImage> detectImages(std::string_view text);
    // The text cut at its images: text pieces (never empty) and image pieces in reading order. A
    // text without images gives one text piece holding all of it, also when it is empty.
    static std::vector<Segment> split(std::string_view text);
};

std::ostream& operator<<(std::ostream& os, const DetectedImage& image);
std::ostream& operator<<(std::ostream& os, const ImageDetector::Detection& detection);
std::ostream& operator<<(std::ostream& os, const ImageDetector::Segment& segment);

}  // namespace kelvra
