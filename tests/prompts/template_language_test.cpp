/*
 * Checks the prompt template language from single steps up to the whole: rendering placeholders
 * and sections, estimating tokens, listing items, shortening values, and fitToBudget, which
 * combines them. When the system and user prompts together exceed the input budget, fitToBudget
 * shortens the reducible values in the given order, then cuts lists to ten, five and no items, and
 * throws contextTooLarge if that does not help. It works on the caller's variables in place, so
 * the tests inspect them as well as the returned text.
 */
#include <gtest/gtest.h>

#include <functional>

#include "domain/entities/generation_error.h"
#include "domain/prompts/template_language.h"
#include "shared/text.h"

using namespace kelvra;

namespace {

std::string repeatChar(char c, std::size_t n) {
    return std::string(n, c);
}

// The system prompt stays unset because fitToBudget takes it as a separate argument. The output
// limit of 100 does not reduce the input budget: a prompt of 6 tokens fits an input limit of 10
// below.
PromptTemplate templateWith(std::string userPrompt, std::int64_t maxInputTokens) {
    PromptTemplate t;
    t.version = "1";
    t.mode = "test";
    t.userPromptTemplate = std::move(userPrompt);
    t.contextBudget = {maxInputTokens, 100};
    return t;
}

// Returns the kind of the error thrown by the call. Exceptions of other types are not caught here
// and reach the test framework, which reports them as failures.
GenerationError::Kind kindOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const GenerationError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no GenerationError thrown";
    // ADD_FAILURE does not leave the function, so a value is still needed for the caller's
    // comparison.
    return GenerationError::Kind::unknown;
}

}  // namespace

TEST(TemplateLanguage, RenderTable) {
    struct Case {
        const char* name;
        std::string templateText;
        PromptVariables vars;
        std::string expected;
    };
    // An opening tag pairs with the first closing tag after it. In the nested row the body of a
    // therefore ends after the 2, and the opening tag of b and the second closing tag stay as
    // plain text. In the triple-brace row the first brace starts no valid placeholder and is
    // copied, then {{x}} matches, and the last brace is left over: "{v}".
    const std::vector<Case> cases = {
        {"kept section",
         "{{#if parentTitle}}Parent: {{parentTitle}}{{/if}}",
         {{"parentTitle", "Biology"}},
         "Parent: Biology"},
        {"empty value drops section",
         "{{#if parentTitle}}Parent: {{parentTitle}}{{/if}}",
         {{"parentTitle", ""}},
         ""},
        {"missing variable drops section", "{{#if parentTitle}}Parent: {{parentTitle}}{{/if}}", {}, ""},
        {"spaces count as a value", "{{#if p}}[{{p}}]{{/if}}", {{"p", "  "}}, "[  ]"},
        {"multi-line body kept whole",
         "A\n{{#if x}}one\ntwo\n{{x}}\n{{/if}}B",
         {{"x", "X"}},
         "A\none\ntwo\nX\nB"},
        {"multi-line body dropped whole, line breaks around stay",
         "A\n{{#if x}}one\ntwo\n{{/if}}\nB",
         {},
         "A\n\nB"},
        {"unknown placeholder stays",
         "Hello {{unknown}} {{name}}",
         {{"name", "Ada"}},
         "Hello {{unknown}} Ada"},
        {"case-sensitive names", "{{Name}}/{{name}}", {{"name", "a"}}, "{{Name}}/a"},
        {"tab and several spaces after #if", "{{#if\t  x}}y{{/if}}", {{"x", "1"}}, "y"},
        {"no space after #if is no section", "{{#ifx}}y{{/if}}", {{"x", "1"}}, "{{#ifx}}y{{/if}}"},
        {"unclosed section stays as written", "{{#if x}}y", {{"x", ""}}, "{{#if x}}y"},
        {"sections do not nest",
         "{{#if a}}1{{#if b}}2{{/if}}3{{/if}}",
         {{"a", "x"}, {"b", "y"}},
         "1{{#if b}}23{{/if}}"},
        {"shortest body wins", "{{#if a}}1{{/if}}-{{#if b}}2{{/if}}", {{"a", "x"}}, "1-"},
        {"brace before placeholder", "{{{x}}}", {{"x", "v"}}, "{v}"},
        {"empty template", "", {{"x", "v"}}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prompt::render(c.templateText, c.vars), c.expected) << c.name;
    }
}

