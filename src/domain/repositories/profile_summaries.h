#pragma once

// Other users' public summaries, as the community's avatar cards show them.

#include <optional>
#include <stop_token>
#include <string_view>

#include "domain/entities/remote_profile_summary.h"

namespace kelvra {

// Blocks while the backend answers; safe from any thread. Nothing is cached.
class ProfileSummaries {
public:
    virtual ~ProfileSummaries() = default;

    // The summary of `userId` as the backend gives it; nothing at once for an empty id (no
    // request), and nothing for every failure (no connection, a failed status, an answer that is
    // not a summary, an expired session, a stop). Never throws.
    virtual std::optional<RemoteProfileSummary> fetchSummary(std::string_view userId,
                                                             std::stop_token stop = {}) noexcept = 0;
};

}  // namespace kelvra
