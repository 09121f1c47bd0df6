/*
 * Feeds quiz replies as text to QuizValidator::validate and checks which questions come back.
 * question builds one JSON question, quiz wraps a list of them into a reply, and errorOf turns a
 * thrown GenerationError into a value the refusal table can inspect. Two outcomes are kept apart:
 * a question with missing, blank or out-of-range content is dropped alone, while a value of the
 * wrong JSON type, or fewer than three surviving questions, refuses the whole reply.
 */
#include <gtest/gtest.h>

#include "domain/entities/generation_error.h"
#include "domain/generation/quiz_validator.h"
#include "shared/json_read.h"

using namespace kelvra;

namespace {

// The defaults form a question that passes, so a test states just what it changes. Options and
// index are taken as Json rather than as a list and an int, which lets a case send a number among
// the options, a string index or 1.5.
Json question(const std::string& stem = "What is a cell?",
              Json options = Json::array({"A unit", "A wall", "A gene", "A tissue"}), Json correct = 0,
              Json explanation = "Cells are units.") {
    Json q = Json::object();
    q["stem"] = stem;
    q["options"] = std::move(options);
    q["correctIndex"] = std::move(correct);
    q["explanation"] = std::move(explanation);
    return q;
}

std::string quiz(const std::vector<Json>& questions) {
    Json a = Json::array();
    for (const auto& q : questions) a.push_back(q);
    return json::dumpCompact(Json{{"questions", a}});
}

// Returns a copy of the refusal, or nullopt if the text was accepted. An exception of another type
// is not caught here and fails the test.
std::optional<GenerationError> errorOf(const std::string& text) {
    try {
        QuizValidator::validate(text);
    } catch (const GenerationError& e) {
        return e;
    }
    return std::nullopt;
}

}  // namespace

// Accepted option counts run from three to five, and the index must lie below the count left after
// cleaning. Options a, blank, c, d with index 3 lose the blank one, so three remain and 3 is out
// of range.
TEST(QuizValidator, QuestionChecksTable) {
    // Each case: one question tried next to three valid ones; accepted means four come back.
    struct Case {
        const char* label;
        Json q;
        bool accepted;
    } cases[] = {
        {"valid", question(), true},
        {"two options", question("S", Json::array({"a", "b"})), false},
        {"six options", question("S", Json::array({"a", "b", "c", "d", "e", "f"})), false},
        {"five options", question("S", Json::array({"a", "b", "c", "d", "e"})), true},
        {"options differing only in case", question("S", Json::array({"Cell", "cell", "Atom"})), false},
        {"options differing in inner spacing", question("S", Json::array({"a b", "a  b", "c"})), true},
        {"missing correctIndex",
         [] {
             Json q = question();
             q.erase("correctIndex");
             return q;
         }(),
         false},
        {"negative correctIndex", question("S", Json::array({"a", "b", "c"}), -1), false},
        {"correctIndex equal to the option count", question("S", Json::array({"a", "b", "c"}), 3), false},
        {"correctIndex written as 2.0", question("S", Json::array({"a", "b", "c"}), 2.0), true},
        {"blank stem", question(" \n "), false},
        {"null stem",
         [] {
             Json q = question();
             q["stem"] = nullptr;
             return q;
         }(),
         false},
        {"blank explanation", question("S", Json::array({"a", "b", "c"}), 0, "\t"), false},
        {"missing options",
         [] {
             Json q = question();
             q.erase("options");
             return q;
         }(),
         false},
        {"index counts after removal of blank options", question("S", Json::array({"a", "  ", "c", "d"}), 3),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The three valid companions hold the reply at its minimum of three. Without them a
        // dropped question would raise tooFewQuizQuestions, and its case could not be told from a
        // refusal of the whole reply.
        auto out = QuizValidator::validate(quiz({question(), question(), question(), c.q}));
        EXPECT_EQ(out.size(), c.accepted ? 4u : 3u);
    }
}

TEST(QuizValidator, CleansAcceptedQuestions) {
    auto out = QuizValidator::validate(
        "```json\n" +
        quiz({question("  Stem?  ", Json::array({" Alpha ", "   ", "beta", "Gamma"}), 2, " Why. "),
              question(), question()}) +
        "\n```");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].stem, "Stem?");
    EXPECT_EQ(out[0].options, (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
    EXPECT_EQ(out[0].correctIndex, 2) << "now marks the entry that stood fourth in the reply";
    EXPECT_EQ(out[0].explanation, "Why.");
}

TEST(QuizValidator, KeepsTheFirstSix) {
    std::vector<Json> qs;
    for (int i = 0; i < 8; ++i) qs.push_back(question("Q" + std::to_string(i)));
    auto out = QuizValidator::validate(quiz(qs));
    // front and back are undefined on an empty vector, hence ASSERT, which leaves the test at
    // once, instead of EXPECT.
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out.front().stem, "Q0");
    EXPECT_EQ(out.back().stem, "Q5");

    // Three valid among four invalid: the valid ones in reply order.
    std::vector<Json> mixed = {question("bad", Json::array({"a"})),
                               question("V1"),
                               question(" "),
                               question("V2"),
                               question("bad", Json::array({"a", "A", "b"})),
                               question("V3"),
                               question("bad", Json::array({"a", "b", "c"}), 7)};
    // Four drop out: one option, a blank stem, a and A as duplicates, and index 7 with three
    // options. V1, V2 and V3 remain, so position 1 holds V2.
    auto kept = QuizValidator::validate(quiz(mixed));
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[1].stem, "V2");
}

