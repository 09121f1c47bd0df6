#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entities/course_market.h"

namespace kelvra {

// The course market of the web backend: the seller's payout account, the market's categories, the
// courses the signed-in user owns, an owned course's board document and a review of an owned
// course.
//
// Apart from the owned courses, no operation throws: every failure becomes an empty or absent
// result or a text for the user. Each blocks until its exchange ends and may be called from any
// thread; `stop` ends the wait at once (and counts as a failure).
class CourseMarketAPI {
public:
    virtual ~CourseMarketAPI() = default;

    // The payout account; nothing on any failure.
    virtual std::optional<ConnectStatus> fetchConnectStatus(std::stop_token stop = {}) noexcept = 0;
    // The category names in the server's order; [] on any failure. Works with nobody signed in.
    virtual std::vector<std::string> fetchCourseCategories(std::stop_token stop = {}) noexcept = 0;
    // The owned courses in the server's order ([] when there are none). Throws BackendError
    // (unauthenticated: nobody signed in) or JsonDecodeError: a failure is never an empty list.
    virtual std::vector<OwnedCourse> listOwnedCourses(std::stop_token stop = {}) = 0;
    // An owned course's board document, its bytes as sent; nothing on any failure.
    virtual std::optional<std::string> fetchCoursePayload(std::string_view courseId,
                                                          std::stop_token stop = {}) noexcept = 0;
    // Rates an owned course (with an optional comment): nothing on success, else a text for the user.
    virtual std::optional<std::string> submitCourseReview(std::string_view courseId, std::int64_t rating,
                                                          const std::optional<std::string>& comment,
                                                          std::stop_token stop = {}) noexcept = 0;
};

}  // namespace kelvra
