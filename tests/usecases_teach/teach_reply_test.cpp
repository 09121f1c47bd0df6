// Reading the model's node reply and styling its citation markers.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "domain/entities/generation_error.h"
#include "domain/usecases/teach_board_use_case.h"

namespace kelvra::test {
namespace {

using Response = TeachBoardUseCase::TeachNodeResponse;

// The parser drops blanks around the reply and a code fence that encloses it, then needs the whole
// rest to be one object. Title and content must be strings; `childQuestions` may be missing, null
// or a list made up only of strings, and one wrong element refuses the whole reply.
TEST(TeachReply, ParsesOnlyTheNodeObject) {
    const std::string body = R"({"title":"Roots","content":"Roots hold [p1].","childQuestions":["Why?"]})";
    // A missing list and a null one both give an empty optional, so `leaf` serves as the expected
    // value for either.
    const Response full{"Roots", "Roots hold [p1].", std::vector<std::string>{"Why?"}};
    const Response leaf{"Roots", "Roots hold [p1].", std::nullopt};
    struct Row {
        const char* name;
        std::string text;
        std::optional<Response> parsed;  // none: "Teach response was not valid JSON"
    };
    const std::vector<Row> rows = {
        {"plain", body, full},
        {"blank around it", "\n  " + body + "\n\t", full},
        {"fenced json", "```json\n" + body + "\n```", full},
        {"fenced without a language", "```\n" + body + "\n```\n", full},
        {"prose before the fence", "Here it is:\n```json\n" + body + "\n```", std::nullopt},
        {"prose after the object", body + " Hope this helps!", std::nullopt},
        {"childQuestions null", R"({"title":"Roots","content":"Roots hold [p1].","childQuestions":null})",
         leaf},
        {"childQuestions missing", R"({"title":"Roots","content":"Roots hold [p1]."})", leaf},
        {"extra keys", R"({"title":"Roots","content":"Roots hold [p1].","icon":"leaf","depth":3})", leaf},
        {"empty title and content", R"({"title":"","content":""})", Response{"", "", std::nullopt}},
        {"no content", R"({"title":"Roots","childQuestions":[]})", std::nullopt},
        {"content null", R"({"title":"Roots","content":null})", std::nullopt},
        {"title a number", R"({"title":5,"content":"x"})", std::nullopt},
        {"childQuestions a string", R"({"title":"Roots","content":"x","childQuestions":"Why?"})",
         std::nullopt},
        {"a question that is a number", R"({"title":"Roots","content":"x","childQuestions":["Why?",3]})",
         std::nullopt},
        {"a question that is null", R"({"title":"Roots","content":"x","childQuestions":[null]})",
         std::nullopt},
        {"a list at the top", "[" + body + "]", std::nullopt},
        {"nothing", "", std::nullopt},
        {"150 KB of nested brackets", std::string(150 * 1024, '['), std::nullopt},
        {"nested objects deeper than the limit",
         R"({"title":"Roots","content":"x","more":)" + std::string(100000, '[') + std::string(100000, ']') +
             "}",
         std::nullopt},
    };
    // The nesting rows guard the depth limit: a reply of bare brackets must end in the ordinary
    // parse error and not exhaust the stack. The last row hides the nesting under an unknown key,
    // which would otherwise be ignored.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both start empty for each row, and `parse` either returns or throws, so exactly one of
        // them is filled. An exception of another type is not caught here and fails the test.
        std::optional<Response> parsed;
        std::optional<GenerationError> error;
        try {
            parsed = TeachBoardUseCase::parse(row.text);
        } catch (const GenerationError& e) {
            error = e;
        }
        EXPECT_EQ(parsed, row.parsed);
        EXPECT_EQ(error, row.parsed
                             ? std::nullopt
                             : std::optional(GenerationError::unknown("Teach response was not valid JSON")));
    }
}

TEST(TeachReply, KeepsAHugeContentWhole) {
    const std::string content(5 * 1024 * 1024, 'a');
    // The letter needs no escaping in JSON, so the 5,242,880 characters can be placed straight
    // between the quotes.
    const Response parsed = TeachBoardUseCase::parse(R"({"title":"Big","content":")" + content + R"("})");
    EXPECT_EQ(parsed.content.size(), content.size());
}

TEST(TeachReply, StylesShortCitationMarkersOnly) {
    // A marker is a lower-case p with one or two digits directly inside the brackets; a third
    // digit, a capital or a space leaves the text alone. Neighbouring markers are styled
    // separately, which is why "[p3][p4]" ends up with two asterisks in the middle.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Roots hold [p3].", "Roots hold *(p3)*."},
        {"[p07] and [p12]", "*(p07)* and *(p12)*"},
        {"[p123] stays", "[p123] stays"},
        {"[P3] stays", "[P3] stays"},
        {"[p 3] stays", "[p 3] stays"},
        {"[p] and [px] stay", "[p] and [px] stay"},
        {"[p3][p4]", "*(p3)**(p4)*"},
        {"Any script's digits: [p\u0663]", "Any script's digits: *(p\u0663)*"},
        {"Combining e\u0301 [p1] \U0001F331", "Combining e\u0301 *(p1)* \U0001F331"},
        {"No marker at all: *(p3)* [q3]", "No marker at all: *(p3)* [q3]"},
        {"", ""},
    };
    for (const auto& [content, styled] : rows)
        EXPECT_EQ(TeachBoardUseCase::styleCitations(content), styled) << content;
}

TEST(TeachReply, LeavesTextWithoutMarkersByteForByte) {
    // Text the regular expression never needs to see is not re-encoded on the way.
    const std::string odd = "caf\xC3\xA9 \xFF not UTF-8";
    // The byte 0xFF cannot occur in UTF-8, so a decode and encode round trip could not give this
    // text back unchanged.
    EXPECT_EQ(TeachBoardUseCase::styleCitations(odd), odd);
}

}  // namespace
}  // namespace kelvra::test
