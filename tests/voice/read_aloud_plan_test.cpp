/*
 * Checks how a text is cut into sentences and clauses, and how a reading plan falls back on those
 * cuts when an engine fails. A plan offers one piece at a time through current(); the caller
 * reports spoke() or failed(), and either returns false once there is nothing more to ask. The
 * whole text comes first, then its sentences, and a sentence that fails is replaced by its
 * clauses. A failure with nothing smaller left ends the plan, and pieces already spoken are not
 * asked again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "domain/speech/read_aloud_plan.h"

namespace kelvra::test {
namespace {

using Pieces = std::vector<std::string>;

TEST(ReadAloudSplit, SentencesEndAtTheirMarksBeforeSpaceAndAtLineBreaks) {
    struct Row {
        const char* name;
        const char* text;
        Pieces sentences;
    };
    // A mark ends a sentence only before white space or the end of the text, so "2.5" stays whole;
    // closing quotes and brackets stay with their sentence. Pieces carry no outer white space, and
    // blank text gives no pieces at all.
    const Row rows[] = {
        {"one sentence", "Cells divide.", {"Cells divide."}},
        {"no end mark", "Cells divide", {"Cells divide"}},
        {"three marks", "Cells divide. Do they? Yes!", {"Cells divide.", "Do they?", "Yes!"}},
        {"a decimal stays whole",
         "It takes 2.5 hours. Then it rests.",
         {"It takes 2.5 hours.", "Then it rests."}},
        {"a run of marks and a closing quote",
         "He asked \"why?!\" Then left...  Done",
         {"He asked \"why?!\"", "Then left...", "Done"}},
        {"a bracket after the mark", "(See above.) Next.", {"(See above.)", "Next."}},
        {"line breaks end headings and list items",
         "Mitosis\n\nFirst phase\nSecond phase",
         {"Mitosis", "First phase", "Second phase"}},
        {"the ellipsis character", "Wait\u2026 then go.", {"Wait\u2026", "then go."}},
        {"ideographic full stops need no space",
         "\u7D30\u80DE\u3002\u5206\u88C2\u3002",
         {"\u7D30\u80DE\u3002", "\u5206\u88C2\u3002"}},
        {"white space only", "  \n\t ", {}},
        {"empty", "", {}},
    };
    for (const Row& row : rows) EXPECT_EQ(splitSentences(row.text), row.sentences) << row.name;
}

TEST(ReadAloudSplit, ClausesEndAfterCommasSemicolonsAndColonsBeforeSpace) {
    struct Row {
        const char* name;
        const char* text;
        Pieces clauses;
    };
    // Each piece keeps its mark. The comma in "1,000" has no space after it and cuts nothing.
    const Row rows[] = {
        {"commas", "Water, salt, and sugar dissolve.", {"Water,", "salt,", "and sugar dissolve."}},
        {"semicolon and colon", "It has phases: two; or three.", {"It has phases:", "two;", "or three."}},
        {"a number with a comma stays whole", "About 1,000 cells.", {"About 1,000 cells."}},
        {"no clause mark", "Cells divide.", {"Cells divide."}},
    };
    for (const Row& row : rows) EXPECT_EQ(splitClauses(row.text), row.clauses) << row.name;
}

// Speaks the plan to its end with an engine that speaks only the pieces `speaks` accepts: what it
// was asked, in order, and whether the plan ended well.
std::pair<Pieces, bool> run(const std::string& text, const std::function<bool(const std::string&)>& speaks) {
    ReadAloudPlan plan(text);
    Pieces asked;
    // A plan that never ends fails the test instead of hanging it; the longest case below asks for
    // five pieces.
    for (int guard = 0; guard < 100; ++guard) {
        // Noted before the report, because spoke() and failed() move current() on.
        asked.push_back(plan.current());
        const bool more = speaks(plan.current()) ? plan.spoke() : plan.failed();
        // The plan ended well if its last piece was one the engine speaks. `speaks` is called
        // again for this, so it must give the same answer for the same text.
        if (!more) return {asked, speaks(asked.back())};
    }
    ADD_FAILURE() << "the plan never ended";
    return {asked, false};
}

TEST(ReadAloudPlan, AFailedPieceIsSpokenAgainInSmallerPiecesFromWhereItBegan) {
    // Two sentences, the first with two clauses and the second with none, so that each level of
    // the fallback can be reached.
    const std::string text = "Cells are small, and many. They divide.";
    struct Row {
        const char* name;
        std::function<bool(const std::string&)> speaks;
        Pieces asked;
        bool endsWell;
    };
    // In the comma case the engine refuses a comma followed by a space. "Cells are small," ends at
    // its comma and is spoken, and the plan then returns to whole sentences with "They divide."
    const Row rows[] = {
        {"spoken whole", [](const std::string&) { return true; }, {text}, true},
        {"an engine that speaks single sentences only",
         [](const std::string& t) { return splitSentences(t).size() == 1; },
         {text, "Cells are small, and many.", "They divide."},
         true},
        {"an engine that speaks no comma",
         [](const std::string& t) { return t.find(", ") == std::string::npos; },
         {text, "Cells are small, and many.", "Cells are small,", "and many.", "They divide."},
         true},
        {"a clause that fails ends the plan",
         [](const std::string& t) { return t == "They divide."; },
         {text, "Cells are small, and many.", "Cells are small,"},
         false},
        {"a sentence without clauses that fails ends the plan",
         [](const std::string& t) { return t.find("divide") == std::string::npos; },
         {text, "Cells are small, and many.", "They divide."},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto [asked, endsWell] = run(text, row.speaks);
        EXPECT_EQ(asked, row.asked);
        EXPECT_EQ(endsWell, row.endsWell);
    }

    // One sentence goes to its clauses at once; a failed clause-less sentence has nothing smaller.
    EXPECT_EQ(run("Water, salt dissolve.", [](const std::string& t) { return t.size() < 12; }).first,
              (Pieces{"Water, salt dissolve.", "Water,", "salt dissolve."}));
    // One sentence with one clause: the first failure already has nothing smaller to offer, and an
    // ended plan gives an empty piece.
    ReadAloudPlan single("Hello.");
    EXPECT_FALSE(single.failed());
    EXPECT_TRUE(single.ended());
    EXPECT_EQ(single.current(), "");
}

}  // namespace
}  // namespace kelvra::test
