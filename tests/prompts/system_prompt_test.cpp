/*
 * Pins the text that PromptBuilder produces, first for system prompts and then for the narration
 * and course requests. Most system prompt tests call the static withResponseStyle with a mode,
 * settings and an optional board, and check wording, block order and separators; the concept mode
 * test goes through a builder made from a template map and a settings callback. Literals here show
 * which rule broke, while expectGolden compares whole texts with stored files. A deliberate change
 * of wording may need both the literals and the golden files updated.
 */
#include <gtest/gtest.h>

#include "domain/prompts/persona_catalog.h"
#include "domain/prompts/prompt_builder.h"
#include "prompt_test_support.h"
#include "shared/text.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

// Sets just the two settings these tests vary; the rest keep the defaults of AppSettings.
AppSettings settingsWith(AIResponseStyle style, AIResponseLanguage language) {
    AppSettings s;
    s.aiResponseStyle = style;
    s.aiResponseLanguage = language;
    return s;
}

// Counts matches so that tests can tell a block inserted once from one inserted twice, which a
// plain find cannot.
std::size_t occurrences(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    // The search resumes one byte after the last match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (auto pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1))
        ++n;
    return n;
}

const AppSettings kConcise = settingsWith(AIResponseStyle::shortInformative, AIResponseLanguage::auto_);

}  // namespace

// With no board the teacher line opens the prompt, and the template's own text comes last.
TEST(SystemPrompt, WithoutBoardConfiguration) {
    std::string out = PromptBuilder::withResponseStyle("TEMPLATE PROMPT", GenerationMode::expansion, kConcise,
                                                       std::nullopt);
    // The teacher line, style and language are taken from the builder, so this comparison is about
    // their order and the blank lines between them. A change in the wording of the teacher line or
    // the style shows up in the golden file instead. The two formatting paragraphs are spelled out
    // and are pinned here as well.
    const std::string expected =
        std::string(PromptBuilder::kTeacherLine) + "\n\n" +
        std::string(PromptBuilder::responseStyleText(AIResponseStyle::shortInformative)) + "\n\n" +
        PromptBuilder::languageInstruction(AIResponseLanguage::auto_) + "\n\n" +
        "When the answer is more than a quick definition, organize it for skimming: short headings, bullet "
        "points, "
        "and **bold** key terms. Skip for one-liners.\n\n"
        "For procedural or how-to topics, give numbered steps with the goal first; otherwise explain "
        "normally.\n\n"
        "TEMPLATE PROMPT";
    EXPECT_EQ(out, expected);
    expectGolden("system/no-config.txt", out);
}

TEST(SystemPrompt, PersonaAndAudience) {
    BoardConfig board;
    board.personaId = "tutor";
    board.audienceAge = AudienceAge::kids;
    board.audienceGender = AudienceGender::female;
    std::string out =
        PromptBuilder::withResponseStyle("TEMPLATE PROMPT", GenerationMode::expansion, kConcise, board);
    // No teacher line: the head starts with the style, and the persona follows the audience blocks.
    EXPECT_EQ(out.rfind("IMPORTANT \u2014 RESPONSE STYLE (concise", 0), 0u);
    EXPECT_EQ(out.find(PromptBuilder::kTeacherLine), std::string::npos);
    // The blank lines on both sides are part of the searched text, so a match also proves that the
    // block is a paragraph of its own. The age and gender blocks can share the blank line between
    // them because each search starts afresh.
    auto age = out.find(
        "\n\nTailor the explanation to the audience: explained for children under 13, simple words, "
        "short sentences, fun analogies.\n\n");
    auto gender = out.find("\n\nwith examples and analogies relevant to a female audience.\n\n");
    auto persona = out.find("\n\n# PERSONA (Act as)\nAct as the user's personal tutor.");
    // Presence is asserted before order: a failed find gives npos, the largest value, and would
    // satisfy a less-than check.
    ASSERT_NE(age, std::string::npos);
    ASSERT_NE(gender, std::string::npos);
    ASSERT_NE(persona, std::string::npos);
    EXPECT_LT(age, gender);
    EXPECT_LT(gender, persona);
    expectGolden("system/persona-tutor-kids-female.txt", out);

    // All ages and neutral add nothing; unset values add nothing.
    BoardConfig neutral;
    // The persona is left unset here too, so equality with the prompt without a board also means
    // that the teacher line is kept.
    neutral.audienceAge = AudienceAge::allAges;
    neutral.audienceGender = AudienceGender::neutral;
    EXPECT_EQ(PromptBuilder::withResponseStyle("T", GenerationMode::expansion, kConcise, neutral),
              PromptBuilder::withResponseStyle("T", GenerationMode::expansion, kConcise, std::nullopt));
    BoardConfig ageOnly;
    ageOnly.audienceAge = AudienceAge::teens;
    std::string teens = PromptBuilder::withResponseStyle("T", GenerationMode::root, kConcise, ageOnly);
    EXPECT_EQ(occurrences(teens, "Tailor the explanation"), 1u);
    // The age sentence has "audience:" with a colon; "audience." with a full stop ends the gender
    // sentence, so a count of 0 shows that no gender block was added.
    EXPECT_EQ(occurrences(teens, "audience."), 0u);
}