TEST(QuizValidator, RefusalTable) {
    using K = GenerationError::Kind;
    struct Case {
        const char* label;
        std::string text;
        K kind;
        std::int64_t count = 0;
        // Left empty for a malformedResponse row, this makes the loop below check just the fixed
        // start of the message; the rest is not compared.
        std::string details = "";
    } cases[] = {
        {"two valid questions", quiz({question(), question()}), K::tooFewQuizQuestions, 2},
        {"empty questions", R"({"questions": []})", K::tooFewQuizQuestions, 0},
        {"questions null", R"({"questions": null})", K::malformedResponse},
        {"no questions key", R"({"items": []})", K::malformedResponse},
        {"top level array", "[" + json::dumpCompact(question()) + "]", K::malformedResponse},
        {"correctIndex as a string", quiz({question("S", Json::array({"a", "b", "c"}), "1")}),
         K::malformedResponse},
        {"correctIndex 1.5", quiz({question("S", Json::array({"a", "b", "c"}), 1.5)}), K::malformedResponse},
        {"options not texts", quiz({question("S", Json::array({"a", 2, "c"}))}), K::malformedResponse},
        {"option null", quiz({question("S", Json::array({"a", nullptr, "c"}))}), K::malformedResponse},
        {"question not an object", R"({"questions": ["What?"]})", K::malformedResponse},
        {"NaN index", R"({"questions": [{"stem": "s", "correctIndex": NaN}]})", K::malformedResponse},
        {"not JSON", "Here are your questions", K::malformedResponse},
        {"invalid UTF-8", std::string("{\"questions\": [\"\xff\"]}"), K::malformedResponse, 0,
         "Quiz response is not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto e = errorOf(c.text);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->kind(), c.kind) << e->description();
        if (c.kind == K::tooFewQuizQuestions) {
            EXPECT_EQ(e->count(), c.count);
        }
        if (c.kind == K::malformedResponse) {
            // rfind with start position 0 can match at the very beginning alone, so a result of 0
            // means the text starts with the prefix.
            if (c.details.empty())
                EXPECT_EQ(e->details().rfind("Quiz JSON parse failed: ", 0), 0u) << e->details();
            else
                EXPECT_EQ(e->details(), c.details);
        }
    }
}
