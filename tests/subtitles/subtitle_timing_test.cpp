/*
 * Checks subtitles from text to pixels: splitting a script into timed sentences, the opacity of
 * each sentence at a given moment, the geometry derived from the picture size, the error texts,
 * and the rendered bar. Segment times are whole units of 1/600 s, while opacity is asked for in
 * seconds. The first groups are plain arithmetic compared with tables of worked values. The last
 * group renders real images, feeding the computed look to the renderer and locating the text by
 * its light pixels, so it depends on the fonts Qt finds.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "data/subtitles/subtitle_bar.h"
#include "data/subtitles/subtitle_burner.h"
#include "data/subtitles/subtitle_look.h"

namespace kelvra {
namespace {

using namespace std::string_literals;

// Each piece is trimmed, gets a point in place of its own terminator, and takes an equal share of
// the length. Pieces that end up empty take no share: "Wait... what" over 2 s is 1200 units for
// two sentences, 600 each. If no piece is left, the text comes back as given, for the whole
// length.
TEST(SubtitleSegments, SplitAtSentenceEndsIntoEqualShares) {
    struct Row {
        const char* name;
        std::string text;
        double seconds;
        std::vector<SubtitleSegment> expected;  // times in 1/600 s
    };
    // NaN fails every ordered comparison, so a check written as "seconds < 0" alone would let it
    // through to the rounding.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {"three sentences, three terminators",
         "One. Two! Three?",
         9,
         {{"One.", 0, 1800}, {"Two.", 1800, 1800}, {"Three.", 3600, 1800}}},
        {"no terminator: one sentence with a point", "Hello world", 4, {{"Hello world.", 0, 2400}}},
        {"the empty pieces between dots dropped",
         "Wait... what",
         2,
         {{"Wait.", 0, 600}, {"what.", 600, 600}}},
        {"a number is cut at its point", "Pi is 3.14", 10, {{"Pi is 3.", 0, 3000}, {"14.", 3000, 3000}}},
        {"empty text: one segment as given", "", 3, {{"", 0, 1800}}},
        {"terminators only: one segment as given", "...", 3, {{"...", 0, 1800}}},
        {"blanks and line breaks only: kept untouched", " \n\t!\r\n", 1, {{" \n\t!\r\n", 0, 600}}},
        {"line feed inside a sentence reads as a blank",
         "Cells\ndivide. Then\n\nthey grow.",
         2,
         {{"Cells divide.", 0, 600}, {"Then  they grow.", 600, 600}}},
        {"carriage return stays inside, trimmed at the ends", "\r\nA\rB.\r\n", 1, {{"A\rB.", 0, 600}}},
        {"blanks of other scripts trimmed",
         "\u3000Kana\u00a0. \u2003Next",
         1,
         {{"Kana.", 0, 300}, {"Next.", 300, 300}}},
        {"shares on the 1/600 s grid",
         "A. B. C.",
         10,
         {{"A.", 0, 2000}, {"B.", 2000, 2000}, {"C.", 4000, 2000}}},
        {"shares rounded to the nearest unit",
         "A. B. C.",
         1.001,
         {{"A.", 0, 200}, {"B.", 200, 200}, {"C.", 400, 200}}},
        {"zero-length video: every segment at zero", "A. B.", 0, {{"A.", 0, 0}, {"B.", 0, 0}}},
        {"unknown length counts as zero", "A. B.", nan, {{"A.", 0, 0}, {"B.", 0, 0}}},
        {"negative length counts as zero", "A.", -3, {{"A.", 0, 0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Compares text, start and duration together. In the 1.001 s row, 600.6 units over three
        // sentences are 200.2 each, so the starts 200.2 and 400.4 round to 200 and 400.
        EXPECT_EQ(SubtitleBurner::splitIntoSegments(r.text, r.seconds), r.expected);
    }
}

TEST(SubtitleSegments, EverySentenceOfALongTextGetsItsShare) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "S" + std::to_string(i) + "! ";
    const auto segments = SubtitleBurner::splitIntoSegments(text, 4);
    // Stops here on a wrong count, since the lines below index up to 4999.
    ASSERT_EQ(segments.size(), 5000u);
    // The "!" of the input has become a point.
    EXPECT_EQ(segments[4999].text, "S4999.");
    // 0.48 units each: starts rounded one by one, so they rise steadily to the end.
    EXPECT_EQ(segments[4999].start, 2400);
    // Equal neighbours are allowed: at 0.48 units apart, several sentences share one start. Adding
    // up rounded shares instead would leave every start at 0, because 0.48 rounds to 0.
    for (std::size_t i = 1; i < segments.size(); ++i) ASSERT_LE(segments[i - 1].start, segments[i].start);
}

TEST(SubtitleOpacity, FadesInAndOutAroundEachSentence) {
    // Two sentences over 10 s: 0–5 and 5–10.
    const auto segments = SubtitleBurner::splitIntoSegments("First. Second.", 10);
    ASSERT_EQ(segments.size(), 2u);
    struct Row {
        double t;
        double first, second;
    };
    // Both fades last 0.15 s, and the fade-out starts only when the sentence's time is over, so it
    // overlaps the next one's fade-in. At 5.12 the first is at 1 - 0.12/0.15 = 0.2 and the second
    // at 0.12/0.15 = 0.8; during the change the two add up to 1.
    const Row rows[] = {
        {0, 0, 0},
        {0.075, 0.5, 0},
        {0.15, 1, 0},
        {2.5, 1, 0},
        {4.999, 1, 0},
        {5.0, 1, 0},
        {5.075, 0.5, 0.5},
        {5.12, 0.2, 0.8},
        {5.15, 0, 1},
        {7, 0, 1},
        // The last sentence's fade-out begins where the video ends: it shows to the last picture.
        {9.999, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("t = " + std::to_string(r.t));
        EXPECT_NEAR(SubtitleBurner::opacityAt(segments[0], r.t), r.first, 1e-9);
        EXPECT_NEAR(SubtitleBurner::opacityAt(segments[1], r.t), r.second, 1e-9);
    }
    // Before its start a sentence is exactly 0, not a negative value from extending the ramp
    // backwards.
    EXPECT_EQ(SubtitleBurner::opacityAt(segments[0], -1), 0);
}

TEST(SubtitleOpacity, ShortSentenceFadesOutFromWhereItsTimeEnds) {
    // Built by hand with a duration of 30 units, 0.05 s, which is shorter than the 0.15 s fade-in.
    // At 1.03 the opacity is 0.03/0.15 = 0.2; at 1.05 it jumps from a third to 1, and at 1.125
    // half of the fade-out is done.
    const SubtitleSegment shortOne{"Hi.", 600, 30};  // 1.0 s to 1.05 s
    struct Row {
        double t, opacity;
    };
    // Rises for 0.05 s to a third, then the fade-out takes over from full.
    const Row rows[] = {{0.99, 0}, {1.0, 0}, {1.03, 0.2}, {1.05, 1}, {1.125, 0.5}, {1.2, 0}, {3, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE("t = " + std::to_string(r.t));
        EXPECT_NEAR(SubtitleBurner::opacityAt(shortOne, r.t), r.opacity, 1e-9);
    }
}

TEST(SubtitleLookTable, GeometryForPictureSizes) {
    struct Row {
        const char* name;
        double w, h;
        double b, t, barX, barW, barH, fontSize;
    };
    // Bar height b is 0.12 of the picture height but at least 40, and text width t is 0.86 of the
    // picture width. The bar itself is t + 16 wide and b + 8 high, and the font size is 0.45 b.
    // For 1280 x 720: b = 86.4, t = 1100.8, bar 1116.8 x 94.4, x = (1280 - 1116.8) / 2 = 81.6. The
    // bound takes over between heights 333 (39.96, raised to 40) and 334 (40.08).
    const Row rows[] = {
        {"landscape 1280 x 720", 1280, 720, 86.4, 1100.8, 81.6, 1116.8, 94.4, 38.88},
        {"portrait 720 x 1280", 720, 1280, 153.6, 619.2, 42.4, 635.2, 161.6, 69.12},
        {"small 320 x 240: the lower bound", 320, 240, 40, 275.2, 14.4, 291.2, 48, 18},
        {"odd 641 x 361", 641, 361, 43.32, 551.26, 36.87, 567.26, 51.32, 19.494},
        {"just under the bound's edge", 400, 333, 40, 344, 20, 360, 48, 18},
        {"just over it", 400, 334, 40.08, 344, 20, 360, 48.08, 18.036},
        {"square 1080", 1080, 1080, 129.6, 928.8, 67.6, 944.8, 137.6, 58.32},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const SubtitleLook look = subtitleLook(r.w, r.h);
        EXPECT_NEAR(look.barHeight, r.b, 1e-9);
        EXPECT_NEAR(look.textWidth, r.t, 1e-9);
        EXPECT_NEAR(look.bar.x, r.barX, 1e-9);
        EXPECT_NEAR(look.bar.width, r.barW, 1e-9);
        EXPECT_NEAR(look.bar.height, r.barH, 1e-9);
        EXPECT_NEAR(look.fontSize, r.fontSize, 1e-9);
        // Centred, and its lower edge half a bar height above the picture's bottom.
        EXPECT_NEAR(look.bar.x + look.bar.width / 2, r.w / 2, 1e-9);
        EXPECT_NEAR(look.bar.bottom(), r.h - r.b / 2, 1e-9);
        // The text box: 8 in from the bar's left, 0.275 B above its lower edge, T by 0.45 B.
        EXPECT_NEAR(look.text.x, look.bar.x + 8, 1e-9);
        EXPECT_NEAR(look.text.bottom(), look.bar.bottom() - 0.275 * r.b, 1e-9);
        EXPECT_NEAR(look.text.width, r.t, 1e-9);
        EXPECT_NEAR(look.text.height, 0.45 * r.b, 1e-9);
    }
}

TEST(SubtitleBurnerError, Texts) {
    EXPECT_STREQ(SubtitleBurnerError::exportFailed("disk full").what(),
                 "SubtitleBurner: export failed \u2014 disk full.");
    // An empty reason is replaced by "unknown", so the message never ends in a bare dash.
    EXPECT_STREQ(SubtitleBurnerError::exportFailed("").what(),
                 "SubtitleBurner: export failed \u2014 unknown.");
    EXPECT_STREQ(SubtitleBurnerError::noVideoTrack().what(),
                 "SubtitleBurner: source video has no video track.");
    EXPECT_STREQ(SubtitleBurnerError::exportSessionUnavailable().what(),
                 "SubtitleBurner: encoder unavailable.");
}

// The columns and rows where the bar image has light (text) pixels.
struct Ink {
    // Start values are inverted so that the first light pixel replaces all four; an image without
    // one keeps right at -1, which is what any() tests.
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
    bool any() const { return right >= 0; }
};
Ink inkOf(const QImage& image) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // qGray ignores alpha, so the half-transparent black fill counts as 0 and only the
            // light text passes the threshold.
            if (qGray(image.pixel(x, y)) < 128) continue;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}

TEST(SubtitleBar, UsesTheBoldSansFont) {
    // QFontInfo reports the font Qt really matched, not the one requested, so a substituted family
    // shows up here.
    const QFontInfo info(subtitleFont(38.88, 96));
    EXPECT_TRUE(info.family() == QStringLiteral("Liberation Sans") ||
                info.family() == QStringLiteral("Helvetica"))
        << info.family().toStdString();
    EXPECT_TRUE(info.bold());
    // The size is taken as pixels: 38.88 comes out near 39.
    EXPECT_NEAR(info.pixelSize(), 39, 1);
}

TEST(SubtitleBar, DrawsTheBarAndCentresItsText) {
    const SubtitleLook look = subtitleLook(1280, 720);
    // The bar's rectangle widened to whole pixels: it spans 81.6 to 1198.4 across and 582.4 to
    // 676.8 down, the area 80 to 1200 and 580 to 678. Pixel positions in the image are relative to
    // this corner.
    const QRect area(80, 580, 1120, 98);
    // Capitals only: their middle is the middle of the line's letters.
    const QImage bar = renderSubtitleBar(QStringLiteral("LIGHT BENDS."), look, area);
    ASSERT_EQ(bar.size(), area.size());

    // Black at 55 % inside the bar, away from the text; nothing outside it.
    const QRgb fill = bar.pixel(20, 40);
    // 0.55 * 255 = 140.25.
    EXPECT_NEAR(qAlpha(fill), 140, 1);
    EXPECT_EQ(qRed(fill), 0);
    EXPECT_EQ(qAlpha(bar.pixel(0, 0)), 0);    // left of the bar (it starts at 81.6)
    EXPECT_EQ(qAlpha(bar.pixel(10, 97)), 0);  // below it (it ends at 676.8)

    const Ink ink = inkOf(bar);
    ASSERT_TRUE(ink.any());
    // The right edge is an inclusive column, so one is added to get the middle of the covered
    // span; area.left() turns it into picture coordinates, where the middle is 640.
    const double centre = (ink.left + ink.right + 1) / 2.0 + area.left();
    EXPECT_NEAR(centre, 640, 2);
    // The letters sit inside the bar, about the middle of its height.
    EXPECT_GT(ink.top + area.top(), look.bar.y + 4);
    EXPECT_LT(ink.bottom + area.top(), look.bar.bottom() - 4);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0 + area.top(), look.bar.y + look.bar.height / 2, 5);
}

TEST(SubtitleBar, CutsTextThatDoesNotFitAtItsEnd) {
    const SubtitleLook look = subtitleLook(320, 240);
    // For 320 x 240 the bar runs from 14.4 to 305.6 and from 172 to 220, and the text box from
    // 22.4 to 297.6.
    const QRect area(14, 172, 292, 48);
    struct Row {
        const char* name;
        QString text;
    };
    // The rows differ in where a cut can fall: between words, inside a word without blanks, in a
    // very long text, and in a script whose end lies on the left.
    const Row rows[] = {
        {"long sentence",
         QStringLiteral("Photosynthesis turns light, water and carbon dioxide into sugar and oxygen")},
        {"one endless word", QString(400, QChar(u'W'))},
        {"100 KB sentence", QString(100 * 1024, QChar(u'a')) + QStringLiteral(" end")},
        {"right-to-left",
         QString::fromUtf8(
             "\u05d4\u05e4\u05d5\u05d8\u05d5\u05e1\u05d9\u05e0\u05ea\u05d6\u05d4 "
             "\u05d4\u05d5\u05e4\u05db\u05ea \u05d0\u05d5\u05e8 \u05dc\u05e1\u05d5\u05db\u05e8 "
             "\u05d5\u05d7\u05de\u05e6\u05df \u05d1\u05ea\u05d5\u05da \u05d4\u05e2\u05dc\u05d4")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QImage bar = renderSubtitleBar(r.text, look, area);
        const Ink ink = inkOf(bar);
        ASSERT_TRUE(ink.any());
        // Within the text box's width, one line, and filling most of the width.
        EXPECT_GE(ink.left + area.left(), std::floor(look.text.x));
        EXPECT_LE(ink.right + area.left(), std::ceil(look.text.right()));
        // Guards against a cut that drops far too much, such as the whole of a word that does not
        // fit: at least 220 of the 275.2 pixels must be used.
        EXPECT_GT(ink.right - ink.left, 0.8 * look.text.width);
        // At font size 18 the limit is 21.6 pixels, too little for a second line of text.
        EXPECT_LT(ink.bottom - ink.top, 1.2 * look.fontSize);
    }
}

}  // namespace
}  // namespace kelvra
