#pragma once

#include <optional>
#include <string>

#include "domain/repositories/ai_provider.h"

namespace kelvra {

struct ModelSelection {
    // The model identifier for a request: `selectedId` when the provider lists a model with
    // exactly that id, otherwise the empty text (the provider's own default model).
    static std::string effectiveModel(const AIProvider& provider,
                                      const std::optional<std::string>& selectedId);
};

}  // namespace kelvra
