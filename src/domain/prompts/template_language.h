#pragma once

// The template language of user prompts and the fitting of a rendered prompt into a token budget.
//
//  - "{{#if name}}…{{/if}}" keeps its body (unchanged) when the variable `name` exists and is not
//    empty, and disappears whole otherwise. Sections do not nest and have no else branch.
//  - "{{name}}" is replaced by the variable's value, literally and case-sensitively; a placeholder
//    without a variable stays as written.
//  Sections are resolved before any value is inserted, and values are inserted in one pass over
//  the template, so text inside a value (such as "{{#if" or "{{nodeTitle}}" typed by the user) is
//  never interpreted.
//
// All lengths count user-perceived characters (grapheme clusters).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/prompts/prompt_template.h"

namespace kelvra {

using PromptVariables = std::map<std::string, std::string, std::less<>>;

// A list variable for fitToBudget: its name and the full list of items behind it.
struct PromptListVariable {
    std::string name;
    std::vector<std::string> items;
};

namespace prompt {

// The floor (in characters) that fitToBudget shortens reducible values to.
inline constexpr std::size_t kReductionFloor = 40;

// Applies the conditional sections.
std::string resolveConditionals(std::string_view templateText, const PromptVariables& variables);
// Conditionals, then substitution.
std::string render(std::string_view templateText, const PromptVariables& variables);
// Length in characters / 4, rounded down, at least 1.
std::int64_t estimateTokens(std::string_view text);
// "- item" lines joined by line feeds; empty for an empty list.
std::string renderList(const std::vector<std::string>& items);
// Halves the value of `key` (never below `floor` characters) and appends "…"; false when the
// variable is absent, no longer than the floor, or already cut to its floor.
bool shorten(PromptVariables& variables, std::string_view key, std::size_t floor);
// Renders the user prompt and reduces variables pass by pass until system prompt and user prompt
// fit the template's maxInputTokens: first the reducible values in order (down to 40 characters),
// then the lists (cut to 10, 5, then 0 items). Throws GenerationError::contextTooLarge when the
// budget cannot be reached. The variables stay as the passes left them.
std::string fitToBudget(const PromptTemplate& promptTemplate, std::string_view systemPrompt,
                        PromptVariables& variables, const std::vector<std::string>& reducibleKeys,
                        const std::vector<PromptListVariable>& listKeys);

}  // namespace prompt
}  // namespace kelvra
