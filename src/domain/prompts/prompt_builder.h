#pragma once

// Turns the data of one generation into an AIRequest: picks the mode's template, shapes the
// system prompt (instruction head from the settings and the board's configuration), fences the
// text the user typed, fits the user prompt into the template's input budget and sets the token
// limit, temperature and format of the request. Also builds the fixed prompts of the narration
// script and the course texts.
//
// A PromptBuilder is immutable; any number of builds may run at once on any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entities/ai_records.h"
#include "domain/entities/app_settings.h"
#include "domain/entities/board_config.h"
#include "domain/entities/chat_message.h"
#include "domain/entities/enums.h"
#include "domain/prompts/prompt_resource_source.h"
#include "domain/prompts/prompt_template.h"
#include "domain/prompts/retrieved_passage.h"
#include "domain/prompts/template_language.h"

namespace kelvra {

struct ExpansionPromptInput {
    std::string nodeTitle;
    std::optional<std::string> nodeContent;
    std::optional<std::string> parentTitle;
    std::optional<std::string> parentContent;
    std::string rootTopic;
    // The path of titles from the root to the node, as the caller formats it.
    std::optional<std::string> ancestorPath;
    std::vector<std::string> siblingTitles;
    std::vector<std::string> existingChildTitles;
    std::int64_t depth = 0;
    ExpansionLevel expansionLevel = ExpansionLevel::beginner;
    std::vector<GroundingPassage> groundingPassages;

    bool operator==(const ExpansionPromptInput&) const = default;
};

struct ChatPromptInput {
    std::string nodeTitle;
    std::string nodeExplanation;
    std::optional<std::string> parentTitle;
    std::optional<std::string> parentExplanation;
    std::vector<std::string> siblingTitles;
    std::vector<std::string> childTitles;
    // The node's chat turns, oldest first.
    std::vector<ChatMessage> recentMessages;
    // The message the user just sent.
    std::string userMessage;
    std::vector<GroundingPassage> groundingPassages;

    bool operator==(const ChatPromptInput&) const = default;
};

struct QuotePromptInput {
    // The passage the user selected.
    std::string quotedText;
    std::string sourceNodeTitle;
    std::optional<std::string> sourceNodeExplanation;
    // Title of the node that will receive the new child.
    std::string parentTitle;
    std::vector<std::string> siblingTitles;
    ExpansionLevel expansionLevel = ExpansionLevel::beginner;

    bool operator==(const QuotePromptInput&) const = default;
};

struct QuizPromptInput {
    std::string nodeTitle;
    std::string nodeExplanation;
    std::optional<std::string> parentTitle;
    std::optional<std::string> rootTopic;
    // Number of questions asked for.
    std::int64_t count = 0;
};

struct RootPromptInput {
    // The topic the user typed for a new board.
    std::string userQuery;
    ExpansionLevel expansionLevel = ExpansionLevel::beginner;
};

class PromptBuilder {
public:
    using Templates = std::map<GenerationMode, PromptTemplate>;
    // Reads the global settings afresh; called once per build.
    using SettingsLoader = std::function<AppSettings()>;

    struct TeachPromptInput {
        // The question the node answers.
        std::string question;
        // Name of the hosted book's file.
        std::string fileName;
        std::vector<RetrievedPassage> passages;
        // Titles from the root down to the parent.
        std::vector<std::string> parentTrail;
        // Whether the node is the board's root.
        bool isRoot = false;
    };

    // Without a settings loader the default settings apply.
    explicit PromptBuilder(Templates templates, SettingsLoader loadSettings = {});

    // The templates of the seven modes, read from `source` (the program passes the compiled-in
    // files, BundledPromptResources::shared()). A resource that is missing, unreadable or not a
    // valid template leaves its mode out; never fails.
    static Templates loadTemplates(const PromptResourceSource& source);

    const Templates& templates() const { return templates_; }

    // Concept builders. `boardConfig` is the configuration of the board the build is for (none:
    // the global settings only); it shapes the system prompt. Every caller says which board it
    // builds for, so two generations for two boards never take each other's configuration.
    AIRequest buildRoot(const RootPromptInput& input, const std::string& model, bool conceptIconsEnabled,
                        const std::optional<BoardConfig>& boardConfig) const;
    AIRequest buildExpansion(const ExpansionPromptInput& input, const std::string& model,
                             bool conceptIconsEnabled, const std::optional<BoardConfig>& boardConfig) const;
    AIRequest buildQuote(const QuotePromptInput& input, const std::string& model, bool conceptIconsEnabled,
                         const std::optional<BoardConfig>& boardConfig) const;

