#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entities/course_market.h"
#include "domain/repositories/course_market_api.h"

namespace kelvra {

class BackendAPIClient;

// The course market's queries: the seller's payout account, the market's categories, the courses
// the signed-in user owns, an owned course's board document and a review of an owned course.
//
// None of them throws: every failure becomes an empty or absent result or a text for the user, so
// a caller cannot tell an empty list from a failure. All but the categories go through the
// client's send with the active account's bearer token (a 401 refreshes it once); the categories
// are read without "Authorization", so they work with nobody signed in.
//
// Answers are read strictly (a required member missing or null, any member of another JSON type,
// one bad element of a list: the whole answer fails). Course ids are one path segment each.
//
// Every operation blocks until its exchange ends; `stop` ends the wait at once (and counts as a
// failure). Safe to call from any thread.
class MarketEndpoints : public CourseMarketAPI {
public:
    // The largest board document downloaded (the default answer cap is too small for big boards).
    static constexpr std::size_t kMaxPayloadBytes = std::size_t{512} << 20;

    explicit MarketEndpoints(std::shared_ptr<BackendAPIClient> client);

    // GET api/stripe/connect/status → the payout account; nothing on any failure.
    std::optional<ConnectStatus> fetchConnectStatus(std::stop_token stop = {}) noexcept override;

    // GET api/courses/categories with no header at all → the names in the server's order,
    // repeats and empty names kept; [] on any failure, a failure status or a null list.
    std::vector<std::string> fetchCourseCategories(std::stop_token stop = {}) noexcept override;

    // GET api/me/licenses → the owned courses in the server's order; [] on any failure.
    std::vector<OwnedCourse> listOwnedCourses(std::stop_token stop = {}) override;

    // GET api/courses/<courseId>/payload?download=1 → the board document's bytes exactly as sent
    // (JSON or not); nothing on any failure.
    std::optional<std::string> fetchCoursePayload(std::string_view courseId,
                                                  std::stop_token stop = {}) noexcept override;

    // POST api/courses/<courseId>/review {rating[,comment]} → nothing on success, else a text for
    // the user: the server's own, "Review not allowed (HTTP <status>)." when it gave none,
    // "Couldn't encode the review." (nothing sent), or "Network error — try again." for the rest
    // (signed out, 429, no connection).
    std::optional<std::string> submitCourseReview(std::string_view courseId, std::int64_t rating,
                                                  const std::optional<std::string>& comment,
                                                  std::stop_token stop = {}) noexcept override;

private:
    std::shared_ptr<BackendAPIClient> client_;
};

}  // namespace kelvra
