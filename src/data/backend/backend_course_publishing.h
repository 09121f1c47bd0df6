#pragma once

#include <memory>

#include "domain/repositories/course_publishing.h"

namespace kelvra {

class BackendAPIClient;

// Publishing through the web backend: the payout account and categories of the market
// endpoints, the shop handle of the account endpoints, and the uploads, listing and poster of
// the publish endpoints, all over the signed-in account's client.
class BackendCoursePublishing final : public CoursePublishing {
public:
    explicit BackendCoursePublishing(std::shared_ptr<BackendAPIClient> client);

    std::optional<ConnectStatus> payoutStatus(std::stop_token stop) override;
    std::optional<std::string> shopHandle(std::stop_token stop) override;
    std::vector<std::string> courseCategories(std::stop_token stop) override;
    std::string baseAddress() const override;
    std::string uploadCourseMedia(std::string_view bytes, std::string_view ext,
                                  std::stop_token stop) override;
    PublishResult publishCourse(const CourseListing& listing, std::string_view boardJSON,
                                const PublishProgress& progress, std::stop_token stop) noexcept override;
    std::optional<std::string> attachCoursePoster(const std::string& courseId, const std::string& title,
                                                  const std::string& overview, const std::string& style,
                                                  const std::optional<std::string>& posterUrl,
                                                  std::stop_token stop) override;

private:
    std::shared_ptr<BackendAPIClient> client_;
};

}  // namespace kelvra
