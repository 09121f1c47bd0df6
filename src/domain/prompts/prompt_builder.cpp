/*
 * Turns typed inputs for each generation mode into a complete AI request. Templates are decoded
 * once by loadTemplates and handed to the constructor; each build method then looks up its
 * template, reads the current settings, fills the variables and composes the system prompt. The
 * system prompt must come before the user prompt wherever a token budget applies, because both
 * share that budget. Root, expansion and quote go through conceptSystemPrompt and scale the output
 * limit with the level, while chat, quiz and teach pass no board configuration and use the
 * template's own limit. Questions, quotes and messages from the user are fenced between markers.
 */
#include "domain/prompts/prompt_builder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "domain/entities/generation_error.h"
#include "shared/strings.h"
#include "shared/text.h"

namespace kelvra {
namespace {

// fence both strips these markers from user text and adds them around it, and the persona cleaning
// removes the same two words, so a change here has to be made there too.
constexpr std::string_view kStartMarker = "USER_INPUT_START";
constexpr std::string_view kEndMarker = "USER_INPUT_END";
constexpr std::string_view kEllipsis = "\u2026";

struct ResourceRow {
    GenerationMode mode;
    const char* name;
};

// Ties each mode to the resource it is read from. A mode without a row never gets a template from
// loadTemplates, and building for it throws.
constexpr ResourceRow kResources[] = {
    {GenerationMode::root, "root-v1"},
    {GenerationMode::expansion, "expand-v1"},
    {GenerationMode::chat, "chat-v1"},
    {GenerationMode::quote, "quote-v1"},
    {GenerationMode::quiz, "quiz-v1"},
    {GenerationMode::teachRoot, "teach-root-v1"},
    {GenerationMode::teachExpansion, "teach-expand-v1"},
};

// The first `limit` characters and "…" when the text is longer than `limit`.
std::string cut(const std::optional<std::string>& value, std::size_t limit) {
    // No value gives an empty string. With a limit of 300, a text of 300 characters is returned
    // whole, while one of 301 becomes its first 300 plus the ellipsis, so a cut result is one
    // character longer than the limit.
    if (!value) return {};
    if (text::graphemeCount(*value) <= limit) return *value;
    return text::graphemePrefix(*value, limit) + std::string(kEllipsis);
}

std::string twoDecimals(double value) {
    char buf[64];
    // std::to_chars ignores the locale, so the separator is always a dot: 0.876 gives "0.88". A
    // value too long for the 64 bytes, such as 1e100 in fixed notation, takes the error branch.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (res.ec != std::errc()) return "0.00";
    return std::string(buf, res.ptr);
}

std::string passageBlock(std::int64_t number, double score, const std::string& passageText) {
    return "[passage " + std::to_string(number) + "] (relevance " + twoDecimals(score) + ")\n" + passageText;
}

}  // namespace

PromptBuilder::PromptBuilder(Templates templates, SettingsLoader loadSettings)
    : templates_(std::move(templates)), loadSettings_(std::move(loadSettings)) {}

PromptBuilder::Templates PromptBuilder::loadTemplates(const PromptResourceSource& source) {
    Templates out;
    // A resource that cannot be read or decoded is skipped without an error, so one bad template
    // does not disable the other modes. The gap shows only when a request for that mode reaches
    // requireTemplate.
    for (const auto& row : kResources) {
        auto bytes = source.read(row.name, "json");
        if (!bytes) continue;
        auto decoded = PromptTemplate::decode(*bytes);
        if (!decoded) continue;
        out.emplace(row.mode, std::move(*decoded));
    }
    return out;
}

// The reference points into templates_, so it is valid only while the builder lives and that entry
// stays in place.
const PromptTemplate& PromptBuilder::requireTemplate(GenerationMode mode, const char* missingText) const {
    auto it = templates_.find(mode);
    if (it == templates_.end()) throw GenerationError::unknown(missingText);
    return it->second;
}

AppSettings PromptBuilder::settings() const {
    // Called once in each build, so a changed setting applies from the next request on. Without a
    // loader the defaults are used.
    return loadSettings_ ? loadSettings_() : AppSettings::defaults();
}

std::string PromptBuilder::fence(std::string_view userText) {
    std::string s(userText);
    // The markers are removed from the text first, so that the only pair left is the one added
    // here. Trimming follows because a removal can leave white space at the ends: "
    // USER_INPUT_START hi " ends up as "hi" on its own line between the markers. Empty text still
    // gives both markers, with an empty line between them.
    strings::removeAll(s, kStartMarker);
    strings::removeAll(s, kEndMarker);
    std::string out(kStartMarker);
    out += '\n';
    out += text::trimmed(s);
    out += '\n';
    out += kEndMarker;
    return out;
}

std::string PromptBuilder::renderMessages(const std::vector<ChatMessage>& messages) {
    std::string out;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) out += '\n';
        // Any role other than user is labelled Assistant.
        out += messages[i].role == ChatRole::user ? "User" : "Assistant";
        out += ": ";
        out += messages[i].content;
    }
    return out;
}

