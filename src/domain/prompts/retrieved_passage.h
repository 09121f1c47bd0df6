#pragma once

// Passages of a hosted book as they enter prompts.

#include <cstdint>
#include <string>

#include "domain/entities/retrieved_passage.h"

namespace kelvra {

// One passage a grounded expansion or chat receives: its text and relevance.
struct GroundingPassage {
    std::string text;
    double score = 0.0;

    bool operator==(const GroundingPassage&) const = default;
};

}  // namespace kelvra
