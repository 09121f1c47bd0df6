#pragma once

// The teaching personas a board may give the AI: ten ready-made voices, the default teacher and
// a voice the user describes in free text. Stored in a board's configuration by raw value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

struct BoardConfig;

class PersonaCatalog {
public:
    enum class Case {
        none,
        tutor,
        mentor,
        professor,
        scientist,
        storyteller,
        newsAnchor,
        detectiveNoir,
        coach,
        philosopher,
        comedian,
        custom,
    };

    constexpr PersonaCatalog(Case c) : case_(c) {}

    Case value() const { return case_; }
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view displayName() const;
    std::string_view description() const;
    // The text the system prompt carries for this persona; empty for none and custom.
    std::string_view systemPromptFragment() const;

    // The twelve personas in catalogue order.
    static const std::vector<PersonaCatalog>& allCases();
    // The persona with exactly this raw value (case-sensitive), or nothing.
    static std::optional<PersonaCatalog> fromRawValue(std::string_view rawValue);

    // The persona text of a board: empty without a configuration, without a persona, for an
    // unknown persona and for none; the cleaned free text (when at least 3 characters) for custom.
    static std::string fragment(const std::optional<BoardConfig>& config);
    static std::string fragment(const std::optional<std::string>& personaId,
                                const std::optional<std::string>& customPersonaText);

    // Cleans the user's own persona description before it enters a system prompt: removes the
    // input markers and common instruction-override phrases, invisible and control characters,
    // collapses long white-space runs, trims, and keeps at most 1000 characters.
    static std::string sanitizePersonaFreeText(const std::optional<std::string>& text);

    bool operator==(const PersonaCatalog&) const = default;

private:
    Case case_;
};

}  // namespace kelvra