std::string PromptBuilder::renderPassages(const std::vector<GroundingPassage>& passages) {
    std::string out;
    for (std::size_t i = 0; i < passages.size(); ++i) {
        if (i > 0) out += "\n\n";
        // Passages are numbered by their place in the list, starting at 1, so reordering the list
        // changes the numbers the model sees.
        out += passageBlock(static_cast<std::int64_t>(i + 1), passages[i].score, passages[i].text);
    }
    return out;
}

std::string PromptBuilder::renderTeachPassages(const std::vector<RetrievedPassage>& passages) {
    std::string out;
    for (std::size_t i = 0; i < passages.size(); ++i) {
        if (i > 0) out += "\n\n";
        // Uses the index each passage carries instead of its place in the list, so a number stays
        // with its passage even when the list is a selection or in another order.
        out += passageBlock(passages[i].index, passages[i].score, passages[i].text);
    }
    return out;
}

std::string_view PromptBuilder::levelName(ExpansionLevel level) {
    switch (level) {
        case ExpansionLevel::beginner:
            return "Beginner";
        case ExpansionLevel::intermediate:
            return "Intermediate";
        case ExpansionLevel::advanced:
            return "Advanced";
    }
    // Reached only for a value outside the enum, as the switch covers each level.
    return {};
}

std::int64_t PromptBuilder::concreteMaxTokens(std::int64_t m, ExpansionLevel level) {
    switch (level) {
        case ExpansionLevel::beginner:
            // Beginners get 80 percent of the template's limit, but at least 600 tokens. A limit
            // of 1000 gives 800, 1000 and 2000 for the three levels. A limit of 500 gives 600, 500
            // and 1000, so with small limits the floor puts beginner above intermediate.
            return std::max<std::int64_t>(static_cast<std::int64_t>(0.8 * static_cast<double>(m)), 600);
        case ExpansionLevel::intermediate:
            return m;
        case ExpansionLevel::advanced:
            return 2 * m;
    }
    return m;
}

std::string PromptBuilder::conceptSystemPrompt(const PromptTemplate& t, GenerationMode mode,
                                               bool conceptIconsEnabled, ExpansionLevel level,
                                               const AppSettings& settings,
                                               const std::optional<BoardConfig>& boardConfig) const {
    // Works on a copy, since the template is shared by all later requests. The order is template
    // text, optional icon clause, response style and last the depth instruction.
    std::string base = t.systemPrompt;
    if (conceptIconsEnabled) {
        base += "\n\n";
        base += kConceptIconClause;
    }
    return withResponseStyle(base, mode, settings, boardConfig) + "\n\n" + depthLengthInstruction(level);
}

// --- Root ---

