// The instruction head of system prompts: voice, response style, chat length, language, audience,
// persona and formatting; the depth instruction and the concept-icon clause.

#include <string>

#include "domain/prompts/persona_catalog.h"
#include "domain/prompts/prompt_builder.h"
#include "shared/text.h"

namespace kelvra {
namespace {

// withResponseStyle adds this in chat mode only, directly after the style text. The wording says
// "above", so it must stay below the style, whose own length (800+ words in the thorough style) it
// overrides.
constexpr std::string_view kChatLength =
    "IMPORTANT \u2014 CHAT LENGTH: this is a conversation, not a document. The response style above shapes "
    "your "
    "tone, NOT your length. Reply in at most ~120 words (2\u20134 sentences, optionally one short bullet "
    "list). ONLY "
    "if the user explicitly asks for more detail, reply in at most ~350 words \u2014 never more than that. "
    "Always end "
    "with a complete sentence.";

// Goes into the head in all modes, with kFormattingSteps after it and before the template's own
// instruction. Both texts state their own condition, so no code has to decide whether a topic
// calls for headings or steps.
constexpr std::string_view kFormattingSkim =
    "When the answer is more than a quick definition, organize it for skimming: short headings, bullet "
    "points, and "
    "**bold** key terms. Skip for one-liners.";

constexpr std::string_view kFormattingSteps =
    "For procedural or how-to topics, give numbered steps with the goal first; otherwise explain normally.";

// The result completes the sentence "Tailor the explanation to the audience: ", and the caller
// adds the full stop, so a new phrase must not end in one. An empty result means that the sentence
// is left out.
std::string_view agePhrase(AudienceAge age) {
    switch (age) {
        case AudienceAge::kids:
            return "explained for children under 13, simple words, short sentences, fun analogies";
        case AudienceAge::teens:
            return "explained for teenagers 13\u201317, relatable examples, moderate depth";
        case AudienceAge::youngAdults:
            return "explained for young adults 18\u201325, practical real-world examples";
        case AudienceAge::adults:
            return "explained for adults, professional tone, real-world context";
        case AudienceAge::allAges:
            return {};
    }
    // Reached only by a value that matches none of the cases. The switch has no default, which
    // lets a compiler warn when a new enumerator is not handled.
    return {};
}

// withResponseStyle gives this phrase a paragraph of its own and adds the full stop. As with the
// age, empty means no paragraph.
std::string_view genderPhrase(AudienceGender gender) {
    switch (gender) {
        case AudienceGender::male:
            return "with examples and analogies relevant to a male audience";
        case AudienceGender::female:
            return "with examples and analogies relevant to a female audience";
        case AudienceGender::neutral:
            return {};
    }
    return {};
}

// Ends the sentence that depthLengthInstruction builds, after "EXACTLY this length: ", so each
// text starts with the word range.
std::string_view lengthText(ExpansionLevel level) {
    switch (level) {
        case ExpansionLevel::beginner:
            return "80\u2013120 words (2 short paragraphs). Short, clear, friendly; one everyday analogy "
                   "when it "
                   "helps. Do NOT write more.";
        case ExpansionLevel::intermediate:
            return "250\u2013350 words (4\u20135 paragraphs). Add mechanisms, context, and one concrete "
                   "example.";
        // This text names its ratio to the beginner text: 5 times 120 words is 600, inside 550 to
        // 700. Changing either range means checking the other.
        case ExpansionLevel::advanced:
            return "550\u2013700 words (7\u20139 substantial paragraphs) \u2014 roughly 5\u00d7 the Beginner "
                   "length, a "
                   "comprehensive expert treatment: mechanisms, formal terminology defined on first use, "
                   "worked "
                   "examples, edge cases, practical implications.";
    }
    return {};
}

}  // namespace

// The default voice, used only when the board yields no persona fragment; a persona sets the voice
// instead, and two voices would compete.
const std::string_view PromptBuilder::kTeacherLine =
    "Think of yourself as the user's personal teacher: your goal is to help them truly understand. Be "
    "patient, warm, "
    "and encouraging; address the learner directly; make the explanation click.";

// withResponseStyle does not add this clause, so a builder that wants icons has to put it into the
// system prompt itself.
const std::string_view PromptBuilder::kConceptIconClause =
    "CONCEPT ICONS: For EACH concept you output \u2014 the root and every child \u2014 include an \"icon\" "
    "field whose "
    "value is the exact name of ONE relevant Apple SF Symbol (e.g. \"leaf\", \"cpu\", \"network\", "
    "\"brain\", "
    "\"book.closed\", \"globe\", \"bolt.fill\", \"graduationcap\", \"gearshape\"). Always include an icon; "
    "pick the "
    "closest general symbol (e.g. \"lightbulb\" for an abstract idea) rather than omitting the field. The "
    "name must "
    "be a real SF Symbol.";

// Several styles carry a length of their own. The chat length and the depth instruction are worded
// to overrule that length while keeping the tone, so they refer back to this text and have to
// follow it.
std::string_view PromptBuilder::responseStyleText(AIResponseStyle style) {
    switch (style) {
        case AIResponseStyle::shortInformative:
            return "IMPORTANT \u2014 RESPONSE STYLE (concise \u2014 professional): write a tight, "
                   "professional expert "
                   "summary \u2014 1\u20132 short paragraphs (~100 words). Information-dense: no fluff, no "
                   "preamble, no "
                   "casual language, no analogies. Get straight to the point like an executive briefing.";
        case AIResponseStyle::longDetailed:
            return "IMPORTANT \u2014 RESPONSE STYLE (thorough): write a comprehensive, in-depth explanation "
                   "\u2014 6 to 8 "
                   "substantial paragraphs (800+ words). Use ## subheadings for each distinct aspect. Cover: "
                   "what it "
                   "is, how it works, why it matters, nuances, edge cases, common misconceptions, and "
                   "practical "
                   "implications. Depth and completeness over brevity.";
        case AIResponseStyle::manyExamples:
            return "IMPORTANT \u2014 RESPONSE STYLE (examples): illustrate every point with concrete "
                   "examples, given as "
                   "a BULLET LIST. For technical or programming topics, include real code snippets and "
                   "function "
                   "signatures in fenced code blocks. Provide at least 3 worked examples or real-world "
                   "analogies.";
        case AIResponseStyle::explainSimply:
            return "IMPORTANT \u2014 RESPONSE STYLE (beginner-friendly \u2014 explain like I'm 5): explain "
                   "as if to "
                   "someone who has NEVER heard of this. Use tiny everyday words, short sentences, and ONE "
                   "real-life "
                   "analogy (food, sports, toys, everyday objects). Define every term on first use; no "
                   "jargon, no "
                   "acronyms. Keep it SHORT and friendly \u2014 under ~150 words.";
        case AIResponseStyle::deepProfessional:
            return "IMPORTANT \u2014 RESPONSE STYLE (deep + professional): write a rigorous, expert-level "
                   "analysis "
                   "\u2014 formal, authoritative, and technically precise, like a professional whitepaper or "
                   "senior "
                   "expert briefing. Go deep: explain underlying mechanisms, first principles, trade-offs, "
                   "and "
                   "evidence. Use precise domain terminology (define a term only if it might be ambiguous). "
                   "Avoid "
                   "casual phrasing, hand-holding, and unnecessary analogies. Aim for 4\u20136 paragraphs.";
    }
    return {};
}

// The automatic choice is handled first because it has no single language to name; the other
// values put their display name into the sentence twice.
std::string PromptBuilder::languageInstruction(AIResponseLanguage language) {
    if (language == AIResponseLanguage::auto_) {
        return "IMPORTANT \u2014 RESPONSE LANGUAGE: reply in the SAME natural language the user's prompt is "
               "written "
               "in.";
    }
    std::string name(displayName(language));
    return "IMPORTANT \u2014 RESPONSE LANGUAGE: write your ENTIRE response in " + name +
           ", regardless of the language the user's prompt is written in. Use " + name +
           " for every word, including headings, labels, examples, and any code comments. Do not mix "
           "languages.";
}

// Says that it overrides the style's length "above", so it has to come after the response style.
// withResponseStyle does not add it, but puts its systemPrompt argument last, so text that is
// already part of that argument lands below the style.
std::string PromptBuilder::depthLengthInstruction(ExpansionLevel level) {
    return "IMPORTANT \u2014 EXPLANATION DEPTH (" + std::string(levelName(level)) +
           "): this OVERRIDES the response style's length clause above \u2014 the style shapes tone and "
           "formatting "
           "only. Write each concept's explanation at EXACTLY this length: " +
           std::string(lengthText(level));
}

// Builds the head in a fixed order, since some parts refer to earlier ones, and appends the given
// prompt unchanged. The board's configuration can replace the style and add audience and persona;
// the language comes from the global settings alone.
std::string PromptBuilder::withResponseStyle(std::string_view systemPrompt, GenerationMode mode,
                                             const AppSettings& settings,
                                             const std::optional<BoardConfig>& boardConfig) {
    // Worked out before the head is started, because it decides two places: an empty fragment
    // brings in the teacher line, a filled one the persona section further down. The head holds
    // exactly one of the two.
    std::string fragment = PersonaCatalog::fragment(boardConfig);
    // Limits how much of the prompt a persona can take, more tightly for a quiz. A fragment of
    // 1200 characters keeps 1000 in chat and 300 in a quiz. The cut counts grapheme clusters, so
    // it does not split an accented letter or an emoji.
    if (!fragment.empty())
        fragment = text::graphemePrefix(fragment, mode == GenerationMode::quiz ? 300 : 1000);

    // A board overrides the global style only if it has one set; a board with an empty style field
    // falls back to the settings just as no board does.
    AIResponseStyle style = boardConfig && boardConfig->aiResponseStyle ? *boardConfig->aiResponseStyle
                                                                        : settings.aiResponseStyle;

    std::string head;
    if (fragment.empty()) {
        head += kTeacherLine;
        head += "\n\n";
    }
    head += responseStyleText(style);
    if (mode == GenerationMode::chat) {
        head += "\n\n";
        head += kChatLength;
    }
    head += "\n\n";
    head += languageInstruction(settings.aiResponseLanguage);
    if (boardConfig) {
        if (boardConfig->audienceAge) {
            auto phrase = agePhrase(*boardConfig->audienceAge);
            // AudienceAge::allAges is a set value with an empty phrase. Without this check the
            // head would hold the bare sentence "Tailor the explanation to the audience: ." in
            // that case.
            if (!phrase.empty()) {
                head += "\n\nTailor the explanation to the audience: ";
                head += phrase;
                head += ".";
            }
        }
        if (boardConfig->audienceGender) {
            auto phrase = genderPhrase(*boardConfig->audienceGender);
            if (!phrase.empty()) {
                head += "\n\n";
                head += phrase;
                head += ".";
            }
        }
    }
    // Placed under its own heading after the style, language and audience, so that the persona
    // text, which may run to several lines, stays apart from the fixed instructions.
    if (!fragment.empty()) {
        head += "\n\n# PERSONA (Act as)\n";
        head += fragment;
    }
    head += "\n\n";
    head += kFormattingSkim;
    head += "\n\n";
    head += kFormattingSteps;

    head += "\n\n";
    // The template's instruction comes last, after a blank line. The head lengthens the system
    // prompt, so when the result is passed to fitToBudget, a longer persona or style leaves less
    // of the input budget for the user prompt.
    head += systemPrompt;
    return head;
}

}  // namespace kelvra