// The persona limit depends on the mode: quiz keeps 300 characters, expansion keeps this long text
// whole.
TEST(SystemPrompt, LongCustomPersonaIsCutPerMode) {
    std::string custom;
    for (int i = 0; i < 100; ++i) custom += "Voice" + std::to_string(i % 10) + "a ";  // 8 characters each
    // 100 pieces of 8 characters make 800; trimming drops the last space and leaves 799.
    custom = text::trimmed(custom);
    BoardConfig board;
    board.personaId = "custom";
    board.customPersonaText = custom;
    // The fragment still has 799 characters, so the catalog does not shorten it; the cut happens
    // later, in withResponseStyle, which knows the mode.
    const std::string fragment = PersonaCatalog::fragment(board);
    ASSERT_EQ(text::graphemeCount(fragment), 799u);

    std::string quiz = PromptBuilder::withResponseStyle("T", GenerationMode::quiz, kConcise, board);
    std::string expansion = PromptBuilder::withResponseStyle("T", GenerationMode::expansion, kConcise, board);
    // The next block is part of the searched text, so nothing of the persona may remain after
    // character 300. 37 pieces fill 296 characters, so the cut falls inside the 38th word and
    // leaves "Voic".
    EXPECT_NE(quiz.find("# PERSONA (Act as)\n" + text::graphemePrefix(fragment, 300) + "\n\nWhen the answer"),
              std::string::npos);
    EXPECT_NE(expansion.find("# PERSONA (Act as)\n" + fragment + "\n\nWhen the answer"), std::string::npos);
    expectGolden("system/custom-persona-quiz.txt", quiz);

    // A custom persona of fewer than 3 characters leaves the teacher line.
    board.customPersonaText = " ok ";
    // With its spaces the text has four characters, so the minimum of 3 is measured after
    // trimming. rfind with position 0 can match only at the very start.
    EXPECT_EQ(PromptBuilder::withResponseStyle("T", GenerationMode::quiz, kConcise, board)
                  .rfind(PromptBuilder::kTeacherLine, 0),
              0u);
}

TEST(SystemPrompt, ChatLengthBlockOnlyInChat) {
    const std::string marker = "IMPORTANT \u2014 CHAT LENGTH: this is a conversation, not a document.";
    // Going through the enum's cases instead of a written list means a mode added to allCases is
    // checked without touching this test.
    for (auto mode : allCases<GenerationMode>()) {
        std::string out = PromptBuilder::withResponseStyle("T", mode, kConcise, std::nullopt);
        EXPECT_EQ(occurrences(out, marker), mode == GenerationMode::chat ? 1u : 0u) << toString(mode);
    }
    // Uses another style and a fixed language than the loop above, so the order is also checked
    // for settings other than kConcise.
    std::string chat = PromptBuilder::withResponseStyle(
        "CHAT TEMPLATE", GenerationMode::chat,
        settingsWith(AIResponseStyle::longDetailed, AIResponseLanguage::english), std::nullopt);
    // Style, then the chat block, then the language.
    EXPECT_LT(chat.find("RESPONSE STYLE (thorough)"), chat.find(marker));
    EXPECT_LT(chat.find(marker), chat.find("RESPONSE LANGUAGE"));
    expectGolden("system/chat.txt", chat);
}