AIRequest PromptBuilder::buildRoot(const RootPromptInput& input, const std::string& model,
                                   bool conceptIconsEnabled,
                                   const std::optional<BoardConfig>& boardConfig) const {
    const PromptTemplate& t = requireTemplate(GenerationMode::root, "Missing root prompt template");
    const AppSettings s = settings();

    std::string range;
    const std::string levelKey(toString(input.expansionLevel));
    // A range from the template wins, looked up by the level's toString name and not by the
    // display name from levelName. The fixed ranges below serve a template that has no ranges at
    // all or none for this level.
    if (t.childCountRanges && t.childCountRanges->count(levelKey)) {
        range = t.childCountRanges->at(levelKey);
    } else {
        switch (input.expansionLevel) {
            case ExpansionLevel::beginner:
                range = "3-5";
                break;
            case ExpansionLevel::intermediate:
                range = "5-8";
                break;
            case ExpansionLevel::advanced:
                range = "8-20";
                break;
        }
    }
    PromptVariables vars{{"userQuery", fence(input.userQuery)},
                         {"expansionLevel", std::string(levelName(input.expansionLevel))},
                         {"childCountRange", range}};

    AIRequest r;
    r.systemPrompt = conceptSystemPrompt(t, GenerationMode::root, conceptIconsEnabled, input.expansionLevel,
                                         s, boardConfig);
    // Rendered directly, without the budget step the other builders have: the query is the only
    // long variable here, and it goes in whole.
    r.userPrompt = prompt::render(t.userPromptTemplate, vars);
    r.maxTokens = concreteMaxTokens(t.contextBudget.maxOutputTokens, input.expansionLevel);
    r.temperature = 0.7;
    r.model = model;
    r.responseFormat = ResponseFormat::json;
    return r;
}

// --- Expansion ---

AIRequest PromptBuilder::buildExpansion(const ExpansionPromptInput& input, const std::string& model,
                                        bool conceptIconsEnabled,
                                        const std::optional<BoardConfig>& boardConfig) const {
    const PromptTemplate& t = requireTemplate(GenerationMode::expansion, "Missing expansion prompt template");
    const AppSettings s = settings();

    // Optional inputs that are absent become empty strings, so each variable the template may use
    // has an entry. The parent's content is background only and is held to 300 characters from the
    // start, whereas the node's own content goes in at full length.
    PromptVariables vars{
        {"nodeTitle", input.nodeTitle},
        {"nodeContent", input.nodeContent.value_or(std::string())},
        {"parentTitle", input.parentTitle.value_or(std::string())},
        {"parentContent", cut(input.parentContent, 300)},
        {"rootTopic", input.rootTopic},
        {"ancestorPath", input.ancestorPath.value_or(std::string())},
        {"siblingTitles", prompt::renderList(input.siblingTitles)},
        {"existingChildTitles", prompt::renderList(input.existingChildTitles)},
        {"depth", std::to_string(input.depth)},
        {"expansionLevel", std::string(levelName(input.expansionLevel))},
        {"passages", renderPassages(input.groundingPassages)},
    };

    AIRequest r;
    r.systemPrompt = conceptSystemPrompt(t, GenerationMode::expansion, conceptIconsEnabled,
                                         input.expansionLevel, s, boardConfig);
    // Needs r.systemPrompt to be set already, as it is passed in to be counted against the budget.
    // The names are the texts offered for shortening, and the two title lists are passed in raw
    // form besides their rendered variables. Passages and the ancestor path are not offered.
    r.userPrompt = prompt::fitToBudget(
        t, r.systemPrompt, vars, {"parentContent", "nodeContent"},
        {{"siblingTitles", input.siblingTitles}, {"existingChildTitles", input.existingChildTitles}});
    r.maxTokens = concreteMaxTokens(t.contextBudget.maxOutputTokens, input.expansionLevel);
    r.temperature = 0.7;
    r.model = model;
    r.responseFormat = ResponseFormat::json;
    return r;
}

// --- Quote ---

