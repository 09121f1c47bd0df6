#pragma once

// Passages of a hosted book as they enter prompts.

#include <cstdint>
#include <string>

namespace kelvra {

// One passage a grounded expansion or chat receives: its text and relevance.
struct GroundingPassage {
    std::string text;
    double score = 0.0;

    bool operator==(const GroundingPassage&) const = default;
};

// One passage of a hosted-book query reply (JSON keys "text", "score", "index").
struct RetrievedPassage {
    std::string text;
    // Higher is more relevant.
    double score = 0.0;
    // The passage's number as the service gives it.
    std::int64_t index = 0;

    bool operator==(const RetrievedPassage&) const = default;
};

}  // namespace kelvra
