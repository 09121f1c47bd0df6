#pragma once

#include <optional>

#include "domain/entities/enums.h"

namespace kelvra {

// The party told about finished generations (the toast centre). The generation use cases call
// it after a generation succeeded, before they store anything; they pass no cost.
class GenerationObserver {
public:
    virtual ~GenerationObserver() = default;

    // A generation of `mode` finished, with its cost in US dollars when known. Never throws.
    virtual void succeeded(GenerationMode mode, std::optional<double> costUsd) = 0;
    // An expansion finished whose reply only repeated the concept's existing children: nothing
    // new is added (told in place of `succeeded`). Never throws.
    virtual void noNewConcepts() {}
};

}  // namespace kelvra