AIRequest PromptBuilder::buildQuote(const QuotePromptInput& input, const std::string& model,
                                    bool conceptIconsEnabled,
                                    const std::optional<BoardConfig>& boardConfig) const {
    const PromptTemplate& t = requireTemplate(GenerationMode::quote, "Missing quote prompt template");
    const AppSettings s = settings();

    // The quoted text is fenced because it is the passage the user picked, while the explanation
    // it came from is limited to 500 characters.
    PromptVariables vars{
        {"quotedText", fence(input.quotedText)},
        {"sourceNodeTitle", input.sourceNodeTitle},
        {"sourceNodeExplanation", cut(input.sourceNodeExplanation, 500)},
        {"parentTitle", input.parentTitle},
        {"siblingTitles", prompt::renderList(input.siblingTitles)},
        {"expansionLevel", std::string(levelName(input.expansionLevel))},
    };

    AIRequest r;
    r.systemPrompt = conceptSystemPrompt(t, GenerationMode::quote, conceptIconsEnabled, input.expansionLevel,
                                         s, boardConfig);
    // Only the explanation and the sibling titles are offered for shrinking; the quotation itself
    // is not, since the request is about it.
    r.userPrompt = prompt::fitToBudget(t, r.systemPrompt, vars, {"sourceNodeExplanation"},
                                       {{"siblingTitles", input.siblingTitles}});
    r.maxTokens = concreteMaxTokens(t.contextBudget.maxOutputTokens, input.expansionLevel);
    r.temperature = 0.7;
    r.model = model;
    r.responseFormat = ResponseFormat::json;
    return r;
}

// --- Chat ---

AIRequest PromptBuilder::buildChat(const ChatPromptInput& input, const std::string& model) const {
    const PromptTemplate& t = requireTemplate(GenerationMode::chat, "Missing chat prompt template");
    const AppSettings s = settings();

    // Keeps 10 messages when the template gives no number. A negative number is raised to 0 before
    // the cast; otherwise it would turn into a huge unsigned value and keep the whole history.
    const std::size_t keepCount =
        static_cast<std::size_t>(std::max<std::int64_t>(t.maxRecentMessages.value_or(10), 0));
    // With 14 messages and a limit of 10, the first kept index is 4. The comparison guards the
    // unsigned subtraction, which would wrap around when there are fewer messages than the limit.
    std::size_t first = input.recentMessages.size() > keepCount ? input.recentMessages.size() - keepCount : 0;
    std::vector<ChatMessage> kept(input.recentMessages.begin() + static_cast<long>(first),
                                  input.recentMessages.end());
    // A working copy, because the loop below cuts this list down and the input is const.
    std::vector<std::string> siblings = input.siblingTitles;

    PromptVariables vars{
        {"nodeTitle", input.nodeTitle},
        {"nodeExplanation", input.nodeExplanation},
        {"parentTitle", input.parentTitle.value_or(std::string())},
        {"parentExplanation", cut(input.parentExplanation, 200)},
        {"siblingTitles", prompt::renderList(siblings)},
        {"childTitles", prompt::renderList(input.childTitles)},
        {"recentMessages", renderMessages(kept)},
        {"userMessage", fence(input.userMessage)},
        {"passages", renderPassages(input.groundingPassages)},
    };

    AIRequest r;
    r.systemPrompt = withResponseStyle(t.systemPrompt, GenerationMode::chat, s, std::nullopt);
    const std::int64_t budget = t.contextBudget.maxInputTokens;
    // Counted once, outside the loop, as only the user prompt changes from one attempt to the
    // next.
    const std::int64_t systemTokens = prompt::estimateTokens(r.systemPrompt);
    std::size_t oldest = 0;  // index into `kept` of the oldest turn still rendered
    // Renders, measures, and gives up one piece of context per pass, so no more is lost than the
    // budget demands. The order runs from old messages through the node's explanation and the
    // parent's explanation to the sibling titles, and a later step is tried only when the earlier
    // ones have nothing left to give.
    while (true) {
        std::string rendered = prompt::render(t.userPromptTemplate, vars);
        if (systemTokens + prompt::estimateTokens(rendered) <= budget) {
            r.userPrompt = std::move(rendered);
            break;
        }
        // Drops the oldest turn but always leaves the newest: with 10 kept messages, oldest stops
        // at 9. It never exceeds the size of kept, so the subtraction cannot wrap, and an empty
        // history goes straight to the next step.
        if (kept.size() - oldest >= 2) {
            ++oldest;
            vars["recentMessages"] = renderMessages(
                std::vector<ChatMessage>(kept.begin() + static_cast<long>(oldest), kept.end()));
        } else if (prompt::shorten(vars, "nodeExplanation", 40)) {
        } else if (prompt::shorten(vars, "parentExplanation", 20)) {
        } else if (siblings.size() >= 11) {
            // Siblings shrink in two steps: 12 titles become 10 and, if that is still too long, 5.
            // A list of 6 to 10 goes directly to 5, and one of 5 or fewer is left alone.
            siblings.resize(10);
            vars["siblingTitles"] = prompt::renderList(siblings);
        } else if (siblings.size() >= 6) {
            siblings.resize(5);
            vars["siblingTitles"] = prompt::renderList(siblings);
        } else {
            // What remains is never shortened here: the user's message, the child titles, the
            // passages and the newest turn. If they do not fit, the request fails rather than
            // being sent over budget.
            throw GenerationError::contextTooLarge();
        }
    }
    r.maxTokens = t.contextBudget.maxOutputTokens;
    r.temperature = 0.5;
    r.model = model;
    r.responseFormat = ResponseFormat::text;
    return r;
}

