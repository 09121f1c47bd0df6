// The detector's scanners against the three patterns run by ICU's regular-expression engine,
// over random texts made of the pieces the patterns care about.
#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "domain/entities/concept_link.h"
#include "domain/markdown/image_detector.h"
#include "shared/base64.h"

namespace kelvra {
namespace {

using Detection = ImageDetector::Detection;

// A candidate match as the half-open range [begin, end) in UTF-16 units, the offsets ICU reports.
// The ranges become grapheme cluster counts only at the end of regexDetect.
struct Hit {
    DetectedImage image;
    int32_t begin;  // UTF-16 units
    int32_t end;
};

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Runs the patterns one after another, so an earlier pattern claims its text before a later one
// can. A match that is rejected claims nothing, which leaves its text open to the later passes.
std::vector<Detection> regexDetect(const std::string& text) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    // Flags of 0 keep matching case-sensitive. The matcher refers to u instead of copying it, so u
    // must outlive it. All matchers share status, and ICU calls do nothing once it holds a
    // failure, so one check after the last pass is enough.
    auto matcher = [&](const char* pattern) {
        auto m = std::make_unique<icu::RegexMatcher>(icu::UnicodeString::fromUTF8(pattern), 0, status);
        m->reset(u);
        return m;
    };
    std::vector<Hit> hits;
    std::map<int32_t, int32_t> covered;
    // Ranges that only touch do not overlap: [0,5) and [5,9) fail the test because 5 < 5 is false.
    auto overlaps = [&](int32_t b, int32_t e) {
        for (auto [cb, ce] : covered)
            if (cb < e && b < ce) return true;
        return false;
    };

    // No overlap check is needed here, since nothing is claimed yet and successive finds never
    // overlap each other.
    auto m1 = matcher(R"(!\[([^\]]*)\]\(([^)\s]+)\))");
    while (m1->find(status)) {
        const std::string target = utf8(m1->group(2, status));
        if (!isValidUrlText(target)) continue;
        hits.push_back({DetectedImage::markdownImage(target, utf8(m1->group(1, status))), m1->start(status),
                        m1->end(status)});
        covered[m1->start(status)] = m1->end(status);
    }
    auto m2 = matcher(R"(data:image/(png|jpe?g|gif|webp);base64,([A-Za-z0-9+/=]+))");
    while (m2->find(status)) {
        auto bytes = base64::decodeStrict(utf8(m2->group(2, status)));
        if (!bytes || overlaps(m2->start(status), m2->end(status))) continue;
        std::string subtype = utf8(m2->group(1, status));
        hits.push_back({DetectedImage::base64Image(*bytes, "image/" + (subtype == "jpg" ? "jpeg" : subtype)),
                        m2->start(status), m2->end(status)});
        covered[m2->start(status)] = m2->end(status);
    }
    auto m3 = matcher(R"(https?://[^\s<>"')]+\.(?:png|jpe?g|gif|webp)(?:\?[^\s<>"')]*)?)");
    while (m3->find(status)) {
        if (overlaps(m3->start(status), m3->end(status))) continue;
        const std::string url = utf8(m3->group(status));
        if (!isValidUrlText(url)) continue;
        hits.push_back({DetectedImage::markdownImage(url, "Image"), m3->start(status), m3->end(status)});
        covered[m3->start(status)] = m3->end(status);
    }
    EXPECT_TRUE(U_SUCCESS(status));
    // Hits were gathered pattern by pattern, so they must be put into text order before the
    // comparison.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.begin < b.begin; });

    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    breaks->setText(u);
    auto clustersBefore = [&](int32_t index) {
        std::int64_t n = 0;
        for (int32_t b = breaks->first(); b != icu::BreakIterator::DONE && b < index; b = breaks->next()) ++n;
        return n;
    };
    std::vector<Detection> out;
    for (const Hit& h : hits) {
        const auto b = clustersBefore(h.begin);
        out.push_back({h.image, b, clustersBefore(h.end) - b});
    }
    return out;
}

TEST(ImageDetectorOracle, ScannersMatchTheRegularExpressions) {
    const std::string payload = base64::encode("\x89PNG");
    // Whole tokens sit beside fragments and near misses, such as "jpe", ":/" and ".PNG", so that
    // joins produce both matches and almost-matches. Multi-unit clusters make UTF-16 and cluster
    // offsets differ.
    const std::vector<std::string> pieces = {
        "!",           "[",           "]",
        "(",           ")",           "![",
        "](",          "x",           "a b",
        " ",           "\n",          "\t",
        "\u00A0",      "\u2028",      "\"",
        "'",           "<",           ">",
        "http://",     "https://",    "http",
        "HTTP://",     ":/",          "h/",
        ".",           ".png",        ".jpg",
        ".jpeg",       ".gif",        ".webp",
        ".PNG",        ".txt",        "?",
        "?w=1",        "png",         "jpe",
        "data:image/", "png;base64,", "jpg;base64,",
        "svg;base64,", ";base64,",    payload,
        "AAAA",        "=",           "|",
        "{",           "%zz",         "%20",
        "\u00E9",      "e\u0301",     "\U0001F44D\U0001F3FD",
        "\r\n",        "\r",
    };
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    // Counts pieces, not characters; 0 gives the empty text.
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int k = length(rng); k > 0; --k) text += pieces[pick(rng)];
        const auto expected = regexDetect(text);
        ASSERT_EQ(ImageDetector::detect(text), expected) << ::testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace kelvra
