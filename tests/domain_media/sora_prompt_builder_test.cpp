/*
 * Checks how a concept's text becomes the prompt for a short overview video. Tables of inputs and
 * exact outputs fix essence(), which keeps the first two sentences within 240 characters, and
 * subtitleLines(), which quotes the sentences one to a line. The composeOverview() tests then look
 * at how those pieces join with audience, rules and options, partly against golden files. Lengths
 * are counted in graphemes, what a reader sees as one character, not in bytes or code points.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/media/sora_prompt_builder.h"
#include "shared/text.h"
#include "support/golden.h"

using namespace kelvra;
using namespace std::string_literals;

namespace {

// Reserves the final length first, because BadInput builds long texts with it: 10,000 emoji of 15
// bytes are 150,000 bytes.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// One character but three bytes in UTF-8: the character limits count it as 1, while byte offsets
// must go by its size().
const std::string kEllipsis = "\u2026";

// Multi-code-point characters that a cut by code points or bytes would break apart.
const struct Cluster {
    const char* name;
    std::string text;
} kClusters[] = {
    {"skin tone", "\U0001F44D\U0001F3FD"},
    {"flag", "\U0001F1E9\U0001F1EA"},
    {"family (joiners)", "\U0001F469\u200D\U0001F469\u200D\U0001F467"},
    {"combining marks", "e\u0301\u0323"},
    {"keycap", "1\uFE0F\u20E3"},
};

}  // namespace

// A kept sentence loses its own mark and gets a full stop, so "Growth follows!" becomes "Growth
// follows." Text that has marks but no sentence is trimmed and still gets the stop, which turns
// four full stops into five. Empty and blank texts give an empty essence without one.
TEST(SoraPromptBuilder, EssenceTable) {
    // The cut at 240 falls just behind the 48th space; trimming takes that space and leaves 239
    // characters, so with ellipsis and full stop the essence has 241.
    const std::string words300 = repeat("abcd ", 60);  // one sentence of 300 characters
    const struct {
        const char* name;
        std::string text;
        // The limit applies to the joined sentences: 200 letters, the two characters of ". " and
        // 38 more letters make 240, and the remaining 62 are cut.
        std::string expected;
    } cases[] = {
        {"three sentences: the third is dropped", "Cells divide. Growth follows! Why does it stop?",
         "Cells divide. Growth follows."},
        {"one sentence without a mark", "Just words", "Just words."},
        {"line feeds inside a sentence", "Water flows\ndownhill\n\nslowly.\nNext one.",
         "Water flows downhill  slowly. Next one."},
        {"empty", "", ""},
        {"blank", " \n\t \n", ""},
        {"only full stops: the trimmed text", "  ....  ", "....."},
        {"only marks of every kind", "?!.", "?!.."},
        {"empty sentences skipped", ". . First!  ? Second. Third", "First. Second."},
        {"decimal point splits", "Pi is 3.14 exactly.", "Pi is 3. 14 exactly."},
        {"300-character first sentence: cut, trimmed, ellipsis", words300 + ". Short.",
         repeat("abcd ", 47) + "abcd" + kEllipsis + "."},
        {"exactly 240 characters: no cut", std::string(240, 'x'), std::string(240, 'x') + "."},
        {"241 characters: cut", std::string(241, 'x'), std::string(240, 'x') + kEllipsis + "."},
        {"cut counted over both sentences", std::string(200, 'a') + ". " + std::string(100, 'b'),
         std::string(200, 'a') + ". " + std::string(38, 'b') + kEllipsis + "."},
        {"a full stop carrying an accent ends no sentence", "A.\u0301b. C. D.", "A.\u0301b. C."},
        {"marks after emoji still end sentences", "\U0001F680 Launch! \U0001F30D Earth. Moon.",
         "\U0001F680 Launch. \U0001F30D Earth."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string e = SoraPromptBuilder::essence(c.text);
        EXPECT_EQ(e, c.expected);
        // 240 kept characters, the ellipsis and the closing full stop make 242.
        EXPECT_LE(text::graphemeCount(e), 242u);
    }
}

// The 240-character cut lands right after a character made of several code points: the whole
// character stays, nothing of it is cut, and the essence is at most 242 characters.
TEST(SoraPromptBuilder, EssenceCutKeepsWholeCharacters) {
    for (const Cluster& cluster : kClusters) {
        SCOPED_TRACE(cluster.name);
        // With 238 letters in front both clusters fit (238 + 2), with 239 only the first does, and
        // with 240 neither. The 50 letters behind them make the text too long in all three cases.
        for (std::size_t before : {238u, 239u, 240u}) {
            SCOPED_TRACE(before);
            const std::string text =
                std::string(before, 'x') + cluster.text + cluster.text + std::string(50, 'y');
            const std::string e = SoraPromptBuilder::essence(text);
            EXPECT_TRUE(text::isValidUtf8(e));
            // Guards the unsigned subtraction below, which would wrap round on an essence shorter
            // than the four bytes of its ending.
            ASSERT_GE(e.size(), kEllipsis.size() + 1);
            const std::string kept = e.substr(0, e.size() - kEllipsis.size() - 1);
            EXPECT_EQ(e.substr(kept.size()), kEllipsis + ".");
            EXPECT_EQ(text::graphemeCount(kept), 240u);
            EXPECT_EQ(kept, text::graphemePrefix(text, 240)) << "the cut falls between whole characters";
            EXPECT_EQ(text::graphemeCount(e), 242u);
        }
    }
}

// Unlike the essence, captions have no limit of two sentences. Text without a sentence is trimmed
// and quoted as it stands: no dash, no added full stop, and its inner line feeds stay.
TEST(SoraPromptBuilder, SubtitleLinesTable) {
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"two sentences", "Light bends. It slows in glass!", "- \"Light bends.\"\n- \"It slows in glass.\""},
        {"every sentence gets a line", "A. B. C. D.", "- \"A.\"\n- \"B.\"\n- \"C.\"\n- \"D.\""},
        {"line feeds become spaces", "One\nline. Two", "- \"One line.\"\n- \"Two.\""},
        {"no sentence: the trimmed text quoted", "  ...  ", "\"...\""},
        {"no sentence keeps its line feeds", "\n..\n..\n", "\"..\n..\""},
        {"empty", "", "\"\""},
        {"blank", " \n ", "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SoraPromptBuilder::subtitleLines(c.text), c.expected);
    }
}

TEST(SoraPromptBuilder, ComposeOverviewBareOptions) {
    VideoComposeOptions options;
    options.style = VideoStyle::custom;
    const std::string prompt =
        SoraPromptBuilder::composeOverview("Cells divide. Growth follows! Why?", "", "  \n ", options);
    // rfind() from position 0 can match only at the very start, so this tests the prompt's
    // beginning without searching the rest.
    EXPECT_EQ(prompt.rfind("A short, premium overview video. Cells divide. Growth follows. Convey", 0), 0u)
        << "blank rules add no block";
    // The audio paragraph follows the narration directly: the custom style without a custom prompt
    // leaves out the visual paragraph that other styles put between them.
    EXPECT_NE(prompt.find("do not read the full text aloud.\n\nAudio: "), std::string::npos)
        << "no audience token, no style tokens, no custom prompt";
    test::expectGoldenFile(test::goldenFile("domain_media", "overview-bare.txt"), prompt);
}

TEST(SoraPromptBuilder, ComposeOverviewWithEveryBlock) {
    VideoComposeOptions options;
    options.style = VideoStyle::watercolor;
    options.audio = VideoAudioDirection::tutorial;
    options.camera = CameraMotion::static_;
    options.mood = VideoMood::warm;
    options.pacing = VideoPacing::slow;
    options.language = NarrationLanguage::japanese;
    options.subtitles = SubtitleMode::native;
    // Blanks and line feeds surround this text and the rules below, so the golden file also fixes
    // how the edges of both are treated.
    options.customPrompt = "\n  Show a leaf turning toward the sun  \n";
    options.seed = 77;
    const std::string prompt = SoraPromptBuilder::composeOverview(
        "Photosynthesis turns light into sugar.\nIt happens in chloroplasts! Plants need water too.",
        "aimed at teens (13-17), neutral", "\n  No text overlays. Keep it calm.  \n", options);
    test::expectGoldenFile(test::goldenFile("domain_media", "overview-full.txt"), prompt);
}

TEST(SoraPromptBuilder, CaptionBlockOnlyForNativeCaptions) {
    const struct {
        SubtitleMode mode;
        bool captions;
    } cases[] = {{SubtitleMode::off, false}, {SubtitleMode::exact, false}, {SubtitleMode::native, true}};
    // Exact captions leave the prompt as bare of a caption block as no captions do. The block
    // comes last when there is one; otherwise the language line ends the prompt.
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.mode));
        VideoComposeOptions options;
        options.subtitles = c.mode;
        const std::string prompt = SoraPromptBuilder::composeOverview("One. Two.", "", "", options);
        EXPECT_EQ(prompt.find("Subtitles:") != std::string::npos, c.captions);
        if (c.captions) {
            EXPECT_TRUE(prompt.ends_with("dark bar.\n- \"One.\"\n- \"Two.\""));
        } else {
            EXPECT_TRUE(prompt.ends_with("\nLanguage: English."));
        }
    }
}

// An empty concept text leaves an empty essence between two spaces; native captions then end
// with a line of two quotation marks.
TEST(SoraPromptBuilder, EmptyConceptText) {
    VideoComposeOptions options;
    options.subtitles = SubtitleMode::native;
    const std::string prompt = SoraPromptBuilder::composeOverview("", "for kids", "", options);
    EXPECT_EQ(prompt.rfind("A short, premium overview video.  Convey the core idea", 0), 0u);
    // The audience goes in behind a comma, before the sentence's full stop, and the default style
    // brings the visual paragraph.
    EXPECT_NE(prompt.find("read the full text aloud, for kids.\n\nVisual: cinematic style"),
              std::string::npos);
    EXPECT_TRUE(prompt.ends_with("subtle dark bar.\n\"\""));
}

// Hostile texts give a prompt of valid UTF-8 with whole characters, never a crash.
TEST(SoraPromptBuilder, BadInput) {
    const std::string emoji = "\U0001F469\U0001F3FD\u200D\U0001F52C";  // one character, four code points
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"NUL characters", "Zero\0byte inside. Second\0one! Third."s},
        {"invalid UTF-8", "Bad \xFF\xFE bytes. Cut \xE2\x82 sequence! And \xC3"},
        {"1 MB without any mark", repeat("lorem ipsum dolor ", 1 << 16).substr(0, 1 << 20)},
        {"10,000 emoji in one sentence", repeat(emoji, 10000) + ". After."},
        {"only accents", repeat("\u0301", 5000)},
    };
    VideoComposeOptions options;
    options.subtitles = SubtitleMode::native;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string e = SoraPromptBuilder::essence(c.text);
        EXPECT_TRUE(text::isValidUtf8(e));
        EXPECT_LE(text::graphemeCount(e), 242u);
        // The text serves as concept and as rules, so both ways into the prompt meet the bad
        // input.
        const std::string prompt = SoraPromptBuilder::composeOverview(c.text, "", c.text, options);
        EXPECT_TRUE(text::isValidUtf8(prompt));
        EXPECT_NE(prompt.find("A short, premium overview video. " + e + " Convey"), std::string::npos);
    }

    // The checks from here on pick rows by index, so a row added or moved in the table must be
    // followed here.
    EXPECT_EQ(SoraPromptBuilder::essence(cases[0].text), "Zero\0byte inside. Second\0one."s)
        << "NUL characters are kept as characters";
    // The bytes FF and FE become one replacement character each, while E2 82, the start of a
    // three-byte sequence, becomes a single one.
    EXPECT_EQ(SoraPromptBuilder::essence(cases[1].text), "Bad \uFFFD\uFFFD bytes. Cut \uFFFD sequence.");
    EXPECT_EQ(SoraPromptBuilder::essence(cases[3].text), repeat(emoji, 240) + kEllipsis + ".");
    // Captions are not cut at 240 characters: all 10,000 emoji stay in the first line.
    EXPECT_EQ(SoraPromptBuilder::subtitleLines(cases[3].text),
              "- \"" + repeat(emoji, 10000) + ".\"\n- \"After.\"");
    VideoComposeOptions quiet;
    // Of the megabyte, 239 letters and spaces remain after the cut and trim; with ellipsis and
    // full stop that is 243 bytes.
    EXPECT_LT(SoraPromptBuilder::composeOverview(cases[2].text, "", "", quiet).size(), 2000u)
        << "without captions the prompt holds only the essence of a long text";
}
