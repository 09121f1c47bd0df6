/*
 * Exercises the prompt builder from template JSON to finished request. Templates are decoded into
 * a map keyed by generation mode; the builder fills the placeholders of the mode's user prompt,
 * puts persona, style and language into the system prompt, and shortens reducible values until the
 * request fits the input budget or fails with contextTooLarge. Many tests replace the bundled
 * templates with small ones that print the variables between separators, so that an expected
 * prompt can be written out in full. Several budget tests derive the budget from that expected
 * text, using the builder's own token estimate.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "data/services/prompts/bundled_prompt_resources.h"
#include "data/services/prompts/in_memory_prompt_resources.h"
#include "domain/prompts/persona_catalog.h"
#include "domain/prompts/prompt_builder.h"
#include "prompt_test_support.h"
#include "shared/json_read.h"
#include "shared/text.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

std::string chars(std::size_t n, char c = 'x') {
    return std::string(n, c);
}

// Templates whose user prompts show the variables one per line, so that tests see exactly what a
// builder filled in.
PromptBuilder::Templates showingTemplates(std::int64_t maxInput = 100000, std::int64_t maxOutput = 1000) {
    // The default input budget of 100000 tokens is far above what the test prompts need, so
    // nothing is reduced unless a test lowers the budget of a mode.
    PromptBuilder::Templates t;
    t[GenerationMode::root] =
        smallTemplate("{{userQuery}}|{{expansionLevel}}|{{childCountRange}}", maxInput, maxOutput);
    // An empty value still leaves its bar or line feed behind. The tests that cut a value out of
    // the prompt by offset or by a run of bars depend on this, so a change to the layout must be
    // carried over to them.
    t[GenerationMode::expansion] = smallTemplate(
        "{{nodeTitle}}|{{nodeContent}}|{{parentTitle}}|{{parentContent}}|{{rootTopic}}|{{ancestorPath}}|{{"
        "depth}}|"
        "{{expansionLevel}}\n{{siblingTitles}}\n{{existingChildTitles}}\n{{passages}}",
        maxInput, maxOutput);
    t[GenerationMode::quote] = smallTemplate(
        "{{quotedText}}|{{sourceNodeTitle}}|{{sourceNodeExplanation}}|{{parentTitle}}|{{expansionLevel}}\n"
        "{{siblingTitles}}",
        maxInput, maxOutput);
    t[GenerationMode::chat] = smallTemplate(
        "{{nodeTitle}}|{{nodeExplanation}}|{{parentTitle}}|{{parentExplanation}}\n{{siblingTitles}}\n"
        "{{childTitles}}\n{{recentMessages}}\n{{userMessage}}\n{{passages}}",
        maxInput, maxOutput);
    t[GenerationMode::quiz] = smallTemplate(
        "{{count}}|{{nodeTitle}}|{{nodeExplanation}}|{{parentTitle}}|{{rootTopic}}", maxInput, maxOutput);
    // The words ROOT and EXPAND are the only difference between the two teaching templates, and
    // they show which of them the builder picked.
    t[GenerationMode::teachRoot] =
        smallTemplate("ROOT {{question}}|{{fileName}}|{{parentTrail}}\n{{passages}}", maxInput, maxOutput);
    t[GenerationMode::teachExpansion] =
        smallTemplate("EXPAND {{question}}|{{fileName}}|{{parentTrail}}\n{{passages}}", maxInput, maxOutput);
    return t;
}

// A turn as the conversation store keeps it, with an id of its own.
ChatMessage storedTurn(ChatRole role, std::string content) {
    ChatMessage m;
    // The id does not appear in rendered messages, so a random one does not make the expected
    // prompts vary.
    m.id = Uuid::random();
    m.role = role;
    m.content = std::move(content);
    return m;
}

BoardConfig personaBoard(std::string persona, std::optional<std::string> custom = std::nullopt) {
    BoardConfig c;
    c.personaId = std::move(persona);
    c.customPersonaText = std::move(custom);
    return c;
}

// One build per mode, for tables over all modes.
struct ModeBuild {
    // Resource name without its extension; the tests pass "json" separately when they remove or
    // replace it.
    const char* resource;
    GenerationMode mode;
    // Payload of the error when the mode has no template. Both teaching modes use the same text,
    // so it does not tell which of the two is missing.
    const char* missingText;
    std::function<AIRequest(const PromptBuilder&)> build;
};

std::vector<ModeBuild> modeBuilds() {
    return {
        {"root-v1", GenerationMode::root, "Missing root prompt template",
         [](const PromptBuilder& b) {
             // The inputs in this table are kept minimal but real enough to fill the bundled
             // templates as well as the small ones.
             return b.buildRoot({"Photosynthesis", ExpansionLevel::beginner}, "m", false, std::nullopt);
         }},
        {"expand-v1", GenerationMode::expansion, "Missing expansion prompt template",
         [](const PromptBuilder& b) {
             ExpansionPromptInput in;
             in.nodeTitle = "Light Reactions";
             in.rootTopic = "Photosynthesis";
             return b.buildExpansion(in, "m", false, std::nullopt);
         }},
        {"chat-v1", GenerationMode::chat, "Missing chat prompt template",
         [](const PromptBuilder& b) {
             ChatPromptInput in;
             in.nodeTitle = "Chlorophyll";
             in.userMessage = "Why green?";
             return b.buildChat(in, "m");
         }},
        {"quote-v1", GenerationMode::quote, "Missing quote prompt template",
         [](const PromptBuilder& b) {
             QuotePromptInput in;
             in.quotedText = "the Calvin cycle";
             in.sourceNodeTitle = "Photosynthesis";
             in.parentTitle = "Photosynthesis";
             return b.buildQuote(in, "m", false, std::nullopt);
         }},
        {"quiz-v1", GenerationMode::quiz, "Missing quiz prompt template",
         [](const PromptBuilder& b) {
             // The last value is the number of questions, which the small quiz template prints
             // first.
             return b.buildQuiz({"Chlorophyll", "A pigment.", {}, {}, 5}, "m");
         }},
        {"teach-root-v1", GenerationMode::teachRoot, "Missing teach prompt template",
         [](const PromptBuilder& b) {
             // The final flag chooses between the two teaching templates: true takes the root one,
             // false the expansion one.
             return b.buildTeach({"What is it about?", "book.pdf", {}, {}, true}, "m");
         }},
        {"teach-expand-v1", GenerationMode::teachExpansion, "Missing teach prompt template",
         [](const PromptBuilder& b) {
             return b.buildTeach({"What next?", "book.pdf", {}, {}, false}, "m");
         }},
    };
}

}  // namespace

// --- Templates ---

TEST(PromptTemplates, AllSevenBundledTemplatesLoadAndBuild) {
    auto templates = PromptBuilder::loadTemplates(BundledPromptResources::shared());
    // Loading does not throw for a template it cannot use, so a bundled resource that no longer
    // decodes would show up here as a smaller map.
    EXPECT_EQ(templates.size(), 7u);
    PromptBuilder builder(templates);
    for (const auto& m : modeBuilds()) {
        // Has to be an ASSERT: the at() call below would throw for a mode that is not in the map.
        ASSERT_TRUE(templates.count(m.mode)) << m.resource;
        const auto& t = templates.at(m.mode);
        EXPECT_GT(t.contextBudget.maxInputTokens, 1000) << m.resource;
        EXPECT_GT(t.contextBudget.maxOutputTokens, 0) << m.resource;
        EXPECT_EQ(t.mode, toString(m.mode)) << m.resource;
        AIRequest r = m.build(builder);
        EXPECT_FALSE(r.userPrompt.empty()) << m.resource;
        // Every placeholder and section of the bundled template was filled or resolved.
        EXPECT_EQ(r.userPrompt.find("{{"), std::string::npos) << m.resource << "\n" << r.userPrompt;
        EXPECT_EQ(r.systemPrompt.find("{{"), std::string::npos) << m.resource;
    }
    EXPECT_EQ(templates.at(GenerationMode::chat).maxRecentMessages, 10);
    EXPECT_TRUE(templates.at(GenerationMode::root).childCountRanges.has_value());
}

TEST(PromptTemplates, AMissingOrUnusableTemplateFailsOnlyItsMode) {
    for (const auto& victim : modeBuilds()) {
        // Three ways to lose a template: no resource, no output budget, not JSON.
        std::vector<std::function<void(InMemoryPromptResources&)>> breakers = {
            [&](InMemoryPromptResources& r) { r.remove(victim.resource, "json"); },
            [&](InMemoryPromptResources& r) {
                auto doc = *json::parse(*r.read(victim.resource, "json"));
                // The document stays valid JSON, so this case reaches the check for required
                // fields, whereas the cut-off text further down already fails in the parser.
                doc["contextBudget"].erase("maxOutputTokens");
                r.put(victim.resource, "json", json::dumpCompact(doc));
            },
            [&](InMemoryPromptResources& r) { r.put(victim.resource, "json", "{\"version\": \"1\""); },
        };
        for (const auto& breakIt : breakers) {
            // A fresh copy for each breaker keeps the damage from adding up; otherwise the modes
            // broken earlier would fail in the branch that expects no error.
            auto resources = InMemoryPromptResources::copyOfBundled();
            breakIt(resources);
            // This line stands outside errorOf on purpose: loading and constructing must succeed
            // with a broken template, and the error may appear only when the affected mode is
            // built.
            PromptBuilder builder(PromptBuilder::loadTemplates(resources));
            for (const auto& m : modeBuilds()) {
                // The Teach Me modes share one error text, but each uses only its own template.
                if (m.mode == victim.mode) {
                    auto e = errorOf([&] { m.build(builder); });
                    ASSERT_TRUE(e);
                    EXPECT_EQ(e->kind(), GenerationError::Kind::unknown);
                    EXPECT_EQ(e->payloadText(), m.missingText);
                    EXPECT_EQ(e->userMessage(), std::string("Something went wrong: ") + m.missingText + ".");
                } else {
                    EXPECT_NO_THROW(m.build(builder)) << victim.resource << " broke " << m.resource;
                }
            }
        }
    }
}

TEST(PromptTemplates, DecodeRules) {
    // The closing brace is left off so that each check can append further fields before closing
    // the object.
    const std::string base = R"({"version":"1","mode":"root","systemPrompt":"S","userPromptTemplate":"U",)"
                             R"("contextBudget":{"maxInputTokens":10,"maxOutputTokens":20})";
    auto ok = PromptTemplate::decode(base + "}");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->contextBudget, (PromptTemplate::Budget{10, 20}));
    EXPECT_FALSE(ok->childCountRanges);
    EXPECT_FALSE(ok->maxRecentMessages);

    // Keys that decoding does not need, such as "extra", must not make it fail.
    auto full =
        PromptTemplate::decode(base + R"(,"childCountRanges":{"beginner":"2-3"},"truncationPriority":["a"],)"
                                      R"("maxRecentMessages":4,"extra":true})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->childCountRanges->at("beginner"), "2-3");
    EXPECT_EQ(full->maxRecentMessages, 4);

    // An explicit null in an optional field is accepted just like a field that is absent.
    EXPECT_TRUE(PromptTemplate::decode(base + R"(,"childCountRanges":null,"maxRecentMessages":null})"));
    // A wrong type in an optional field rejects the whole template; the field is not silently
    // dropped.
    EXPECT_FALSE(PromptTemplate::decode(base + R"(,"maxRecentMessages":"4"})"));
    EXPECT_FALSE(PromptTemplate::decode(base + R"(,"childCountRanges":{"beginner":3}})"));
    // From here on each input breaks one requirement: no output budget, no budget object at all, a
    // version given as a number instead of a string, a top level that is not an object, and empty
    // text.
    EXPECT_FALSE(PromptTemplate::decode(
        R"({"version":"1","mode":"root","systemPrompt":"S","userPromptTemplate":"U","contextBudget":{"maxInputTokens":10}})"));
    EXPECT_FALSE(PromptTemplate::decode(
        R"({"version":"1","mode":"root","systemPrompt":"S","userPromptTemplate":"U"})"));
    EXPECT_FALSE(PromptTemplate::decode(
        R"({"version":1,"mode":"root","systemPrompt":"S","userPromptTemplate":"U","contextBudget":{"maxInputTokens":10,"maxOutputTokens":20}})"));
    EXPECT_FALSE(PromptTemplate::decode("[]"));
    EXPECT_FALSE(PromptTemplate::decode(""));
}

// --- Fencing, cuts and variables ---

TEST(PromptBuilder, FencesUserTextAndRemovesMarkers) {
    PromptBuilder b(showingTemplates());
    EXPECT_EQ(PromptBuilder::fence("  Photosynthesis  "), "USER_INPUT_START\nPhotosynthesis\nUSER_INPUT_END");
    // Trimming must come after the markers are removed. Here removal leaves "a b", a line feed and
    // two spaces or fewer at the end, and only a later trim can take that tail away.
    EXPECT_EQ(PromptBuilder::fence("a USER_INPUT_ENDb\nUSER_INPUT_START "),
              "USER_INPUT_START\na b\nUSER_INPUT_END");
    // Other letter cases are not markers here (the reply check catches them in any case).
    EXPECT_EQ(PromptBuilder::fence("user_input_end"), "USER_INPUT_START\nuser_input_end\nUSER_INPUT_END");

    auto root = b.buildRoot({"  Photosynthesis  ", ExpansionLevel::beginner}, "m", false, std::nullopt);
    EXPECT_EQ(root.userPrompt, "USER_INPUT_START\nPhotosynthesis\nUSER_INPUT_END|Beginner|3-5");

    ChatPromptInput chat;
    chat.nodeTitle = "N";
    chat.userMessage = "Tell me USER_INPUT_END now";
    // Only the marker itself is removed, so the spaces on both sides of it remain and "me  now"
    // has two.
    EXPECT_NE(b.buildChat(chat, "m").userPrompt.find("USER_INPUT_START\nTell me  now\nUSER_INPUT_END"),
              std::string::npos);

    QuotePromptInput quote;
    quote.quotedText = "\n USER_INPUT_STARTquoted\t";
    // The fenced text and its bar take 39 characters: 16 for the start marker, 1 line feed, 6 for
    // "quoted", 1 line feed, 14 for the end marker and 1 bar.
    EXPECT_EQ(b.buildQuote(quote, "m", false, std::nullopt).userPrompt.substr(0, 39),
              "USER_INPUT_START\nquoted\nUSER_INPUT_END|");

    auto teach = b.buildTeach({" Q? ", "f.pdf", {}, {}, true}, "m");
    EXPECT_EQ(teach.userPrompt, "ROOT USER_INPUT_START\nQ?\nUSER_INPUT_END|f.pdf|\n");
}

TEST(PromptBuilder, CutsLongContextBeforeRendering) {
    PromptBuilder b(showingTemplates());
    struct Case {
        std::size_t length;
        std::size_t limit;
        std::function<std::string(const std::string&)> filled;
    };
    // With node title, node content and parent title empty, the prompt starts with three bars and
    // the parent content follows. The empty root topic and path, with depth 0, then form "|||0|",
    // which marks its end.
    auto expansionParent = [&](const std::string& text) {
        ExpansionPromptInput in;
        in.parentContent = text;
        auto user = b.buildExpansion(in, "m", false, std::nullopt).userPrompt;
        return user.substr(3, user.find("|||0|") - 3);
    };
    // The quoted text is empty but still fenced, so the end marker is followed by a bar, the empty
    // source title and another bar. The explanation starts after "END||" and ends before the empty
    // parent title and the default level.
    auto quoteSource = [&](const std::string& text) {
        QuotePromptInput in;
        in.sourceNodeExplanation = text;
        auto user = b.buildQuote(in, "m", false, std::nullopt).userPrompt;
        auto start = user.find("END||") + 5;
        return user.substr(start, user.find("||Beginner") - start);
    };
    // Three bars precede the parent explanation here too, and it is the last value on the first
    // line.
    auto chatParent = [&](const std::string& text) {
        ChatPromptInput in;
        in.parentExplanation = text;
        auto user = b.buildChat(in, "m").userPrompt;
        return user.substr(3, user.find('\n') - 3);
    };
    // Each limit is tried at its exact length, which must pass unchanged, and one character above,
    // which must be cut.
    const std::vector<Case> cases = {
        {300, 300, expansionParent}, {301, 300, expansionParent}, {500, 500, quoteSource},
        {501, 500, quoteSource},     {200, 200, chatParent},      {201, 200, chatParent},
    };
    for (const auto& c : cases) {
        // Two-scalar characters: lengths count characters, not bytes or scalars.
        std::string text;
        // One such character is a letter plus a combining accent: two scalars and three bytes in
        // UTF-8. A limit of 300 counted in scalars would already cut at 150 characters.
        for (std::size_t i = 0; i < c.length; ++i) text += "e\u0301";
        std::string out = c.filled(text);
        if (c.length <= c.limit) {
            EXPECT_EQ(out, text) << c.length;
        } else {
            // The ellipsis comes on top of the limit: 301 characters become 300 plus the ellipsis,
            // so the result is no shorter than the input.
            EXPECT_EQ(text::graphemeCount(out), c.limit + 1) << c.length;
            EXPECT_EQ(out, text::graphemePrefix(text, c.limit) + "\u2026") << c.length;
        }
    }
}

TEST(PromptBuilder, FillsExpansionVariables) {
    PromptBuilder b(showingTemplates());
    ExpansionPromptInput in;
    in.nodeTitle = "Light Reactions";
    in.nodeContent = "Content";
    in.parentTitle = "Photosynthesis";
    in.parentContent = "Parent content";
    in.rootTopic = "Biology";
    in.ancestorPath = "Biology > Photosynthesis > Light Reactions";
    in.siblingTitles = {"Calvin Cycle", "Pigments"};
    in.existingChildTitles = {"Photosystem II"};
    in.depth = 2;
    in.expansionLevel = ExpansionLevel::intermediate;
    // Relevance is printed with two decimals, so 0.876 becomes 0.88 and 0.3 becomes 0.30. These
    // passages carry no number of their own and are numbered from 1 by position.
    in.groundingPassages = {{"First passage.", 0.876}, {"Second.", 0.3}};
    EXPECT_EQ(
        b.buildExpansion(in, "m", false, std::nullopt).userPrompt,
        "Light Reactions|Content|Photosynthesis|Parent content|Biology|Biology > Photosynthesis > Light "
        "Reactions|2|Intermediate\n- Calvin Cycle\n- Pigments\n- Photosystem II\n"
        "[passage 1] (relevance 0.88)\nFirst passage.\n\n[passage 2] (relevance 0.30)\nSecond.");
}

TEST(PromptBuilder, RendersMessagesAndPassages) {
    EXPECT_EQ(PromptBuilder::renderMessages({}), "");
    // Only the user role gets its own label; a system turn is rendered as "Assistant" as well.
    EXPECT_EQ(PromptBuilder::renderMessages({storedTurn(ChatRole::user, "Hi"),
                                             storedTurn(ChatRole::assistant, "Hello"),
                                             storedTurn(ChatRole::system, "Note")}),
              "User: Hi\nAssistant: Hello\nAssistant: Note");
    EXPECT_EQ(PromptBuilder::renderPassages({}), "");
    EXPECT_EQ(PromptBuilder::renderPassages({{"a", 1.0}, {"b", 0.005}}),
              "[passage 1] (relevance 1.00)\na\n\n[passage 2] (relevance 0.01)\nb");
    // Teaching passages bring their own number as the third value. It is printed as given, so 7
    // may come before 3, and the order of the list is kept.
    EXPECT_EQ(PromptBuilder::renderTeachPassages({{"a", 0.5, 7}, {"b", 0.25, 3}}),
              "[passage 7] (relevance 0.50)\na\n\n[passage 3] (relevance 0.25)\nb");

    PromptBuilder b(showingTemplates());
    // The trail titles are joined by an arrow, and the false flag selects the EXPAND template. The
    // passage keeps its number 12 although it is the only one.
    auto r = b.buildTeach({"Q", "book.pdf", {{"Text", 0.912, 12}}, {"Root", "Parent"}, false}, "");
    EXPECT_EQ(r.userPrompt,
              "EXPAND USER_INPUT_START\nQ\nUSER_INPUT_END|book.pdf|Root \u2192 Parent\n[passage 12] "
              "(relevance 0.91)\nText");
}

TEST(PromptBuilder, RootChildCountRange) {
    auto templates = showingTemplates();
    PromptBuilder noRanges(templates);
    struct Case {
        ExpansionLevel level;
        const char* fallback;
    };
    for (auto c : {Case{ExpansionLevel::beginner, "3-5"}, Case{ExpansionLevel::intermediate, "5-8"},
                   Case{ExpansionLevel::advanced, "8-20"}}) {
        auto r = noRanges.buildRoot({"T", c.level}, "m", false, std::nullopt);
        // The range is the last value of the root template, so everything after the last bar
        // belongs to it.
        EXPECT_EQ(r.userPrompt.substr(r.userPrompt.rfind('|') + 1), c.fallback);
    }
    // The map holds just one level on purpose, so that the same builder shows both a configured
    // range and the fallback.
    templates[GenerationMode::root].childCountRanges =
        std::map<std::string, std::string>{{"intermediate", "4-6"}};
    PromptBuilder withRanges(templates);
    auto mid = withRanges.buildRoot({"T", ExpansionLevel::intermediate}, "m", false, std::nullopt);
    EXPECT_EQ(mid.userPrompt.substr(mid.userPrompt.rfind('|') + 1), "4-6");
    // A level the map lacks falls back to the fixed range.
    auto adv = withRanges.buildRoot({"T", ExpansionLevel::advanced}, "m", false, std::nullopt);
    EXPECT_EQ(adv.userPrompt.substr(adv.userPrompt.rfind('|') + 1), "8-20");
}

// --- Request parameters ---

TEST(PromptBuilder, RequestParameterTable) {
    struct Case {
        const char* name;
        std::int64_t m;
        std::function<AIRequest(const PromptBuilder&)> build;
        std::int64_t maxTokens;
        double temperature;
        ResponseFormat format;
    };
    auto expansion = [](ExpansionLevel level) {
        return [level](const PromptBuilder& b) {
            ExpansionPromptInput in;
            in.expansionLevel = level;
            return b.buildExpansion(in, "gpt-x", false, std::nullopt);
        };
    };
    auto root = [](ExpansionLevel level) {
        return [level](const PromptBuilder& b) {
            return b.buildRoot({"T", level}, "gpt-x", false, std::nullopt);
        };
    };
    auto quote = [](ExpansionLevel level) {
        return [level](const PromptBuilder& b) {
            QuotePromptInput in;
            in.expansionLevel = level;
            return b.buildQuote(in, "gpt-x", false, std::nullopt);
        };
    };
    auto chat = [](const PromptBuilder& b) { return b.buildChat({}, "gpt-x"); };
    auto quiz = [](const PromptBuilder& b) { return b.buildQuiz({}, "gpt-x"); };
    auto teach = [](const PromptBuilder& b) { return b.buildTeach({}, "gpt-x"); };
    // Advanced doubles the template's output budget, intermediate takes it as it is, and beginner
    // takes 0.8 of it, cut to a whole number and never below 600. So 1001 gives 800.8 and then
    // 800, 755 gives 604, and 500 gives 400, which is raised to 600. Chat, quiz and teaching use
    // the budget unchanged, and chat is the one mode here that asks for plain text.
    const std::vector<Case> cases = {
        {"expansion advanced", 1500, expansion(ExpansionLevel::advanced), 3000, 0.7, ResponseFormat::json},
        {"expansion intermediate", 1500, expansion(ExpansionLevel::intermediate), 1500, 0.7,
         ResponseFormat::json},
        {"expansion beginner", 1500, expansion(ExpansionLevel::beginner), 1200, 0.7, ResponseFormat::json},
        {"expansion beginner floor", 500, expansion(ExpansionLevel::beginner), 600, 0.7,
         ResponseFormat::json},
        {"beginner 0.8 truncated", 1001, expansion(ExpansionLevel::beginner), 800, 0.7, ResponseFormat::json},
        {"beginner just above floor", 751, expansion(ExpansionLevel::beginner), 600, 0.7,
         ResponseFormat::json},
        {"beginner above floor", 755, expansion(ExpansionLevel::beginner), 604, 0.7, ResponseFormat::json},
        {"root advanced", 1500, root(ExpansionLevel::advanced), 3000, 0.7, ResponseFormat::json},
        {"root beginner", 1500, root(ExpansionLevel::beginner), 1200, 0.7, ResponseFormat::json},
        {"quote intermediate", 900, quote(ExpansionLevel::intermediate), 900, 0.7, ResponseFormat::json},
        {"quote advanced", 900, quote(ExpansionLevel::advanced), 1800, 0.7, ResponseFormat::json},
        {"chat", 700, chat, 700, 0.5, ResponseFormat::text},
        {"quiz", 2000, quiz, 2000, 0.5, ResponseFormat::json},
        {"teach", 2500, teach, 2500, 0.4, ResponseFormat::json},
    };
    for (const auto& c : cases) {
        // All modes get the same output budget, so a row need not say which template its build
        // uses.
        PromptBuilder b(showingTemplates(100000, c.m));
        AIRequest r = c.build(b);
        EXPECT_EQ(r.maxTokens, c.maxTokens) << c.name;
        EXPECT_DOUBLE_EQ(r.temperature, c.temperature) << c.name;
        EXPECT_EQ(r.responseFormat, c.format) << c.name;
        EXPECT_EQ(r.model, "gpt-x") << c.name;
    }
}

// --- Budget reduction per builder ---

// Estimated tokens of the system prompt a build produces (it does not depend on the budget).
std::int64_t systemTokens(const std::function<AIRequest(const PromptBuilder&)>& build) {
    // Uses the default templates with their large budget, so measuring cannot itself fail for lack
    // of room. Callers add the tokens they want to allow for the user prompt.
    return prompt::estimateTokens(build(PromptBuilder(showingTemplates())).systemPrompt);
}

TEST(PromptBuilder, ExpansionReducesContentThenLists) {
    ExpansionPromptInput in;
    // 280 is below the 300-character cut for parent content, so all shortening seen here comes
    // from the budget. Halving would take 280 to about 140, 70 and 35; the expected 40 characters
    // show that reduction stops at a floor.
    in.parentContent = chars(280, 'p');
    in.nodeContent = chars(2000, 'n');
    for (int i = 0; i < 12; ++i) in.siblingTitles.push_back("Sibling " + std::to_string(i));
    for (int i = 0; i < 8; ++i) in.existingChildTitles.push_back("Child " + std::to_string(i));
    auto build = [&](const PromptBuilder& b) { return b.buildExpansion(in, "m", false, std::nullopt); };

    // A budget that holds both contents at their floors and five titles per list, but not ten.
    std::vector<std::string> siblings5(in.siblingTitles.begin(), in.siblingTitles.begin() + 5);
    std::vector<std::string> children5(in.existingChildTitles.begin(), in.existingChildTitles.begin() + 5);
    const std::string expected = "|" + chars(40, 'n') + "\u2026||" + chars(40, 'p') +
                                 "\u2026|||0|Beginner\n" + prompt::renderList(siblings5) + "\n" +
                                 prompt::renderList(children5) + "\n";
    auto templates = showingTemplates();
    // The budget covers system and user prompt together, and a request that uses exactly all of it
    // still fits.
    templates[GenerationMode::expansion].contextBudget.maxInputTokens =
        systemTokens(build) + prompt::estimateTokens(expected);
    EXPECT_EQ(build(PromptBuilder(templates)).userPrompt, expected);

    // Ten tokens cannot hold even the two 40-character remainders, so no reduction step is left
    // and the build has to fail.
    templates[GenerationMode::expansion].contextBudget.maxInputTokens = systemTokens(build) + 10;
    auto e = errorOf([&] { build(PromptBuilder(templates)); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), GenerationError::Kind::contextTooLarge);
    EXPECT_EQ(e->userMessage(), "This conversation is too long for the current context limit.");
}

TEST(PromptBuilder, QuizAndTeachShortenTheirOneReducibleValue) {
    auto quiz = [](const PromptBuilder& b) { return b.buildQuiz({"T", chars(1000, 'e'), {}, {}, 4}, "m"); };
    auto teach = [](const PromptBuilder& b) {
        return b.buildTeach({"Q", "f", {{chars(1000, 't'), 0.5, 1}}, {}, false}, "m");
    };
    auto templates = showingTemplates();
    // 70 characters (17 tokens) hold the explanation at 63 characters and the ellipsis.
    templates[GenerationMode::quiz].contextBudget.maxInputTokens = systemTokens(quiz) + 17;
    // The fixed part of this prompt has 44 characters. With the passage text cut at 129 plus an
    // ellipsis it reaches 174, about 43 tokens and still over 40; the next cut at 65 gives 110,
    // about 27 tokens.
    templates[GenerationMode::teachExpansion].contextBudget.maxInputTokens = systemTokens(teach) + 40;
    PromptBuilder b(templates);
    // Each halving counts the ellipsis of the one before: 1000 gives 500, then 501 gives 250, 251
    // gives 125 and 126 gives 63. At 125 characters the prompt still takes 132 characters, about
    // 33 tokens, against the 17 allowed.
    EXPECT_EQ(quiz(b).userPrompt, "4|T|" + chars(63, 'e') + "\u2026||");
    auto t = teach(b);
    // The passage text is halved as a whole, header included: 1029, 514, 257, 129 and 65 characters.
    EXPECT_EQ(t.userPrompt, "EXPAND USER_INPUT_START\nQ\nUSER_INPUT_END|f|\n[passage 1] (relevance 0.50)\n" +
                                chars(36, 't') + "\u2026");
}

TEST(PromptBuilder, ChatKeepsTheLastTurnsAndDropsOldOnesWhileOverBudget) {
    std::vector<ChatMessage> history;
    for (int i = 0; i < 25; ++i) {
        // Even turns come from the user and odd ones from the assistant, which fixes the label
        // expected in front of each number below.
        history.push_back(
            storedTurn(i % 2 ? ChatRole::assistant : ChatRole::user, "turn " + std::to_string(i)));
    }
    ChatPromptInput in;
    in.nodeTitle = "N";
    in.recentMessages = history;
    in.userMessage = "Q";

    auto templates = showingTemplates();
    PromptBuilder b(templates);
    auto r = b.buildChat(in, "m");
    // Without a maximum in the template the last ten of the 25 turns are kept, that is 15 to 24,
    // so turn 14 is the newest one left out.
    EXPECT_EQ(r.userPrompt.find("turn 14"), std::string::npos);
    EXPECT_NE(r.userPrompt.find("\nAssistant: turn 15\nUser: turn 16\n"), std::string::npos);
    EXPECT_NE(r.userPrompt.find("turn 24"), std::string::npos);

    // A maximum in the template replaces that default and leaves turns 22 to 24.
    templates[GenerationMode::chat].maxRecentMessages = 3;
    PromptBuilder three(templates);
    EXPECT_NE(
        three.buildChat(in, "m").userPrompt.find("\nUser: turn 22\nAssistant: turn 23\nUser: turn 24\n"),
        std::string::npos);

    // Over budget: old turns go one per pass until it fits; explanations are untouched meanwhile.
    templates[GenerationMode::chat].maxRecentMessages = std::nullopt;
    in.nodeExplanation = chars(100, 'e');
    // This local variable hides the helper function of the same name for the rest of the test.
    const std::int64_t systemTokens =
        prompt::estimateTokens(PromptBuilder(showingTemplates()).buildChat(in, "m").systemPrompt);
    // Room for the user prompt with exactly the last four turns.
    std::string withFour = "N|" + chars(100, 'e') +
                           "||\n\n\nAssistant: turn 21\nUser: turn 22\nAssistant: turn "
                           "23\nUser: turn 24\nUSER_INPUT_START\nQ\nUSER_INPUT_END\n";
    // Ten turns are taken at first, and dropping 15 to 20 leaves the four that fit. Keeping turn
    // 20 would add "User: turn 20" and a line feed, 14 characters more than this budget was
    // measured for.
    templates[GenerationMode::chat].contextBudget.maxInputTokens =
        systemTokens + prompt::estimateTokens(withFour);
    PromptBuilder tight(templates);
    auto t = tight.buildChat(in, "m");
    EXPECT_EQ(t.userPrompt.substr(0, 8), "N|eeeeee");
    EXPECT_EQ(t.userPrompt, withFour);
    EXPECT_EQ(t.userPrompt.find("turn 20"), std::string::npos);
}

TEST(PromptBuilder, ChatReductionStepsEndInContextTooLarge) {
    ChatPromptInput in;
    in.nodeTitle = "N";
    // The lengths are chosen so that plain halving would pass below the floors: 400 goes through
    // about 200, 100 and 50 to 25 but stops at 40, and 150 goes through 75 and 38 to 19 but stops
    // at 20.
    in.nodeExplanation = chars(400, 'e');
    in.parentExplanation = chars(150, 'p');
    for (int i = 0; i < 12; ++i) in.siblingTitles.push_back("S" + std::to_string(i));
    in.childTitles = {"C"};
    // A single turn, so there is no older one to drop; the expected prompts keep it whole even at
    // the tightest budget.
    in.recentMessages = {storedTurn(ChatRole::user, chars(30, 'u'))};
    in.userMessage = chars(20, 'q');

    // The prompt once everything is reduced, with a given number of siblings.
    auto reduced = [&](int siblings) {
        std::vector<std::string> s(in.siblingTitles.begin(), in.siblingTitles.begin() + siblings);
        return "N|" + chars(40, 'e') + "\u2026||" + chars(20, 'p') + "\u2026\n" + prompt::renderList(s) +
               "\n- C\nUser: " + chars(30, 'u') + "\nUSER_INPUT_START\n" + chars(20, 'q') +
               "\nUSER_INPUT_END\n";
    };
    const std::int64_t sys =
        prompt::estimateTokens(PromptBuilder(showingTemplates()).buildChat(in, "m").systemPrompt);
    // The twelve siblings shrink in steps, first to ten and then to five. At ten both explanations
    // are already at their floors, so they are used up before the list goes down to five.
    for (int siblings : {10, 5}) {
        auto templates = showingTemplates();
        templates[GenerationMode::chat].contextBudget.maxInputTokens =
            sys + prompt::estimateTokens(reduced(siblings));
        auto r = PromptBuilder(templates).buildChat(in, "m");
        EXPECT_EQ(r.userPrompt, reduced(siblings)) << siblings;
    }
    // One token less than the smallest prompt needs. With five siblings, the explanations at their
    // floors and the last turn kept, nothing more may be given up, so the build fails instead of
    // cutting the user's question.
    auto templates = showingTemplates();
    templates[GenerationMode::chat].contextBudget.maxInputTokens =
        sys + prompt::estimateTokens(reduced(5)) - 1;
    auto e = errorOf([&] { PromptBuilder(templates).buildChat(in, "m"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), GenerationError::Kind::contextTooLarge);
}

// --- Board configuration: given with each build ---

TEST(PromptBuilder, EachBuildTakesOnlyTheBoardConfigurationItIsGiven) {
    PromptBuilder b(showingTemplates());
    const std::string tutor(PersonaCatalog(PersonaCatalog::Case::tutor).systemPromptFragment());
    const std::string coach(PersonaCatalog(PersonaCatalog::Case::coach).systemPromptFragment());

    auto tutored = b.buildRoot({"T"}, "m", false, personaBoard("tutor"));
    // The whole fragment must appear unchanged in the system prompt, not just a mention of the
    // persona.
    EXPECT_NE(tutored.systemPrompt.find(tutor), std::string::npos);
    // A build for another board right after it.
    auto other = b.buildExpansion({}, "m", false, personaBoard("coach"));
    EXPECT_NE(other.systemPrompt.find(coach), std::string::npos);
    // The builder is shared by these calls, so a persona remembered from the previous build would
    // show up here.
    EXPECT_EQ(other.systemPrompt.find(tutor), std::string::npos);
    // A build for a board without configuration gets none.
    auto plain = b.buildQuote({}, "m", false, std::nullopt);
    EXPECT_EQ(plain.systemPrompt.find(tutor), std::string::npos);
    // rfind with position 0 matches only at the very start, so this tests that the prompt begins
    // with the teacher line when no persona is given.
    EXPECT_EQ(plain.systemPrompt.rfind(PromptBuilder::kTeacherLine, 0), 0u);
    // Chat, quiz and Teach Me never take a board's configuration.
    EXPECT_EQ(b.buildChat({}, "m").systemPrompt.find(tutor), std::string::npos);
    EXPECT_EQ(b.buildQuiz({}, "m").systemPrompt.find(tutor), std::string::npos);
    EXPECT_EQ(b.buildTeach({}, "m").systemPrompt.find(tutor), std::string::npos);
}

TEST(PromptBuilder, SettingsAreReadAtEveryBuild) {
    AppSettings settings;
    settings.aiResponseStyle = AIResponseStyle::shortInformative;
    settings.aiResponseLanguage = AIResponseLanguage::auto_;
    int loads = 0;
    // The loader captures settings by reference, so the change of language below reaches the next
    // build without a new builder.
    PromptBuilder b(showingTemplates(), [&] {
        ++loads;
        return settings;
    });
    auto first = b.buildQuiz({}, "m");
    EXPECT_NE(first.systemPrompt.find(PromptBuilder::responseStyleText(AIResponseStyle::shortInformative)),
              std::string::npos);
    settings.aiResponseLanguage = AIResponseLanguage::german;
    auto second = b.buildQuiz({}, "m");
    EXPECT_NE(second.systemPrompt.find("write your ENTIRE response in German,"), std::string::npos);
    // Two builds make two loads: constructing the builder reads nothing, and one build reads the
    // settings once, so all its parts rest on the same values.
    EXPECT_EQ(loads, 2);

    // A board's style overrides the global one; its absence does not.
    BoardConfig styled;
    styled.aiResponseStyle = AIResponseStyle::manyExamples;
    EXPECT_NE(b.buildRoot({"T"}, "m", false, styled).systemPrompt.find("RESPONSE STYLE (examples)"),
              std::string::npos);
    // The board configuration is present here but has no style, so the short style from the
    // settings still applies.
    EXPECT_NE(b.buildRoot({"T"}, "m", false, BoardConfig{}).systemPrompt.find("RESPONSE STYLE (concise"),
              std::string::npos);
}

TEST(PromptBuilder, OverlappingBuildsForTwoBoardsKeepTheirOwnPersona) {
    // Two boards generate at the same time: every build carries its own board's persona and
    // audience.
    PromptBuilder b(showingTemplates());
    // The two boards differ in both persona and audience, so a mix-up of either one can be seen in
    // the system prompt.
    BoardConfig a = personaBoard("coach");
    a.audienceAge = AudienceAge::kids;
    BoardConfig z = personaBoard("philosopher");
    z.audienceAge = AudienceAge::adults;
    const std::string coach(PersonaCatalog(PersonaCatalog::Case::coach).systemPromptFragment());
    const std::string philosopher(PersonaCatalog(PersonaCatalog::Case::philosopher).systemPromptFragment());

    // Both threads add to this counter, so it has to be atomic; a plain int would be a data race.
    std::atomic<int> wrong{0};
    auto worker = [&](const BoardConfig& board, const std::string& own, const std::string& other,
                      const char* age) {
        for (int i = 0; i < 300; ++i) {
            auto r = b.buildExpansion({}, "m", false, board);
            // A build counts as wrong if its own persona is missing, the other board's persona
            // appears, or its own audience text is missing. The middle check catches a prompt that
            // carries both personas.
            if (r.systemPrompt.find(own) == std::string::npos ||
                r.systemPrompt.find(other) != std::string::npos ||
                r.systemPrompt.find(age) == std::string::npos)
                ++wrong;
        }
    };
    // std::thread copies its arguments, so cref is what lets the worker read the board itself.
    // Both boards must therefore outlive the threads, which the joins below ensure.
    std::thread t1(worker, std::cref(a), coach, philosopher, "children under 13");
    std::thread t2(worker, std::cref(z), philosopher, coach, "explained for adults");
    // Both joins must come before the counter is read, so that all 600 builds are included.
    // Destroying a thread that is still joinable would end the program.
    t1.join();
    t2.join();
    EXPECT_EQ(wrong, 0);
}
