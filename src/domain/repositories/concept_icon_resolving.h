#pragma once

#include <optional>
#include <string>

namespace kelvra {

// Chooses a concept's icon: the model's suggested symbol name when it names a symbol that
// exists, otherwise a symbol chosen from the title. Never fails, never answers empty.
class ConceptIconResolving {
public:
    virtual ~ConceptIconResolving() = default;
    virtual std::string resolve(const std::string& title,
                                const std::optional<std::string>& llmIcon) const = 0;
};

}  // namespace kelvra