// The automatic setting asks the model to follow the language of the prompt; a chosen language is
// named and overrides it.
TEST(SystemPrompt, LanguageInstruction) {
    EXPECT_EQ(PromptBuilder::languageInstruction(AIResponseLanguage::auto_),
              "IMPORTANT \u2014 RESPONSE LANGUAGE: reply in the SAME natural language the user's prompt is "
              "written in.");
    EXPECT_EQ(
        PromptBuilder::languageInstruction(AIResponseLanguage::chineseSimplified),
        "IMPORTANT \u2014 RESPONSE LANGUAGE: write your ENTIRE response in Chinese (Simplified), regardless "
        "of "
        "the language the user's prompt is written in. Use Chinese (Simplified) for every word, including "
        "headings, labels, examples, and any code comments. Do not mix languages.");
    std::string out = PromptBuilder::withResponseStyle(
        "T", GenerationMode::root,
        settingsWith(AIResponseStyle::explainSimply, AIResponseLanguage::chineseSimplified), std::nullopt);
    // The instruction itself names the language twice, so 2 means that the whole prompt holds it
    // exactly once.
    EXPECT_EQ(occurrences(out, "Chinese (Simplified)"), 2u);
    expectGolden("system/language-chinese-simplified.txt", out);
}

// Concept modes add two things around the common head: the icon clause joins the template's text
// before the head is put on, and the depth instruction is appended after everything else.
TEST(SystemPrompt, DepthInstructionAndIconClauseOfConceptModes) {
    PromptBuilder::Templates templates;
    // The large input budget keeps the length limits out of this test, and the empty system prompt
    // makes the separators visible.
    templates[GenerationMode::expansion] = smallTemplate("{{nodeTitle}}", 100000, 1000, "");
    PromptBuilder b(templates, [] { return kConcise; });
    ExpansionPromptInput in;
    in.expansionLevel = ExpansionLevel::advanced;
    auto plain = b.buildExpansion(in, "m", false, std::nullopt);
    const std::string depth = PromptBuilder::depthLengthInstruction(ExpansionLevel::advanced);
    // An empty template prompt: head, blank line, the empty prompt, blank line, depth.
    EXPECT_EQ(plain.systemPrompt,
              PromptBuilder::withResponseStyle("", GenerationMode::expansion, kConcise, std::nullopt) +
                  "\n\n" + depth);
    // The clause brings its own leading blank line even when the template prompt is empty, so here
    // four line breaks stand between the head and the clause. The depth text still ends the
    // prompt.
    auto icons = b.buildExpansion(in, "m", true, std::nullopt);
    EXPECT_EQ(icons.systemPrompt,
              PromptBuilder::withResponseStyle("\n\n" + std::string(PromptBuilder::kConceptIconClause),
                                               GenerationMode::expansion, kConcise, std::nullopt) +
                  "\n\n" + depth);
    expectGolden("system/depth-advanced-icons-empty-template.txt", icons.systemPrompt);

    EXPECT_EQ(
        PromptBuilder::depthLengthInstruction(ExpansionLevel::beginner),
        "IMPORTANT \u2014 EXPLANATION DEPTH (Beginner): this OVERRIDES the response style's length clause "
        "above "
        "\u2014 the style shapes tone and formatting only. Write each concept's explanation at EXACTLY this "
        "length: 80\u2013120 words (2 short paragraphs). Short, clear, friendly; one everyday analogy when "
        "it "
        "helps. Do NOT write more.");
    EXPECT_NE(PromptBuilder::depthLengthInstruction(ExpansionLevel::intermediate)
                  .find("(Intermediate): this OVERRIDES"),
              std::string::npos);
}

// --- Fixed prompts ---

TEST(FixedPrompts, NarrationWordAndTokenTargets) {
    struct Case {
        std::int64_t seconds, words, tokens;
    };
    // The word counts fit 2.3 words per second, rounded down, with a minimum of 8: 12 seconds give
    // 27.6 and so 27, while 2 seconds give 4.6 and so 8. The token limit is three times the word
    // count, as in 27 * 3 = 81.
    for (auto c : {Case{2, 8, 24}, Case{10, 23, 69}, Case{12, 27, 81}, Case{0, 8, 24}, Case{60, 138, 414}}) {
        auto r = PromptBuilder::buildNarrationScript("Osmosis", "Water moves.", c.seconds, "tts-model");
        EXPECT_EQ(r.maxTokens, c.tokens) << c.seconds;
        EXPECT_NE(
            r.systemPrompt.find("You MUST write exactly " + std::to_string(c.words) + " words (\u00b12)"),
            std::string::npos);
        EXPECT_NE(r.systemPrompt.find("spoken over a " + std::to_string(c.seconds) + "-second video."),
                  std::string::npos);
        // The system and user prompts both state the target, so the two numbers must stay in step.
        EXPECT_NE(r.userPrompt.find("(~" + std::to_string(c.words) + " words)"), std::string::npos);
        EXPECT_DOUBLE_EQ(r.temperature, 0.6);
        EXPECT_EQ(r.responseFormat, ResponseFormat::text);
        EXPECT_EQ(r.model, "tts-model");
    }
    // The line break inside the source becomes a space, which keeps the source material on one
    // line of the prompt.
    auto r = PromptBuilder::buildNarrationScript("Osmosis", "Water moves\nacross membranes.", 10, "");
    EXPECT_EQ(
        r.userPrompt,
        "Concept: Osmosis\n\nSource material: Water moves across membranes.\n\nWrite a 10-second narration "
        "script (~23 words) that explains what this concept is and why it matters.");
    expectGolden("fixed/narration-10s.txt", describeRequest(r));
}