// Values are inserted as plain text and not scanned again. Replacing one variable after another
// over the whole text would expand the {{nodeTitle}} that came in with the query.
TEST(TemplateLanguage, InjectedPlaceholderTextInValuesIsInert) {
    const std::string tmpl = "Q: {{userQuery}}\nT: {{nodeTitle}}\n{{#if secret}}S{{/if}}";
    PromptVariables vars{{"userQuery", "{{nodeTitle}} {{#if secret}}leak{{/if}} {{secret}}"},
                         {"nodeTitle", "{{userQuery}}"},
                         {"secret", ""}};
    // The template's own section is dropped because secret is empty, so the result ends with the
    // line break before it; the section text inside the query survives.
    EXPECT_EQ(prompt::render(tmpl, vars),
              "Q: {{nodeTitle}} {{#if secret}}leak{{/if}} {{secret}}\nT: {{userQuery}}\n");
}

// The estimate is the character count divided by 4, rounded down, but at least 1: 11 characters
// give 2, and 3 give 1 instead of 0. The multi-byte text below has 21 bytes, which would give 5 if
// bytes were counted.
TEST(TemplateLanguage, TokenEstimateCountsCharactersNotBytes) {
    EXPECT_EQ(prompt::estimateTokens(""), 1);
    EXPECT_EQ(prompt::estimateTokens("abc"), 1);
    EXPECT_EQ(prompt::estimateTokens("ab"), 1);
    EXPECT_EQ(prompt::estimateTokens("abcdefgh"), 2);
    EXPECT_EQ(prompt::estimateTokens("abcdefghijk"), 2);
    // Eight characters of several bytes each (and one of two scalars) still make 2 tokens.
    EXPECT_EQ(prompt::estimateTokens("\u00e9\u00e9\u00e9\u00e9\u65e5\u65e5e\u0301\U0001F600"), 2);
}

// Lines are joined without a final line break, and an empty list gives an empty text, which also
// drops a section that depends on it.
TEST(TemplateLanguage, RenderList) {
    EXPECT_EQ(prompt::renderList({}), "");
    EXPECT_EQ(prompt::renderList({"a"}), "- a");
    EXPECT_EQ(prompt::renderList({"a", "b c"}), "- a\n- b c");
}

TEST(TemplateLanguage, ShortenHalvesDownToTheFloorThenStops) {
    PromptVariables vars{{"v", repeatChar('x', 1000)}};
    std::vector<std::size_t> lengths;
    while (prompt::shorten(vars, "v", 40)) {
        const std::string& v = vars["v"];
        // The ellipsis takes three bytes in UTF-8, hence the comparison of the last three bytes.
        ASSERT_EQ(v.substr(v.size() - 3), "\u2026");
        lengths.push_back(text::graphemeCount(v) - 1);
    }
    // The ellipsis of the previous cut counts when halving: 501 gives 250, 251 gives 125, 126
    // gives 63, and 64 would give 32 but is raised to the floor of 40. Another cut would produce
    // the same text again, so shorten returns false and the loop ends.
    EXPECT_EQ(lengths, (std::vector<std::size_t>{500, 250, 125, 63, 40}));
    EXPECT_EQ(vars["v"], repeatChar('x', 40) + "\u2026");

    // A value exactly at the floor, an empty value and a missing variable all report that nothing
    // was cut.
    PromptVariables small{{"a", repeatChar('y', 40)}, {"b", ""}};
    EXPECT_FALSE(prompt::shorten(small, "a", 40));
    EXPECT_FALSE(prompt::shorten(small, "b", 40));
    EXPECT_FALSE(prompt::shorten(small, "missing", 40));
    EXPECT_EQ(small["a"], repeatChar('y', 40));

    // 41 characters: cut to the floor once.
    PromptVariables edge{{"a", repeatChar('z', 41)}};
    EXPECT_TRUE(prompt::shorten(edge, "a", 40));
    EXPECT_EQ(edge["a"], repeatChar('z', 40) + "\u2026");
    EXPECT_FALSE(prompt::shorten(edge, "a", 40));
}