// --- Quiz ---

AIRequest PromptBuilder::buildQuiz(const QuizPromptInput& input, const std::string& model) const {
    const PromptTemplate& t = requireTemplate(GenerationMode::quiz, "Missing quiz prompt template");
    const AppSettings s = settings();

    PromptVariables vars{
        {"count", std::to_string(input.count)},
        {"nodeTitle", input.nodeTitle},
        {"nodeExplanation", input.nodeExplanation},
        {"parentTitle", input.parentTitle.value_or(std::string())},
        {"rootTopic", input.rootTopic.value_or(std::string())},
    };

    AIRequest r;
    r.systemPrompt = withResponseStyle(t.systemPrompt, GenerationMode::quiz, s, std::nullopt);
    // The explanation is the only text offered for shortening, and there are no lists to trim, so
    // the empty last argument is intended.
    r.userPrompt = prompt::fitToBudget(t, r.systemPrompt, vars, {"nodeExplanation"}, {});
    r.maxTokens = t.contextBudget.maxOutputTokens;
    r.temperature = 0.5;
    r.model = model;
    r.responseFormat = ResponseFormat::json;
    return r;
}

// --- Teach Me ---

AIRequest PromptBuilder::buildTeach(const TeachPromptInput& input, const std::string& model) const {
    // The same mode selects both the template and the response style, so the two cannot differ.
    // Either template being absent gives the same error text.
    const GenerationMode mode = input.isRoot ? GenerationMode::teachRoot : GenerationMode::teachExpansion;
    const PromptTemplate& t = requireTemplate(mode, "Missing teach prompt template");
    const AppSettings s = settings();

    // The trail is joined in the order given, so "Physics" and "Optics" read "Physics → Optics";
    // an empty trail gives an empty variable.
    PromptVariables vars{
        {"question", fence(input.question)},
        {"fileName", input.fileName},
        {"passages", renderTeachPassages(input.passages)},
        {"parentTrail", strings::joined(input.parentTrail, " \u2192 ")},
    };

    AIRequest r;
    r.systemPrompt = withResponseStyle(t.systemPrompt, mode, s, std::nullopt);
    // The passages are offered as one rendered text, not as a list, so fitting treats them as a
    // single string and not passage by passage. The fenced question is not offered.
    r.userPrompt = prompt::fitToBudget(t, r.systemPrompt, vars, {"passages"}, {});
    r.maxTokens = t.contextBudget.maxOutputTokens;
    // The lowest temperature among these builders, which keeps the answer closer to the supplied
    // passages.
    r.temperature = 0.4;
    r.model = model;
    r.responseFormat = ResponseFormat::json;
    return r;
}

}  // namespace kelvra
