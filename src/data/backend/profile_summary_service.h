#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include "domain/entities/remote_profile_summary.h"

namespace kelvra {

class BackendAPIClient;

// Another user's public summary (name, initials, about text, counts) for the community's avatar
// cards. Blocks while the backend answers; safe from any thread. Nothing is cached.
class ProfileSummaryService {
public:
    explicit ProfileSummaryService(std::shared_ptr<BackendAPIClient> client);

    // The summary of `userId`, passed on unchanged; nothing at once for an empty id (no request),
    // and nothing for every failure (no connection, a failed status, an answer that is not a
    // summary, an expired session, a stop). Never throws.
    std::optional<RemoteProfileSummary> fetchSummary(std::string_view userId,
                                                     std::stop_token stop = {}) noexcept;

    const std::shared_ptr<BackendAPIClient>& client() const { return client_; }

private:
    std::shared_ptr<BackendAPIClient> client_;
};

}  // namespace kelvra
