#include "data/backend/backend_course_publishing.h"

#include <utility>

#include "data/backend/account_endpoints.h"
#include "data/backend/backend_api_client.h"
#include "data/backend/market_endpoints.h"
#include "data/backend/publish_endpoints.h"

namespace kelvra {

// Forwards each publishing operation to an endpoint object built for that one call around the
// shared client, so nothing is kept between calls except the client itself. Results pass through
// unchanged, and the caller's stop token is moved on into the endpoint call.
BackendCoursePublishing::BackendCoursePublishing(std::shared_ptr<BackendAPIClient> client)
    : client_(std::move(client)) {}

std::optional<ConnectStatus> BackendCoursePublishing::payoutStatus(std::stop_token stop) {
    return MarketEndpoints(client_).fetchConnectStatus(std::move(stop));
}

std::optional<std::string> BackendCoursePublishing::shopHandle(std::stop_token stop) {
    return AccountEndpoints(client_).fetchProfileHandle(std::move(stop));
}

std::vector<std::string> BackendCoursePublishing::courseCategories(std::stop_token stop) {
    return MarketEndpoints(client_).fetchCourseCategories(std::move(stop));
}

// Asked of the client rather than of BackendConfig, whose value is read from the environment anew
// at each call.
std::string BackendCoursePublishing::baseAddress() const {
    return client_->baseURL().text();
}

std::string BackendCoursePublishing::uploadCourseMedia(std::string_view bytes, std::string_view ext,
                                                       std::stop_token stop) {
    return PublishEndpoints(client_).uploadCourseMediaData(bytes, ext, {}, std::move(stop));
}

// Because this is noexcept, an exception leaving the endpoint call would terminate the program;
// failures have to reach the caller inside the PublishResult.
PublishResult BackendCoursePublishing::publishCourse(const CourseListing& listing, std::string_view boardJSON,
                                                     const PublishProgress& progress,
                                                     std::stop_token stop) noexcept {
    return PublishEndpoints(client_).publishCourse(listing, boardJSON, progress, std::move(stop));
}

std::optional<std::string> BackendCoursePublishing::attachCoursePoster(
    const std::string& courseId, const std::string& title, const std::string& overview,
    const std::string& style, const std::optional<std::string>& posterUrl, std::stop_token stop) {
    return PublishEndpoints(client_).attachCoursePoster(courseId, title, overview, style, posterUrl,
                                                        std::move(stop));
}

}  // namespace kelvra
