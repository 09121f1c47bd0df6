#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/repositories/concept_icon_resolving.h"

namespace kelvra {

// Picks the symbol shown for a concept: the model's suggestion when the symbol exists, else the
// first keyword rule whose keyword occurs in the lower-cased title, else an entry of a fixed
// palette chosen by a stable hash of the title, so one title always gets the same icon.
class ConceptIconResolver final : public ConceptIconResolving {
public:
    struct Rule {
        std::vector<std::string_view> keywords;
        std::string_view symbol;
    };
    using SymbolCheck = std::function<bool(std::string_view)>;

    // Checks symbols against the bundled icon set.
    ConceptIconResolver();
    // Checks symbols with `isValid` (tests use it to stand for a system lacking symbols).
    explicit ConceptIconResolver(SymbolCheck isValid);

    std::string resolve(const std::string& title, const std::optional<std::string>& llmIcon) const override;

    // Ordered keyword rules; the first matching rule with an existing symbol wins.
    static const std::vector<Rule>& keywordMap();
    // Symbols chosen by hash when no rule matches.
    static const std::vector<std::string_view>& fallbackPalette();
    // 64-bit FNV-1a of the UTF-8 bytes, reduced modulo INT64_MAX: the same on every machine.
    static std::uint64_t stableHash(std::string_view text);

private:
    SymbolCheck isValid_;
};

}  // namespace kelvra
