#pragma once
// The creator profile window's state: the last profile loaded and whether the last load failed,
// with the texts its header, course rows and review boxes show.
//
// The window loads when it first shows (start) and again on every change of the handle. The
// newest request wins: a change supersedes the request under way and its answer is dropped. An
// absent or empty handle starts nothing and keeps what is shown; a profile on screen stays until
// the next answer replaces it, or a failure clears it. The same handle as the last request loads
// nothing new. Every failure is the one failed state; the error itself is neither kept nor
// logged. GUI thread only.

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "domain/entities/creator_profile.h"
#include "presentation/tasks/task_slot.h"

class QThreadPool;

namespace kelvra {

class AccountAPI;
class BrowserAddressPolicy;
class CreatorProfileHandle;

class CreatorProfileViewModel final : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<CreatorProfile(const std::string& handleOrId, std::stop_token)>;

    struct Dependencies {
        CreatorProfileHandle& handle;  // must outlive the model
        Fetch fetch;                   // runs on the pool; throws on any failure
        QThreadPool* pool = nullptr;   // none: the application's global pool
    };

    explicit CreatorProfileViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~CreatorProfileViewModel() override;

    // The accounts' public profile request.
    static Fetch backendFetch(std::shared_ptr<AccountAPI> accountAPI);

    const std::optional<CreatorProfile>& profile() const { return profile_; }
    bool failed() const { return failed_; }

    // The first load; later ones follow the handle. Calling it again does nothing.
    void start();

    // ---- texts (numbers never follow the process locale)
    // The avatar's letter: the name's first user-perceived character in upper case (full
    // Unicode mapping); empty for an empty name.
    static std::string avatarLetter(const std::string& displayName);
    // "★ 4.5 · 2 reviews" (no "s" for exactly one), or none for "No reviews yet": without an
    // average or a count, with a count below 1, or with an average that is not a number.
    static std::optional<std::string> ratingLine(std::optional<double> average,
                                                 std::optional<std::int64_t> count);
    // "★ 4.5 (3)" with a count above 0, else none.
    static std::optional<std::string> courseRating(const CreatorProfile::CourseItem& course);
    // "Free", "$19.99", or none without a price.
    static std::optional<std::string> priceText(std::optional<std::int64_t> priceCents);
    // The filled and the empty stars of a review: the rating held to 0…5 first.
    static std::pair<int, int> stars(std::int64_t rating);
    // The reviewer's name, or "Someone".
    static std::string reviewerName(const CreatorProfile::ReviewItem& review);
    // The course's market page: the website, "market/" and the id as one plain path segment.
    // None when the id is not one (empty, "." or "..", or any character outside letters, digits
    // and "-._~") or the address is not one a browser may be given (as `addresses` judge it).
    static std::optional<std::string> courseAddress(const BrowserAddressPolicy& addresses,
                                                    const std::string& websiteBase,
                                                    const std::string& courseId);

signals:
    void changed();

private:
    void load();

    CreatorProfileHandle& handle_;
    Fetch fetch_;
    std::optional<CreatorProfile> profile_;
    bool failed_ = false;
    bool started_ = false;
    std::optional<std::string> requested_;
    TaskSlot load_;
};

}  // namespace kelvra