TEST(TemplateLanguage, ShortenCutsWholeCharacters) {
    // 50 flags of two scalars each: the cut never splits one.
    std::string flags;
    for (int i = 0; i < 50; ++i) flags += "\U0001F1EB\U0001F1F7";
    PromptVariables vars{{"v", flags}};
    EXPECT_TRUE(prompt::shorten(vars, "v", 20));
    // Half of the 50 flags, 25, plus the ellipsis.
    EXPECT_EQ(text::graphemeCount(vars["v"]), 26u);
    EXPECT_TRUE(text::isValidUtf8(vars["v"]));
}

TEST(FitToBudget, FittingPromptIsRenderedUnchanged) {
    auto t = templateWith("T: {{a}}", 10);
    PromptVariables vars{{"a", repeatChar('a', 20)}};
    // System 4 chars = 1 token, user 23 chars = 5 tokens.
    EXPECT_EQ(prompt::fitToBudget(t, "sys!", vars, {"a"}, {}), "T: " + repeatChar('a', 20));
    // The total of 6 tokens is within 10, so the variables must come back untouched.
    EXPECT_EQ(vars["a"], repeatChar('a', 20));
}

TEST(FitToBudget, ShortensReducibleValuesInOrderThenCutsLists) {
    // The first reducible value reaches its floor before the second is touched; lists go last.
    auto t = templateWith("{{first}}|{{second}}|{{list}}", 35);
    std::vector<std::string> items;
    for (int i = 0; i < 30; ++i) items.push_back("item" + std::to_string(i));
    // At the start the prompt has 1061 characters, about 265 tokens. With the first value at its
    // floor it still has 702, about 175 tokens, so the second one has to shrink as well.
    PromptVariables vars{{"first", repeatChar('f', 400)},
                         {"second", repeatChar('s', 400)},
                         {"list", prompt::renderList(items)}};
    // The list's items are passed next to its rendered text so that it can be rendered again from
    // the first few.
    std::string out = prompt::fitToBudget(t, "", vars, {"first", "second"}, {{"list", items}});
    EXPECT_EQ(vars["first"], repeatChar('f', 40) + "\u2026");
    EXPECT_EQ(vars["second"], repeatChar('s', 40) + "\u2026");
    // 84 characters of values and separators: ten items (163 characters, 40 tokens) are too many,
    // five (123 characters, 30 tokens) fit.
    std::vector<std::string> five(items.begin(), items.begin() + 5);
    EXPECT_EQ(vars["list"], prompt::renderList(five));
    EXPECT_EQ(out, vars["first"] + "|" + vars["second"] + "|" + vars["list"]);
    // The added 1 is the empty system prompt, which the estimate counts as one token.
    EXPECT_LE(prompt::estimateTokens(out) + 1, 35);
}

TEST(FitToBudget, ListsAreCutToTenFiveAndNoneBeforeFailing) {
    std::vector<std::string> items;
    for (int i = 0; i < 12; ++i) items.push_back(repeatChar('x', 40));
    // A budget no rendering can meet: every step is taken, then contextTooLarge.
    auto t = templateWith(repeatChar('p', 400) + "{{list}}", 50);
    PromptVariables vars{{"list", prompt::renderList(items)}};
    EXPECT_EQ(kindOf([&] {
                  prompt::fitToBudget(t, "", vars, {}, {{"list", items}});
              }),
              GenerationError::Kind::contextTooLarge);
    // The cuts remain in the variables even though the call threw.
    EXPECT_EQ(vars["list"], "");

    // Lists stop at the step that makes the prompt fit.
    auto fits = templateWith(repeatChar('p', 100) + "{{list}}", 100);
    PromptVariables vars2{{"list", prompt::renderList(items)}};
    std::string out = prompt::fitToBudget(fits, "", vars2, {}, {{"list", items}});
    std::vector<std::string> five(items.begin(), items.begin() + 5);
    EXPECT_EQ(vars2["list"], prompt::renderList(five));
    EXPECT_EQ(out, repeatChar('p', 100) + prompt::renderList(five));
}

