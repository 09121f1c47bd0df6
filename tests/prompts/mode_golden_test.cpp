// One filled example per mode with the bundled templates, kept as golden files: they are what the
// model receives, and are read by eye when a template changes.

#include <gtest/gtest.h>

#include "data/services/prompts/bundled_prompt_resources.h"
#include "domain/prompts/prompt_builder.h"
#include "prompt_test_support.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

// Every test calls this for a fresh builder, fills one input struct, and hands the built request
// through describeRequest to expectGolden together with the path of that mode's golden file. The
// settings come from a lambda with a fixed response style and language, so the text doesn't depend
// on stored user settings. The remaining AppSettings fields keep their defaults, so a changed
// default that reaches a prompt also changes the goldens.
PromptBuilder bundledBuilder() {
    return PromptBuilder(PromptBuilder::loadTemplates(BundledPromptResources::shared()), [] {
        AppSettings s;
        s.aiResponseStyle = AIResponseStyle::longDetailed;
        s.aiResponseLanguage = AIResponseLanguage::english;
        return s;
    });
}

// Sets only role and content; whatever else ChatMessage holds stays as its default construction
// leaves it.
ChatMessage turn(ChatRole role, std::string content) {
    ChatMessage m;
    m.role = role;
    m.content = std::move(content);
    return m;
}

}  // namespace

TEST(ModeGolden, Root) {
    // The spaces around the question are part of the input, so the golden records how the builder
    // treats untrimmed text.
    auto r = bundledBuilder().buildRoot(
        {"  How do vaccines train the immune system?  ", ExpansionLevel::intermediate}, "gpt-4o-mini", true,
        std::nullopt);
    expectGolden("modes/root-v1.txt", describeRequest(r));
}

TEST(ModeGolden, Expansion) {
    ExpansionPromptInput in;
    in.nodeTitle = "Adaptive Immunity";
    in.parentTitle = "Immune System";
    // Adjacent literals are joined with nothing between them, so the trailing space in each piece
    // matters: "innate " and "immunity, which " give "innate immunity, which ". Dropping one would
    // fuse two words in the prompt.
    in.parentContent =
        "The immune system is the body's defence network against pathogens. It has two arms: innate "
        "immunity, which "
        "responds within minutes in the same way to every threat, and adaptive immunity, which learns to "
        "recognise "
        "specific invaders and remembers them for years.";
    in.rootTopic = "How do vaccines train the immune system?";
    // The path runs from the root topic down to the node itself and repeats rootTopic, parentTitle
    // and nodeTitle by hand, so change them together. Counting the root as 0, its third entry sits
    // at 2, which agrees with depth below.
    in.ancestorPath = "How do vaccines train the immune system? > Immune System > Adaptive Immunity";
    in.siblingTitles = {"Innate Immunity", "Inflammation"};
    in.existingChildTitles = {"B Cells"};
    in.depth = 2;
    in.expansionLevel = ExpansionLevel::beginner;
    in.groundingPassages = {{"Memory B cells persist for decades after an infection or vaccination.", 0.82}};
    BoardConfig board;
    board.personaId = "scientist";
    board.audienceAge = AudienceAge::teens;
    // This is the one test that passes a filled BoardConfig; Root and Quote pass std::nullopt in
    // that position.
    auto r = bundledBuilder().buildExpansion(in, "gpt-4o-mini", false, board);
    expectGolden("modes/expand-v1.txt", describeRequest(r));
}

TEST(ModeGolden, Quote) {
    QuotePromptInput in;
    // Must stay a verbatim span of sourceNodeExplanation, where the same words run across three
    // joined literals.
    in.quotedText = "memory cells remain in the body for years";
    in.sourceNodeTitle = "Adaptive Immunity";
    in.sourceNodeExplanation =
        "Adaptive immunity learns to recognise a specific pathogen. After the first encounter, memory cells "
        "remain in "
        "the body for years, so a second infection is fought off quickly.";
    in.parentTitle = "Immune System";
    // Unlike the list in the Expansion test, this one includes the source node's own title.
    in.siblingTitles = {"Innate Immunity", "Adaptive Immunity", "Inflammation"};
    in.expansionLevel = ExpansionLevel::intermediate;
    auto r = bundledBuilder().buildQuote(in, "gpt-4o-mini", true, std::nullopt);
    expectGolden("modes/quote-v1.txt", describeRequest(r));
}

