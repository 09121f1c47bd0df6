/*
 * Loads a creator's profile on a thread pool and turns its numbers and names into display texts.
 * Once start has run, each handle change passes through load, whose finishing callback fills or
 * clears the profile and emits the signal. The text helpers are static and touch none of that
 * state.
 */
#include "presentation/viewmodels/market/creator_profile_view_model.h"

#include <QString>
#include <algorithm>
#include <cmath>

#include "domain/repositories/account_api.h"
#include "domain/repositories/browser_address_policy.h"
#include "presentation/viewmodels/market/creator_profile_handle.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Averages are stars out of five: one that is no number is no rating, one beyond the scale is
// held to it (a printed 1e300 would stretch the row across the window).
std::optional<double> starAverage(std::optional<double> average) {
    if (!average || !std::isfinite(*average)) return std::nullopt;
    // Finiteness is tested first because clamping would let a NaN through. An average of 7.2
    // becomes 5.0.
    return std::clamp(*average, 0.0, 5.0);
}

// Explicit ASCII ranges keep the test independent of the locale, and bytes of non-ASCII UTF-8
// characters fail it. An accepted id needs no escaping and cannot add a path level or a query.
bool isPlainSegment(const std::string& id) {
    if (id.empty() || id == "." || id == "..") return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_' || c == '~';
    });
}

}  // namespace

CreatorProfileViewModel::CreatorProfileViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      handle_(dependencies.handle),
      fetch_(std::move(dependencies.fetch)),
      load_(dependencies.pool) {
    // A handle set before the start is not lost: start reads the current value itself.
    connect(&handle_, &CreatorProfileHandle::changed, this, [this] {
        if (started_) load();
    });
}

CreatorProfileViewModel::~CreatorProfileViewModel() = default;

CreatorProfileViewModel::Fetch CreatorProfileViewModel::backendFetch(std::shared_ptr<AccountAPI> accountAPI) {
    // The closure shares ownership of the API, so a fetch still running keeps it alive.
    return [accountAPI = std::move(accountAPI)](const std::string& handleOrId, std::stop_token stop) {
        return accountAPI->fetchCreatorProfile(handleOrId, std::move(stop));
    };
}

void CreatorProfileViewModel::start() {
    if (started_) return;
    started_ = true;
    load();
}

void CreatorProfileViewModel::load() {
    const std::optional<std::string> handle = handle_.value();
    // The last request stays remembered here, so going from one handle to none and back to the
    // same one loads nothing.
    if (!handle || handle->empty()) return;
    if (handle == requested_) return;
    // Remembered when the request starts, not when it succeeds. A handle that failed is requested
    // again only after a different one has been.
    requested_ = handle;
    if (failed_) {
        failed_ = false;
        emit changed();
    }
    // The work gets copies of the fetch function and the id, so the pool thread never reads the
    // model's fields.
    load_.start(
        this, [fetch = fetch_, id = *handle](std::stop_token stop) { return fetch(id, std::move(stop)); },
        [this](TaskResult<CreatorProfile> result) {
            // Leaves the state to the request that replaced this one.
            if (result.cancelled()) return;
            // Every failure is the failed state; its text is not shown and not logged.
            if (result.ok())
                profile_ = std::move(result).value();
            else
                profile_.reset();
            failed_ = !profile_;
            emit changed();
        });
}

std::string CreatorProfileViewModel::avatarLetter(const std::string& displayName) {
    return text::uppercased(text::graphemePrefix(displayName, 1));
}

std::optional<std::string> CreatorProfileViewModel::ratingLine(std::optional<double> average,
                                                               std::optional<std::int64_t> count) {
    const std::optional<double> stars = starAverage(average);
    if (!stars || !count || *count < 1) return std::nullopt;
    // An average of 4.46 with a count of 1 gives "★ 4.5 · 1 review".
    return QString::asprintf("★ %.1f · %lld review%s", *stars, static_cast<long long>(*count),
                             *count == 1 ? "" : "s")
        .toStdString();
}

std::optional<std::string> CreatorProfileViewModel::courseRating(const CreatorProfile::CourseItem& course) {
    const std::optional<double> stars = starAverage(course.avgRating);
    if (!stars || !course.reviewCount || *course.reviewCount <= 0) return std::nullopt;
    return QString::asprintf("★ %.1f (%lld)", *stars, static_cast<long long>(*course.reviewCount))
        .toStdString();
}

std::optional<std::string> CreatorProfileViewModel::priceText(std::optional<std::int64_t> priceCents) {
    if (!priceCents) return std::nullopt;
    if (*priceCents == 0) return "Free";
    return QString::asprintf("$%.2f", static_cast<double>(*priceCents) / 100.0).toStdString();
}

std::pair<int, int> CreatorProfileViewModel::stars(std::int64_t rating) {
    // Held to the range before narrowing, so a huge value cannot wrap. A rating of 7 gives {5, 0},
    // and -1 gives {0, 5}.
    const int filled = static_cast<int>(std::clamp<std::int64_t>(rating, 0, 5));
    return {filled, 5 - filled};
}

std::string CreatorProfileViewModel::reviewerName(const CreatorProfile::ReviewItem& review) {
    return review.reviewerName.value_or("Someone");
}

std::optional<std::string> CreatorProfileViewModel::courseAddress(const BrowserAddressPolicy& addresses,
                                                                  const std::string& websiteBase,
                                                                  const std::string& courseId) {
    if (!isPlainSegment(courseId)) return std::nullopt;
    // Trailing slashes go, so the joined address has exactly one before "market".
    std::string base = websiteBase;
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string address = base + "/market/" + courseId;
    if (!addresses.isBrowsable(address, websiteBase)) return std::nullopt;
    return address;
}

}  // namespace kelvra
