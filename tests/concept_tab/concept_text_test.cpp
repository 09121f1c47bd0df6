/*
 * Checks the text helpers and the clipboard quote offer behind the concept tab. The first tests
 * call free functions with fixed inputs: formatting a selection, cutting that selection to the
 * text, counting words, and building the cost line, the skills header and the selection menu. The
 * remaining tests share a fixture in which a fake clipboard feeds an offer object. There the order
 * matters: a copy is made, a check compares it with the explanation, and the offer then stands
 * until it is taken or the concept changes.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <locale>

#include "concept_tab_rig.h"
#include "presentation/views/concept/concept_text.h"

namespace kelvra::test {
namespace {

using concept_text::Format;
using concept_text::Range;

struct FormatCase {
    const char* text;
    // Location, then length. A length of zero at location 0 stands for no selection, so the format
    // applies to the whole text. In the emoji row the emoji takes two units and the space one, so
    // the word starts at 3.
    Range selection;
    Format format;
    const char* expected;
};

TEST(ConceptTextTest, FormattingButtonsChangeTheSelectionOrTheWholeText) {
    // Heading toggles, while bold adds its marks again. Clearing also removes markers in the
    // middle of a line together with the space after them, so "code` - ### Heading" becomes "code
    // Heading".
    const FormatCase cases[] = {
        {"hello world", {6, 5}, Format::bold, "hello **world**"},
        {"hello world", {0, 0}, Format::bold, "**hello world**"},
        // Wrapping does not look for markers already there.
        {"**text**", {0, 0}, Format::bold, "****text****"},
        {"hello world", {0, 5}, Format::italic, "*hello* world"},
        {"## Intro", {0, 0}, Format::heading, "Intro"},
        {"Intro", {0, 0}, Format::heading, "## Intro"},
        // Only the start of the target counts, not each line.
        {"a\n## b", {0, 0}, Format::heading, "## a\n## b"},
        {"a\n\nb", {0, 0}, Format::list, "- a\n- \n- b"},
        {"x\ny\nz", {2, 1}, Format::list, "x\n- y\nz"},
        {"**Bold** and `code` - ### Heading", {0, 0}, Format::clearFormatting, "Bold and code Heading"},
        // On an empty text the transform applies to the empty string.
        {"", {0, 0}, Format::bold, "****"},
        {"", {0, 0}, Format::italic, "**"},
        {"", {0, 0}, Format::heading, "## "},
        {"", {0, 0}, Format::list, "- "},
        {"", {0, 0}, Format::clearFormatting, ""},
        // UTF-16 units: the selection "wörld" sits after a character outside the BMP.
        {"\U0001F600 wörld", {3, 5}, Format::bold, "\U0001F600 **wörld**"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(concept_text::applyFormat(QString::fromUtf8(c.text), c.selection, c.format).toStdString(),
                  c.expected)
            << c.text << " @" << c.selection.location << "+" << c.selection.length;
    }
}

// A selection kept from a longer text may reach past the end of the text being edited: only
// what lies inside the text is used, and the whole text when nothing does.
TEST(ConceptTextTest, AStaleSelectionIsCutToTheText) {
    const QString text = QStringLiteral("short");
    const struct {
        Range selection;
        // The length is cut at the end of the text: from 2, only 3 of 100 units remain in "short".
        // A start at 5 has nothing after it, so the whole text is the target. A negative start
        // moves to 0 and keeps its length of 2. In the last row, adding location and length would
        // overflow qint64.
        Range target;
    } cases[] = {
        {{2, 100}, {2, 3}},
        {{5, 4}, {0, 5}},
        {{40, 10}, {0, 5}},
        {{-3, 2}, {0, 2}},
        {{std::numeric_limits<qint64>::max() - 1, std::numeric_limits<qint64>::max()}, {0, 5}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(concept_text::formatTarget(text, c.selection), c.target)
            << c.selection.location << "+" << c.selection.length;
    }
    EXPECT_EQ(concept_text::applyFormat(text, {2, 100}, Format::bold), QStringLiteral("sh**ort**"));
    EXPECT_EQ(concept_text::applyFormat(text, {40, 10}, Format::bold), QStringLiteral("**short**"));
}

TEST(ConceptTextTest, WordsAreSeparatedBySpacesOnly) {
    // A line break or tab does not split, so "two\nthree" is one word. A run of spaces separates
    // once, and leading or trailing spaces add no word.
    const std::pair<const char*, int> cases[] = {
        {"one two\nthree", 2}, {"  a   b  ", 2}, {"", 0}, {"tab\tseparated", 1}, {"   ", 0}};
    for (const auto& [text, count] : cases)
        EXPECT_EQ(concept_text::wordCount(QString::fromUtf8(text)), count) << text;
}

// The locale's decimal comma never reaches the cost line.
TEST(ConceptTextTest, TheCostLineIgnoresTheLocale) {
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The locale owns the facet and deletes it. Both the standard and the Qt default are changed,
    // since either could bring in a comma.
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new Comma));
    const QLocale qtBefore;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(concept_text::costLine(0.0123), QStringLiteral("est. $0.0123"));
    EXPECT_EQ(concept_text::costLine(1234.5), QStringLiteral("est. $1234.5000"));
    // Four decimals are kept, so 0.00004 rounds down to zero.
    EXPECT_EQ(concept_text::costLine(0.00004), QStringLiteral("est. $0.0000"));
    // Both defaults are process-wide and must be put back for later tests. EXPECT does not stop
    // the test, so these lines run even after a failed comparison.
    QLocale::setDefault(qtBefore);
    std::locale::global(before);
}

TEST(ConceptTextTest, SkillsHeaderTexts) {
    EXPECT_EQ(concept_text::skillsHeaderText(false, 0), QStringLiteral("Skills"));
    EXPECT_EQ(concept_text::skillsHeaderText(false, 2), QStringLiteral("Skills (2)"));
    EXPECT_EQ(concept_text::skillsHeaderText(true, 0), QStringLiteral("Skills ▴"));
    // With the first argument true, the arrow replaces the count.
    EXPECT_EQ(concept_text::skillsHeaderText(true, 3), QStringLiteral("Skills ▴"));
}

TEST(ConceptTextTest, TheSelectionMenuOffersExpansionUnlessFlaggedOrEmpty) {
    using concept_text::QuoteMenu;
    EXPECT_EQ(concept_text::quoteOfSelection({QStringLiteral(" cells"), QStringLiteral("divide\n")}),
              QStringLiteral("cells divide"));
    EXPECT_EQ(concept_text::quoteOfSelection({}), QString());
    // An empty quote gives no menu, even for a state that would otherwise offer expansion.
    EXPECT_EQ(concept_text::quoteMenuFor(QString(), NodeState::expanded), QuoteMenu::nothing);
    EXPECT_EQ(concept_text::quoteMenuFor(QStringLiteral("x"), NodeState::flagged), QuoteMenu::flaggedNotice);
    EXPECT_EQ(concept_text::quoteMenuFor(QStringLiteral("x"), NodeState::expanded), QuoteMenu::expand);
    EXPECT_EQ(concept_text::quoteMenuFor(QStringLiteral("x"), std::nullopt), QuoteMenu::expand);
}

class QuoteOfferTest : public ::testing::Test {
protected:
    // Declared before the offer because members are built in this order and the offer is
    // constructed from the clipboard.
    FakeClipboard clipboard;
    QuoteOffer offer{clipboard};
    std::optional<std::string> explanation = std::string("Cells **divide** by mitosis.\nThey grow.");
};

TEST_F(QuoteOfferTest, ACopyIsOfferedOnlyWhenTheExplanationHoldsItAsItStands) {
    const struct {
        const char* copied;
        std::optional<const char*> offered;
    } cases[] = {
        {"  by mitosis.\n", "by mitosis."},
        {"BY MITOSIS", std::nullopt},          // another letter case
        {"Cells divide by", std::nullopt},     // crosses formatting marks
        {" \n\t ", std::nullopt},              // only white space
        {"something else", std::nullopt},      // not from the explanation
        {"mitosis.\nThey", "mitosis.\nThey"},  // across a line break
    };
    // One offer object goes through all the rows, so a copy that does not match must also clear
    // the offer left by the row before.
    for (const auto& c : cases) {
        clipboard.copy(QString::fromUtf8(c.copied));
        offer.check(explanation);
        // Stops here on a mismatch, so the dereference below never meets an empty offer.
        ASSERT_EQ(offer.offered().has_value(), c.offered.has_value()) << c.copied;
        if (c.offered) {
            EXPECT_EQ(*offer.offered(), QString::fromUtf8(*c.offered)) << c.copied;
        }
    }
}

TEST_F(QuoteOfferTest, AnUnchangedClipboardIsNotReadAndATakenCopyComesBackOnlyWhenCopiedAgain) {
    clipboard.copy(QStringLiteral("They grow."));
    EXPECT_TRUE(offer.check(explanation));
    // Taken after the first check, so the repeated checks are measured against it whatever that
    // check needed.
    const int reads = clipboard.textReads;
    for (int tick = 0; tick < 5; ++tick) EXPECT_FALSE(offer.check(explanation));
    EXPECT_EQ(clipboard.textReads, reads);

    EXPECT_EQ(offer.take(), QStringLiteral("They grow."));
    EXPECT_FALSE(offer.offered());
    offer.check(explanation);
    EXPECT_FALSE(offer.offered()) << "the same copy is not offered twice";

    // The text is identical to the one taken, so it is the act of copying, not a difference in
    // text, that renews the offer.
    clipboard.copy(QStringLiteral("They grow."));
    offer.check(explanation);
    EXPECT_EQ(offer.offered(), QStringLiteral("They grow.")) << "a new copy of the same text is";
}

TEST_F(QuoteOfferTest, AChangeOfConceptWithdrawsTheOffer) {
    clipboard.copy(QStringLiteral("They grow."));
    offer.check(explanation);
    EXPECT_TRUE(offer.conceptChanged());
    EXPECT_FALSE(offer.offered());
    // The new explanation also holds the copied words, so a missing match cannot be why nothing is
    // offered.
    offer.check(std::string("They grow. Another concept."));
    EXPECT_FALSE(offer.offered()) << "the copy was made before the change";
}

}  // namespace
}  // namespace kelvra::test
