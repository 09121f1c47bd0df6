#pragma once

// A produced PDF read back by poppler: what a reader of the file gets, not what the writers
// recorded. Kept free of Qt headers (GLib and Qt both claim a few names).

#include <cstdint>
#include <string>
#include <vector>

namespace kelvra::test {

// A link on a page, in PDF page space (points, origin bottom-left, y up).
struct ReadLink {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int targetPage = -1;   // 0-based; -1 when the link is not a jump to a page of the document
    std::string uri = {};  // the address a link to outside the document opens
    double destLeft = -1, destTop = -1;
    bool destIsXYZ = false;
};

// A run of text on a page: its text and box in PDF page space.
struct ReadTextBox {
    std::string text;
    std::string font;  // the name of the font of its first character
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct ReadPage {
    double width = 0;
    double height = 0;
    std::string text;  // the page's text as poppler extracts it, UTF-8
    std::vector<ReadTextBox> words;
    std::vector<ReadLink> links;
};

struct ReadDocument {
    bool loaded = false;
    std::string title;  // the document information's
    std::vector<ReadPage> pages;
};

ReadDocument readPdf(const std::string& bytes);

// The `nth` word box on the page whose text is `text`, or nullptr.
const ReadTextBox* findWord(const ReadPage& page, const std::string& text, int nth = 0);
// The link whose area holds the point, or nullptr.
const ReadLink* linkAt(const ReadPage& page, double x, double y);
// The link whose area is (x1, y1, x2, y2) to within a hundredth of a point, or nullptr.
const ReadLink* linkOver(const ReadPage& page, double x1, double y1, double x2, double y2);
// Every page's text, in page order.
std::string allText(const ReadDocument& doc);

// Renders page `index` at `dpi` into a PNG at `path`; false when that fails.
bool renderPagePng(const std::string& bytes, int index, double dpi, const std::string& path);

// Page `index` rendered at 72 dpi (one pixel per point), rows from the top, 0xAARRGGBB.
struct RenderedPage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int row) const { return pixels[static_cast<std::size_t>(row * width + x)]; }
};
RenderedPage renderPage(const std::string& bytes, int index);
// The page-space heights (y up) of the pixel rows crossed by a horizontal rule: at least
// `minRun` pixels in a row that are neither white nor transparent.
std::vector<double> ruleHeights(const RenderedPage& page, int minRun = 400);

}  // namespace kelvra::test