    // Chat, quiz and Teach Me builds use the global settings only: no board configuration.
    AIRequest buildChat(const ChatPromptInput& input, const std::string& model) const;
    AIRequest buildQuiz(const QuizPromptInput& input, const std::string& model) const;
    AIRequest buildTeach(const TeachPromptInput& input, const std::string& model) const;

    // --- System prompt shaping ---

    // The instruction head (voice, response style, chat length in the chat mode, language,
    // audience, persona, formatting), a blank line and `systemPrompt`.
    static std::string withResponseStyle(std::string_view systemPrompt, GenerationMode mode,
                                         const AppSettings& settings,
                                         const std::optional<BoardConfig>& boardConfig);
    static std::string languageInstruction(AIResponseLanguage language);
    static std::string depthLengthInstruction(ExpansionLevel level);
    static std::string_view responseStyleText(AIResponseStyle style);
    static const std::string_view kConceptIconClause;
    static const std::string_view kTeacherLine;

    // --- Pieces of the builders ---

    // Removes the input markers, trims, and wraps the text between the marker lines.
    static std::string fence(std::string_view userText);
    // "User: …" / "Assistant: …" lines.
    static std::string renderMessages(const std::vector<ChatMessage>& messages);
    // "[passage N] (relevance S)" and the text, N counted from 1; blank lines between passages.
    static std::string renderPassages(const std::vector<GroundingPassage>& passages);
    // The same with each passage's own index.
    static std::string renderTeachPassages(const std::vector<RetrievedPassage>& passages);
    // "Beginner", "Intermediate", "Advanced".
    static std::string_view levelName(ExpansionLevel level);
    // The request's token limit of the concept modes at a level.
    static std::int64_t concreteMaxTokens(std::int64_t maxOutputTokens, ExpansionLevel level);

    // --- Template language (see template_language.h) ---
    static std::string resolveConditionals(std::string_view text, const PromptVariables& variables) {
        return prompt::resolveConditionals(text, variables);
    }
    static std::string fitToBudget(const PromptTemplate& t, std::string_view systemPrompt,
                                   PromptVariables& vars, const std::vector<std::string>& reducibleKeys,
                                   const std::vector<PromptListVariable>& listKeys) {
        return prompt::fitToBudget(t, systemPrompt, vars, reducibleKeys, listKeys);
    }
    static bool shorten(PromptVariables& vars, std::string_view key, std::size_t floor) {
        return prompt::shorten(vars, key, floor);
    }
    static std::string renderList(const std::vector<std::string>& items) { return prompt::renderList(items); }

    // --- Fixed prompts (no template, no instruction head, no settings; never fail) ---
    static AIRequest buildNarrationScript(std::string_view title, std::string_view conceptText,
                                          std::int64_t durationSeconds, const std::string& model);
    static AIRequest buildCourseOverview(const std::vector<std::string>& titles, std::string_view audience,
                                         const std::string& model);
    static AIRequest buildCourseCategory(const std::vector<std::string>& titles,
                                         const std::vector<std::string>& existingCategories,
                                         const std::string& model);
    static AIRequest buildCourseTags(const std::vector<std::string>& titles, const std::string& model);
    // The image prompt of a course's poster: the art direction every poster shares, with the
    // three texts inserted unchanged.
    static std::string coursePosterPrompt(std::string_view title, std::string_view overview,
                                          std::string_view styleTokens);
    // The narration's word target for a video length.
    static std::int64_t narrationWordTarget(std::int64_t durationSeconds);

private:
    const PromptTemplate& requireTemplate(GenerationMode mode, const char* missingText) const;
    AppSettings settings() const;
    std::string conceptSystemPrompt(const PromptTemplate& t, GenerationMode mode, bool conceptIconsEnabled,
                                    ExpansionLevel level, const AppSettings& settings,
                                    const std::optional<BoardConfig>& boardConfig) const;

    Templates templates_;
    SettingsLoader loadSettings_;
};

}  // namespace kelvra
