#pragma once

#include "domain/prompts/prompt_resource_source.h"

namespace kelvra {

// The template files compiled into the program from resources/prompts.
class BundledPromptResources final : public PromptResourceSource {
public:
    std::optional<std::string> read(std::string_view name, std::string_view extension) const override;
    static const BundledPromptResources& shared();
};

}  // namespace kelvra
