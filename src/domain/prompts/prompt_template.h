#pragma once

// One generation mode's prompt template: the fixed part of its system prompt, its user prompt in
// the small template language (template_language.h) and its token budget. Decoded from a JSON
// file compiled into the program; never written.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

struct PromptTemplate {
    struct Budget {
        // The largest estimated token count that system prompt and user prompt may have together.
        std::int64_t maxInputTokens = 0;
        // The base of the request's maxTokens.
        std::int64_t maxOutputTokens = 0;

        bool operator==(const Budget&) const = default;
    };

    // Kept, not consulted.
    std::string version;
    // Kept, not consulted: a template serves the mode it is loaded for.
    std::string mode;
    // The template's own system instruction (not processed by the template language).
    std::string systemPrompt;
    // The user prompt in the template language.
    std::string userPromptTemplate;
    Budget contextBudget;
    // Per expansion level ("beginner", "intermediate", "advanced"), the range of child concepts
    // to ask for, such as "3-5"; read only by the root builder.
    std::optional<std::map<std::string, std::string>> childCountRanges;
    // Kept, not consulted: each builder reduces its variables in a fixed order.
    std::optional<std::vector<std::string>> truncationPriority;
    // How many of the most recent chat turns the chat builder keeps (10 when absent).
    std::optional<std::int64_t> maxRecentMessages;

    // Decodes a template file. Nothing when the text is not JSON, not an object, lacks a required
    // key (version, mode, systemPrompt, userPromptTemplate, contextBudget with both of its keys)
    // or holds a value of the wrong type. Optional keys may be absent or null; other keys are
    // ignored.
    static std::optional<PromptTemplate> decode(std::string_view bytes);

    bool operator==(const PromptTemplate&) const = default;
};

}  // namespace kelvra