TEST(ModeGolden, Chat) {
    ChatPromptInput in;
    in.nodeTitle = "Memory B Cells";
    in.nodeExplanation =
        "Memory B cells are long-lived white blood cells that remember a pathogen they have met.";
    in.parentTitle = "Adaptive Immunity";
    in.parentExplanation = "Adaptive immunity learns to recognise specific pathogens.";
    in.siblingTitles = {"Plasma Cells", "T Helper Cells"};
    in.childTitles = {"Germinal Centres"};
    // History runs oldest first and stops before the new question, which goes separately in
    // userMessage.
    in.recentMessages = {turn(ChatRole::user, "How long do they live?"),
                         turn(ChatRole::assistant, "Many survive for decades; some for a lifetime.")};
    in.userMessage = "So why do some vaccines need boosters?";
    auto r = bundledBuilder().buildChat(in, "gpt-4o-mini");
    expectGolden("modes/chat-v1.txt", describeRequest(r));
}

TEST(ModeGolden, Quiz) {
    QuizPromptInput in;
    in.nodeTitle = "Memory B Cells";
    in.nodeExplanation =
        "Memory B cells are long-lived white blood cells formed during a first infection or vaccination. "
        "When the "
        "same pathogen returns, they quickly turn into plasma cells that release large amounts of matching "
        "antibodies, so the second response is faster and stronger.";
    in.parentTitle = "Adaptive Immunity";
    in.rootTopic = "How do vaccines train the immune system?";
    // Set explicitly so the golden doesn't depend on the struct's default count.
    in.count = 5;
    auto r = bundledBuilder().buildQuiz(in, "gpt-4o-mini");
    expectGolden("modes/quiz-v1.txt", describeRequest(r));
}

TEST(ModeGolden, TeachRoot) {
    PromptBuilder::TeachPromptInput in;
    // The file name is embedded in the question as well as set in fileName, so renaming it means
    // editing both.
    in.question =
        "This book is titled \"immunology-basics.pdf\". What is this book about, and what are its main "
        "parts? Ground the answer strictly in the passages.";
    in.fileName = "immunology-basics.pdf";
    // The third values, 3 and 9, match the [p3] and [p9] citations in the parentTrail of the
    // TeachExpansion test.
    in.passages = {{"Part One introduces innate immunity: barriers, phagocytes and inflammation.", 0.71, 3},
                   {"Part Two turns to adaptive immunity, lymphocytes and immunological memory.", 0.66, 9}};
    in.isRoot = true;
    auto r = bundledBuilder().buildTeach(in, "");
    expectGolden("modes/teach-root-v1.txt", describeRequest(r));
}

TEST(ModeGolden, TeachExpansion) {
    PromptBuilder::TeachPromptInput in;
    in.question = "How does immunological memory form?";
    in.fileName = "immunology-basics.pdf";
    in.passages = {
        {"After clonal expansion, a fraction of activated B cells become memory cells.", 0.77, 14}};
    // The escape keeps the source ASCII while putting an em dash in the string. Its bytes follow
    // the compiler's execution character set, so a different charset would produce different text
    // from the golden.
    in.parentTrail = {
        "Immunology Basics \u2014 This book introduces the two arms of the immune system [p3] [p9]."};
    // Paired with a filled parentTrail, whereas TeachRoot sets isRoot to true and leaves the trail
    // untouched; together they cover both values through the same buildTeach.
    in.isRoot = false;
    auto r = bundledBuilder().buildTeach(in, "");
    expectGolden("modes/teach-expand-v1.txt", describeRequest(r));
}
