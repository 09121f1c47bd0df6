/*
 * Answers with the profile endpoint's summary or with nothing: an empty id returns before any
 * request is made, and the catch is needed because an exception leaving a noexcept function would
 * end the program.
 */
#include "data/backend/profile_summary_service.h"

#include <exception>
#include <utility>

#include "data/backend/account_endpoints.h"

namespace kelvra {

ProfileSummaryService::ProfileSummaryService(std::shared_ptr<BackendAPIClient> client)
    : client_(std::move(client)) {}

std::optional<RemoteProfileSummary> ProfileSummaryService::fetchSummary(std::string_view userId,
                                                                        std::stop_token stop) noexcept {
    if (userId.empty()) return std::nullopt;
    try {
        return AccountEndpoints(client_).profileSummary(userId, std::move(stop));
    } catch (...) {
        return std::nullopt;  // a card without a summary is the whole of the failure
    }
}

}  // namespace kelvra
