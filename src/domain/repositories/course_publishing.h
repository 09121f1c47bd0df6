#pragma once

// The market's side of publishing a course: the seller's payout account, shop handle and the
// market's categories, the media uploads, the listing itself and the course's poster. Safe to
// call from any thread; every call blocks until its exchanges end, and `stop` ends the wait.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entities/course_market.h"

namespace kelvra {

class CoursePublishing {
public:
    // Called with a fraction (0 to 1) and a status text for the user, on the calling thread.
    using PublishProgress = std::function<void(double fraction, const std::string& text)>;

    virtual ~CoursePublishing() = default;

    // The seller's payout account; none when it cannot be read. Never throws.
    virtual std::optional<ConnectStatus> payoutStatus(std::stop_token stop) = 0;
    // The signed-in user's shop handle; none when there is none or it cannot be read. Never throws.
    virtual std::optional<std::string> shopHandle(std::stop_token stop) = 0;
    // The market's course categories in its order; empty on any failure. Never throws.
    virtual std::vector<std::string> courseCategories(std::stop_token stop) = 0;

    // The base address the server's media paths are relative to ("https://host").
    virtual std::string baseAddress() const = 0;
    // Uploads one media file's bytes as `ext` ("mp4", "m4a", "mp3", "png") → the server's path
    // of the media. Throws the upload's failure.
    virtual std::string uploadCourseMedia(std::string_view bytes, std::string_view ext,
                                          std::stop_token stop) = 0;
    // Publishes `boardJSON` as `listing`. Never throws: a failure is a result whose
    // `serverMessage` is the text for the user.
    virtual PublishResult publishCourse(const CourseListing& listing, std::string_view boardJSON,
                                        const PublishProgress& progress, std::stop_token stop) noexcept = 0;
    // Attaches a poster to a published course → the poster's address, or none when the server
    // gave none. Without `posterUrl` the server draws the poster itself. Throws a failed request.
    virtual std::optional<std::string> attachCoursePoster(
        const std::string& courseId, const std::string& title, const std::string& overview,
        const std::string& style, const std::optional<std::string>& posterUrl, std::stop_token stop) = 0;
};

}  // namespace kelvra
