#pragma once

#include <cstdint>
#include <string>

namespace kelvra {

// One passage of a hosted book as a book query answers it (JSON keys "text", "score", "index").
struct RetrievedPassage {
    std::string text;
    // Higher is more relevant.
    double score = 0.0;
    // The passage's number as the service gives it; teach prompts label the passage with it.
    std::int64_t index = 0;

    friend bool operator==(const RetrievedPassage&, const RetrievedPassage&) = default;
};

}  // namespace kelvra
