#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include "domain/entities/remote_profile_summary.h"
#include "domain/repositories/profile_summaries.h"

namespace kelvra {

class BackendAPIClient;

// Another user's public summary (name, initials, about text, counts) for the community's avatar
// cards, from the backend's profile endpoint. Blocks while the backend answers; safe from any
// thread. Nothing is cached.
class ProfileSummaryService final : public ProfileSummaries {
public:
    explicit ProfileSummaryService(std::shared_ptr<BackendAPIClient> client);

    // The summary of `userId`, passed on unchanged (see ProfileSummaries).
    std::optional<RemoteProfileSummary> fetchSummary(std::string_view userId,
                                                     std::stop_token stop = {}) noexcept override;

    const std::shared_ptr<BackendAPIClient>& client() const { return client_; }

private:
    std::shared_ptr<BackendAPIClient> client_;
};

}  // namespace kelvra
