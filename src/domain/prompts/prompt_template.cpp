/*
 * Turns the JSON text of a template file into a PromptTemplate, reporting a parse failure, a wrong
 * shape and a missing or mistyped key alike as an empty optional, so the caller gets a whole
 * template or none.
 */
#include "domain/prompts/prompt_template.h"

#include "shared/json_read.h"

namespace kelvra {

std::optional<PromptTemplate> PromptTemplate::decode(std::string_view bytes) {
    auto doc = json::parse(bytes);
    if (!doc || !doc->is_object()) return std::nullopt;
    try {
        PromptTemplate t;
        t.version = json::required<std::string>(*doc, "version");
        t.mode = json::required<std::string>(*doc, "mode");
        t.systemPrompt = json::required<std::string>(*doc, "systemPrompt");
        t.userPromptTemplate = json::required<std::string>(*doc, "userPromptTemplate");
        // Fetched as raw JSON first, because its two limits can be read only once it is known to
        // be an object.
        auto budget = json::required<Json>(*doc, "contextBudget");
        if (!budget.is_object()) return std::nullopt;
        t.contextBudget.maxInputTokens = json::required<std::int64_t>(budget, "maxInputTokens");
        t.contextBudget.maxOutputTokens = json::required<std::int64_t>(budget, "maxOutputTokens");
        if (auto ranges = json::optionalStrict<Json>(*doc, "childCountRanges")) {
            if (!ranges->is_object()) return std::nullopt;
            std::map<std::string, std::string> out;
            for (auto it = ranges->begin(); it != ranges->end(); ++it) {
                // One value that is not a string rejects the whole template: "3-5" passes, the
                // number 3 does not. The level keys themselves are not checked.
                if (!it.value().is_string()) return std::nullopt;
                out[it.key()] = it.value().get<std::string>();
            }
            t.childCountRanges = std::move(out);
        }
        t.truncationPriority = json::optionalStrict<std::vector<std::string>>(*doc, "truncationPriority");
        t.maxRecentMessages = json::optionalStrict<std::int64_t>(*doc, "maxRecentMessages");
        return t;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

}  // namespace kelvra
