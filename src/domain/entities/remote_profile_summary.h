#pragma once

// Another user's public summary, as the community's profile popover shows it.

#include <cstdint>
#include <optional>
#include <string>

namespace kelvra {

struct RemoteProfileSummary {
    struct Stats {
        std::int64_t lectures = 0;
        std::int64_t posts = 0;
        std::int64_t comments = 0;

        bool operator==(const Stats&) const = default;
    };

    std::string displayName;
    std::string initials;  // as the server sends them, not derived from the name
    std::optional<std::string> about;
    bool isLecturer = false;
    Stats stats;
    std::optional<double> avgRating;
    std::optional<std::int64_t> reviewCount;

    bool operator==(const RemoteProfileSummary&) const = default;
};

}  // namespace kelvra