TEST(FixedPrompts, NarrationSourceIsOneLineOfAtMost800Characters) {
    std::string text;
    // The accented letter takes two bytes, so a line is 20 characters but 21 bytes; a limit
    // counted in bytes would give a different result.
    for (int i = 0; i < 100; ++i) text += std::string(18, 'a') + "\u00e9\n";  // 20 characters each
    ASSERT_EQ(text::graphemeCount(text), 2000u);
    auto r = PromptBuilder::buildNarrationScript("T", text, 10, "");
    // 17 is the length of "Source material: ", so the extracted text begins with the source
    // itself.
    auto start = r.userPrompt.find("Source material: ") + 17;
    auto source = r.userPrompt.substr(start, r.userPrompt.find("\n\nWrite a") - start);
    EXPECT_EQ(source.find('\n'), std::string::npos);
    EXPECT_EQ(text::graphemeCount(source), 800u);
}

TEST(FixedPrompts, CourseTexts) {
    std::vector<std::string> titles;
    // 55 titles exceed the 40 that the overview and category prompts list.
    for (int i = 1; i <= 55; ++i) titles.push_back("T" + std::to_string(i));
    auto overview = PromptBuilder::buildCourseOverview(titles, "", "m");
    // T40 is followed directly by the next paragraph, which makes it the last title listed. An
    // empty audience is replaced by "curious learners".
    EXPECT_NE(overview.userPrompt.find("\n- T40\n\nTarget audience: curious learners\n\n"),
              std::string::npos);
    EXPECT_EQ(overview.userPrompt.find("T41"), std::string::npos);
    EXPECT_EQ(overview.maxTokens, 500);
    EXPECT_DOUBLE_EQ(overview.temperature, 0.6);
    EXPECT_EQ(PromptBuilder::buildCourseOverview({"A", "B"}, "nurses", "m").userPrompt,
              "Concept titles in this course:\n- A\n- B\n\nTarget audience: nurses\n\nWrite a 2\u20133 "
              "paragraph course "
              "overview that makes someone want to take it.");

    // The same limit of 40 applies to the comma-separated form, and an empty category list is
    // written as "(none yet)" so that the line is not left blank.
    auto category = PromptBuilder::buildCourseCategory(titles, {}, "m");
    EXPECT_NE(
        category.userPrompt.find(", T40\nExisting categories: (none yet)\n\nReturn the single best category "
                                 "name."),
        std::string::npos);
    EXPECT_EQ(category.userPrompt.find("T41"), std::string::npos);
    EXPECT_EQ(category.maxTokens, 20);
    EXPECT_DOUBLE_EQ(category.temperature, 0.3);
    EXPECT_EQ(
        PromptBuilder::buildCourseCategory({"A"}, {"Science", "Art"}, "m").userPrompt,
        "Concept titles: A\nExisting categories: Science, Art\n\nReturn the single best category name.");

    // Two titles stay below the title limit, so this covers only the wording, the separator and
    // the request's limits.
    auto tags = PromptBuilder::buildCourseTags({"A", "B"}, "m");
    EXPECT_EQ(tags.userPrompt, "Concept titles: A, B\n\nReturn 3\u20136 comma-separated tags.");
    EXPECT_EQ(tags.maxTokens, 60);
    EXPECT_DOUBLE_EQ(tags.temperature, 0.4);
    for (const auto& r : {overview, category, tags}) {
        EXPECT_EQ(r.responseFormat, ResponseFormat::text);
        EXPECT_EQ(r.model, "m");
    }
}
