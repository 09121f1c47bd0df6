/*
 * Checks a selected model id against the provider's list by exact, case-sensitive comparison; an
 * unlisted id gives way to empty text.
 */
#include "domain/generation/model_selection.h"

namespace kelvra {

std::string ModelSelection::effectiveModel(const AIProvider& provider,
                                           const std::optional<std::string>& selectedId) {
    if (!selectedId || selectedId->empty()) return {};
    for (const auto& model : provider.availableModels()) {
        if (model.id == *selectedId) return *selectedId;
    }
    return {};
}

}  // namespace kelvra