// A step that finds no list longer than its cap ends the attempt. The list of seven is not tried
// at five, because the step to ten already had nothing to cut, and c is at its floor from the
// start.
TEST(FitToBudget, FailsWhenNoListIsLongerThanTheNextCap) {
    auto t = templateWith(repeatChar('p', 400) + "{{a}}{{b}}{{c}}", 20);
    std::vector<std::string> seven(7, "x"), three(3, "y");
    PromptVariables vars{
        {"a", prompt::renderList(seven)}, {"b", prompt::renderList(three)}, {"c", repeatChar('c', 40)}};
    EXPECT_EQ(kindOf([&] {
                  prompt::fitToBudget(t, "", vars, {"c"}, {{"a", seven}, {"b", three}});
              }),
              GenerationError::Kind::contextTooLarge);
    // Nothing was cut: the first step (to 10) had nothing to cut.
    EXPECT_EQ(vars["a"], prompt::renderList(seven));
    EXPECT_EQ(vars["c"], repeatChar('c', 40));

    // No list variables at all.
    PromptVariables none;
    EXPECT_EQ(kindOf([&] { prompt::fitToBudget(t, "", none, {}, {}); }),
              GenerationError::Kind::contextTooLarge);
}

TEST(FitToBudget, SystemPromptCountsAgainstTheBudget) {
    auto t = templateWith("{{a}}", 20);
    // A system prompt of 24 characters (6 tokens) leaves 14 tokens: 61 characters are one too many,
    // the floor's 41 fit.
    PromptVariables vars{{"a", repeatChar('a', 120)}};
    // The first try needs 30 + 6 tokens, the halved value 15 + 6 = 21, still over 20, and the
    // value at its floor 10 + 6 = 16.
    EXPECT_EQ(prompt::fitToBudget(t, repeatChar('s', 24), vars, {"a"}, {}), repeatChar('a', 40) + "\u2026");
    // One of 48 characters (12 tokens) leaves too little even for the floor.
    PromptVariables v{{"a", repeatChar('a', 120)}};
    // Here the floor needs 10 + 12 = 22 tokens, and there is no list left to cut.
    EXPECT_EQ(kindOf([&] { prompt::fitToBudget(t, repeatChar('s', 48), v, {"a"}, {}); }),
              GenerationError::Kind::contextTooLarge);
}

TEST(TemplateLanguage, CountsAndCutsMixedTextByUserPerceivedCharacters) {
    // ASCII next to combining marks, CR LF, flags, emoji with joiners and a prepended mark.
    const std::string mixed =
        "ab\r\ncd e\u0301f \U0001F1EB\U0001F1F7x\U0001F469\u200D\U0001F4BBy\r\r\nz\u0600a" +
        std::string(30, 'q') + "\u00e9\u0301\u0302";
    const std::size_t total = text::graphemeCount(mixed);
    EXPECT_EQ(prompt::estimateTokens(mixed), std::max<std::int64_t>(static_cast<std::int64_t>(total) / 4, 1));
    // The range stops before the full length, so each floor leaves something to cut. Floors up to
    // half the length give the same result, larger ones decide the cut themselves.
    for (std::size_t floor = 1; floor + 1 < total; ++floor) {
        // shorten changes the variables, so each floor starts from the full text again.
        PromptVariables vars{{"v", mixed}};
        ASSERT_TRUE(prompt::shorten(vars, "v", floor));
        std::size_t keep = std::max(total / 2, floor);
        EXPECT_EQ(vars["v"], text::graphemePrefix(mixed, keep) + "\u2026") << floor;
    }
}
