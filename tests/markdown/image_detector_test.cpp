/*
 * Compares the images found in short Markdown texts with hand-counted start positions and lengths.
 * Each table row goes through detect and through detectImages, which must agree on the images and
 * their order. The split tests cut texts into text and image pieces, and the last test feeds in
 * long unfinished runs under a time limit. Positions count characters as a reader sees them, so a
 * new row can't be worked out from bytes or code points once it holds an emoji, an accent or a
 * CRLF.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "domain/markdown/image_detector.h"
#include "shared/base64.h"

namespace kelvra {
namespace {

using Detection = ImageDetector::Detection;
using Segment = ImageDetector::Segment;

// Eight signature bytes of the PNG format and six more, 14 in all, which is no decodable picture.
// That is enough here: the expected media type follows the subtype written in the data URI, and
// rows below accept even zero bytes as a JPEG.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// Builds the expected image for both Markdown images and bare addresses. The default alt text
// matters: it is what the detector must give an address that stands without Markdown, so those
// rows leave the argument out, while an image with empty brackets has to pass "" explicitly.
DetectedImage remote(std::string url, std::string alt = "Image") {
    return DetectedImage::markdownImage(std::move(url), std::move(alt));
}

struct DetectCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores, as GoogleTest demands.
    const char* name;
    std::string text;
    // Image, start and length, sorted by start. An empty list means that nothing may be found.
    std::vector<Detection> expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DetectCase.
void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageDetectorExamples : public ::testing::TestWithParam<DetectCase> {};

TEST_P(ImageDetectorExamples, FindsTheImages) {
    const auto& c = GetParam();
    EXPECT_EQ(ImageDetector::detect(c.text), c.expected);
    std::vector<DetectedImage> images;
    // Dropping the positions gives the list for detectImages, so one expectation covers both entry
    // points.
    for (const auto& d : c.expected) images.push_back(d.image);
    EXPECT_EQ(ImageDetector::detectImages(c.text), images);
}

// These constants build on kPng and on each other. Within one source file they are initialised
// from top to bottom, so their order must stay as it is.
const std::string b64 = base64::encode(kPng);
const std::string dataUri = "data:image/png;base64," + b64;
// The URI is plain ASCII, so bytes equal characters: 22 for the prefix and 20 for the base64 form
// of 14 bytes, 42 in all. Wrapped in "![](" and ")" it grows by 5 to 47.
const std::int64_t dataUriLength = static_cast<std::int64_t>(dataUri.size());

INSTANTIATE_TEST_SUITE_P(
    Table, ImageDetectorExamples,
    ::testing::Values(
        DetectCase{"no_images", "Plain text with a [link](https://example.com).", {}},
        DetectCase{"markdown_image",
                   "See ![a cat](https://x.org/cat.png) here",
                   {{remote("https://x.org/cat.png", "a cat"), 4, 31}}},
        DetectCase{"empty_alt_text", "![](https://x.org/a)", {{remote("https://x.org/a", ""), 0, 20}}},
        DetectCase{"alt_text_kept_untrimmed_over_lines",
                   "![ two\nlines ](http://h/p.gif)",
                   {{remote("http://h/p.gif", " two\nlines "), 0, 30}}},
        DetectCase{"title_after_target_does_not_match", "![a](https://x.org/a \"t\")", {}},
        DetectCase{"relative_target_is_no_address", "![a](images/a.png)", {}},
        DetectCase{"data_uri_target_reported_once",
                   "![](" + dataUri + ")",
                   {{remote(dataUri, ""), 0, dataUriLength + 5}}},
        DetectCase{"image_address_inside_markdown_image_reported_once",
                   "![x](https://x.org/a.png?w=1)",
                   {{remote("https://x.org/a.png?w=1", "x"), 0, 29}}},
        DetectCase{"link_around_address_yields_the_address",
                   "[pic](https://x.org/a.jpg)",
                   {{remote("https://x.org/a.jpg"), 6, 19}}},
        DetectCase{"data_uri",
                   "x " + dataUri + " y",
                   {{DetectedImage::base64Image(kPng, "image/png"), 2, dataUriLength}}},
        DetectCase{"jpg_subtype_is_jpeg",
                   "data:image/jpg;base64,AAAA",
                   {{DetectedImage::base64Image(std::string(3, '\0'), "image/jpeg"), 0, 26}}},
        DetectCase{"jpeg_gif_webp_subtypes",
                   "data:image/jpeg;base64,AA== data:image/gif;base64,AA== data:image/webp;base64,AA==",
                   {{DetectedImage::base64Image(std::string(1, '\0'), "image/jpeg"), 0, 27},
                    {DetectedImage::base64Image(std::string(1, '\0'), "image/gif"), 28, 26},
                    {DetectedImage::base64Image(std::string(1, '\0'), "image/webp"), 55, 27}}},
        DetectCase{"upper_case_subtype_is_not_detected", "data:image/PNG;base64,AAAA", {}},
        DetectCase{"svg_subtype_is_not_detected", "data:image/svg+xml;base64,AAAA", {}},
        DetectCase{"payload_of_wrong_length_is_skipped", "data:image/png;base64,AAAAA", {}},
        DetectCase{"padding_inside_payload_is_skipped", "data:image/png;base64,AA==AAAA", {}},
        DetectCase{"bare_address",
                   "Look: https://cdn.x.org/img/cat.webp.",
                   {{remote("https://cdn.x.org/img/cat.webp"), 6, 30}}},
        DetectCase{"query_after_extension_included",
                   "http://h/a.png?w=1&h=2 next",
                   {{remote("http://h/a.png?w=1&h=2"), 0, 22}}},
        DetectCase{"other_extension_after_image_extension_left_out",
                   "http://h/a.png.txt",
                   {{remote("http://h/a.png"), 0, 14}}},
        DetectCase{"address_runs_to_its_last_extension",
                   "http://h/a.png/b.jpeg/c",
                   {{remote("http://h/a.png/b.jpeg"), 0, 21}}},
        DetectCase{"upper_case_scheme_not_detected", "HTTPS://h/a.png", {}},
        DetectCase{"upper_case_extension_not_detected", "https://h/a.PNG", {}},
        DetectCase{"quote_and_angle_end_an_address",
                   "<https://h/a.gif> 'http://h/b.png'",
                   {{remote("https://h/a.gif"), 1, 15}, {remote("http://h/b.png"), 19, 14}}},
        DetectCase{"address_inside_data_uri_payload_not_reported",
                   "data:image/gif;base64,aHR0cDovL2gvYS5wbmc=",
                   {{DetectedImage::base64Image("http://h/a.png", "image/gif"), 0, 42}}},
        DetectCase{"invalid_data_uri_leaves_address_inside_free",
                   "![](bad) data:image/png;base64,AAA http://h/x.png",
                   {{remote("http://h/x.png"), 35, 14}}},
        DetectCase{"refused_markdown_target_leaves_address_inside_free",
                   "![](http://h/x.png|)",
                   {{remote("http://h/x.png"), 4, 14}}},
        DetectCase{"emoji_before_image_counts_as_one_character",
                   "\U0001F469\u200D\U0001F4BB ![](http://h/a.png)",
                   {{remote("http://h/a.png", ""), 2, 19}}},
        DetectCase{"combining_accent_counts_as_one_character",
                   "e\u0301\u00E9 http://h/a.png",
                   {{remote("http://h/a.png"), 3, 14}}},
        DetectCase{
            "crlf_counts_as_one_character", "a\r\nb http://h/a.png", {{remote("http://h/a.png"), 4, 14}}},
        DetectCase{"sorted_by_position",
                   "http://h/b.png ![](http://h/a.png)",
                   {{remote("http://h/b.png"), 0, 14}, {remote("http://h/a.png", ""), 15, 19}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageDetectorSplit, CutsAtImagesKeepingTheTextAsItStands) {
    // Empty input still gives one piece, an empty text, so the result is not an empty list.
    EXPECT_EQ(ImageDetector::split(""), std::vector<Segment>{Segment::ofText("")});
    EXPECT_EQ(ImageDetector::split("no images at all "),
              std::vector<Segment>{Segment::ofText("no images at all ")});
    // An image that fills the whole input gets no empty text pieces around it, unlike the empty
    // input above.
    EXPECT_EQ(ImageDetector::split("![](http://h/a.png)"),
              std::vector<Segment>{Segment::ofImage(remote("http://h/a.png", ""))});

    // Text around the image keeps its spaces; two images with nothing between give no text piece.
    EXPECT_EQ(
        ImageDetector::split("Before  ![c](http://h/c.gif)http://h/d.png  after"),
        (std::vector<Segment>{Segment::ofText("Before  "), Segment::ofImage(remote("http://h/c.gif", "c")),
                              Segment::ofImage(remote("http://h/d.png")), Segment::ofText("  after")}));

    // A link around an address keeps its brackets in the text pieces.
    EXPECT_EQ(ImageDetector::split("[pic](https://x.org/a.jpg)"),
              (std::vector<Segment>{Segment::ofText("[pic]("),
                                    Segment::ofImage(remote("https://x.org/a.jpg")), Segment::ofText(")")}));

    // After an emoji of several code points the cut falls right after it.
    EXPECT_EQ(ImageDetector::split("\U0001F44D\U0001F3FD![](http://h/a.png)!"),
              (std::vector<Segment>{Segment::ofText("\U0001F44D\U0001F3FD"),
                                    Segment::ofImage(remote("http://h/a.png", "")), Segment::ofText("!")}));

    // An invalid payload stays in the text.
    EXPECT_EQ(ImageDetector::split("x data:image/png;base64,AAAAA y"),
              std::vector<Segment>{Segment::ofText("x data:image/png;base64,AAAAA y")});
}

TEST(ImageDetectorSplit, ImageSourcesFollowTheKindOfImage) {
    // The alt text has no part in the source: only the address is carried over.
    EXPECT_EQ(remote("https://x.org/a.png", "alt").source(), ImageSource::remote("https://x.org/a.png"));
    EXPECT_EQ(DetectedImage::base64Image(kPng, "image/png").source(), ImageSource::data(kPng, "image/png"));
}

// Bad input: runs without an end that make a backtracking engine quadratic.
TEST(ImageDetectorHostileInput, RunsWithoutEndsStayFast) {
    std::string httpRuns;
    // Each of the 1000 schemes could start an address, and none reaches an extension, so a search
    // that ran to the end from each start would read the 7000 characters again and again.
    for (int k = 0; k < 1000; ++k) httpRuns += "http://";
    std::string brackets;
    for (int k = 0; k < 50000; ++k) brackets += "![";
    // An array and not a pointer, so that sizeof counts past the embedded NULs. The literal's own
    // terminator is then taken off by the - 1.
    const char nulText[] = "![\0](http://h/a.png)\0http://h/\0.png";
    const std::string nuls(nulText, sizeof nulText - 1);
    const std::string longLine(100000, 'x');

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ImageDetector::detect(httpRuns).empty());
    // The final extension turns the whole run into a single address, not one for each scheme
    // inside it.
    EXPECT_TRUE(ImageDetector::detect(httpRuns + "x.png ").size() == 1);
    EXPECT_TRUE(ImageDetector::detect(brackets).empty());
    EXPECT_TRUE(ImageDetector::detect(brackets + "](http://h/a.png)").size() == 1);
    EXPECT_TRUE(ImageDetector::detect("http://" + longLine).empty());
    EXPECT_EQ(ImageDetector::detect(nuls).size(), 1u);  // an address holding a NUL is refused
    // The two seconds cover all six calls together, so one slow pattern is enough to fail. The
    // steady clock keeps changes of the system time out of the measurement.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace kelvra
