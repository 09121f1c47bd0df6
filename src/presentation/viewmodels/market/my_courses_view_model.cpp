/*
 * Runs three kinds of background work for the sheet: fetching the owned courses, fetching the
 * books and sending a review. A load chains them: the courses' answer, good or bad, starts the
 * books, and the books' answer leads to the review prompt, which thus sees a settled course list.
 * Each kind has its own task slot, and its callback updates the fields before emitting. Importing
 * goes through a supplied callback instead and may finish after this model is gone.
 */
#include "presentation/viewmodels/market/my_courses_view_model.h"

#include <QPointer>
#include <QString>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "domain/entities/backend_error.h"
#include "domain/repositories/course_market_api.h"
#include "shared/json.h"
#include "shared/text.h"

namespace kelvra {

namespace {

constexpr std::string_view kImportedSuffix = " (Imported)";
// "Couldn't load your courses." and why.
std::string coursesFailureText(const std::exception_ptr& error) {
    std::string reason = "Check your connection and try again.";
    // Rethrowing is how the type behind an exception_ptr is recovered. A null pointer keeps the
    // general advice.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const BackendError& e) {
        reason = e.userMessage();
    } catch (const JsonDecodeError&) {
        // An unreadable answer gets the same wording as the backend's own decoding error.
        reason = BackendError::decoding().userMessage();
    } catch (...) {
        // Nothing more to say than to try again.
    }
    return "Couldn't load your courses. " + reason;
}

// True just for a backend error of the unauthenticated kind; a null error or any other exception
// gives false.
bool isSignedOut(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const BackendError& e) {
        return e.kind() == BackendError::Kind::unauthenticated;
    } catch (...) {
        // Any other failure leaves the session as it is.
    }
    return false;
}

}  // namespace

MyCoursesViewModel::MyCoursesViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_(std::move(dependencies)),
      coursesTask_(deps_.pool),
      booksTask_(deps_.pool),
      reviewTask_(deps_.pool) {}

MyCoursesViewModel::~MyCoursesViewModel() = default;

MyCoursesViewModel::Dependencies MyCoursesViewModel::backendDependencies(
    std::shared_ptr<CourseMarketAPI> market, std::shared_ptr<KnowledgeAPI> books) {
    // Only the three backend requests are filled in here. The callbacks for log-in, flags, import
    // and navigation are not set, and the methods below test each for emptiness before calling it.
    Dependencies d;
    d.listOwnedCourses = [market](std::stop_token stop) { return market->listOwnedCourses(stop); };
    d.submitReview = [market](const std::string& id, std::int64_t rating,
                              const std::optional<std::string>& comment, std::stop_token stop) {
        return market->submitCourseReview(id, rating, comment, stop);
    };
    d.myBooks = [books](std::stop_token stop) {
        // Without a book source the answer is an empty list, not a failure.
        if (!books) return std::vector<KnowledgeAPI::MyBook>{};
        return books->myBooks(stop);
    };
    return d;
}

void MyCoursesViewModel::load() {
    loading_ = true;
    emit changed();
    coursesTask_.start(
        this,
        [list = deps_.listOwnedCourses](std::stop_token stop) {
            return list ? list(stop) : std::vector<OwnedCourse>{};
        },
        [this](TaskResult<std::vector<OwnedCourse>> result) {
            // Returns before touching the loading flag or starting the books.
            if (result.cancelled()) return;
            if (result.ok()) {
                courses_ = std::move(result).value();
                coursesProblem_ = CoursesProblem::none;
                coursesFailure_.clear();
            } else {
                // The list shown before stays; the failure says the list is not current.
                coursesProblem_ =
                    isSignedOut(result.error()) ? CoursesProblem::signedOut : CoursesProblem::failed;
                coursesFailure_ = coursesProblem_ == CoursesProblem::signedOut
                                      ? std::string(kSignedOutText)
                                      : coursesFailureText(result.error());
                // Signing out empties the list, whereas any other failure leaves the earlier rows
                // visible beside the message.
                if (coursesProblem_ == CoursesProblem::signedOut) courses_.clear();
            }
            loading_ = false;
            emit changed();
            // Runs after a failure too, so the books do not depend on the courses having loaded.
            loadBooks();
        });
}

void MyCoursesViewModel::logIn() {
    // A copy: the log-in may close the sheet, and this model with it.
    const auto open = deps_.logIn;
    if (open) open();
}

void MyCoursesViewModel::loadBooks() {
    booksLoading_ = true;
    emit changed();
    booksTask_.start(
        this,
        [books = deps_.myBooks](std::stop_token stop) {
            return books ? books(stop) : std::vector<KnowledgeAPI::MyBook>{};
        },
        [this](TaskResult<std::vector<KnowledgeAPI::MyBook>> result) {
            if (result.cancelled()) return;
            // A failure is an empty list; its text is not shown.
            books_ = result.ok() ? std::move(result).value() : std::vector<KnowledgeAPI::MyBook>{};
            booksLoading_ = false;
            emit changed();
            // Also reached when the books failed, as the prompt needs only the courses.
            promptForReview();
        });
}

bool MyCoursesViewModel::flag(const std::string& key) const {
    // Without a reader each flag counts as unset, so a course could be prompted for again on a
    // later load.
    return deps_.readFlag && deps_.readFlag(key);
}

void MyCoursesViewModel::storeFlag(const std::string& key) {
    if (deps_.storeFlag) deps_.storeFlag(key);
}

void MyCoursesViewModel::promptForReview() {
    // An open review is left alone, since opening another would wipe its stars and text.
    if (reviewing_) return;
    // Prompts for one course at most per pass. If the first of three was already prompted for, the
    // second gets the sheet and the third waits for a later load.
    for (const OwnedCourse& course : courses_) {
        if (course.status == std::optional<std::string>("revoked")) continue;
        if (!course.course || !course.course->id) continue;
        const std::string key = kPromptKeyPrefix + *course.course->id;
        if (flag(key)) continue;
        // Stored before the sheet shows: the prompt never comes back for this course.
        storeFlag(key);
        openReview(course);
        return;
    }
}

// ---- course rows

std::string MyCoursesViewModel::courseTitle(const OwnedCourse& course) {
    if (course.course && course.course->title) return *course.course->title;
    return "Untitled course";
}

bool MyCoursesViewModel::isRevoked(const OwnedCourse& course) {
    // Comparing against a filled optional makes a missing status count as not revoked.
    return course.status == std::optional<std::string>("revoked");
}

std::optional<std::string> MyCoursesViewModel::ratingText(const OwnedCourse& course) {
    // Rejecting non-finite averages has to come before the clamp, which would pass a NaN on. An
    // average of 4.46 with 3 reviews gives "★ 4.5 (3)".
    if (!course.avgRating || !std::isfinite(*course.avgRating) || !course.reviewCount ||
        *course.reviewCount < 1)
        return std::nullopt;
    return QString::asprintf("★ %.1f (%lld)", std::clamp(*course.avgRating, 0.0, 5.0),
                             static_cast<long long>(*course.reviewCount))
        .toStdString();
}

std::optional<std::string> MyCoursesViewModel::authorHandle(const OwnedCourse& course) {
    if (!course.course || !course.course->authorHandle || course.course->authorHandle->empty())
        return std::nullopt;
    return course.course->authorHandle;
}

bool MyCoursesViewModel::isImported(const OwnedCourse& course,
                                    const std::vector<std::string>& purchasedTitles) {
    // An empty title is refused, otherwise it would match any board with an empty name.
    if (!course.course || !course.course->title || course.course->title->empty()) return false;
    const std::string& title = *course.course->title;
    return std::any_of(purchasedTitles.begin(), purchasedTitles.end(), [&](const std::string& board) {
        if (board == title) return true;
        // The length check leaves no room for extra words. "Algebra" (7) plus the suffix (11)
        // needs 18 characters, so "Algebra (Imported)" matches and "Algebra II (Imported)" does
        // not.
        return board.size() == title.size() + kImportedSuffix.size() && board.ends_with(kImportedSuffix) &&
               board.compare(0, title.size(), title) == 0;
    });
}

// The board titles are fetched once for all rows. Marks line up with the courses by index, so they
// must be worked out again whenever either list changes.
std::vector<bool> MyCoursesViewModel::importedMarks() const {
    const std::vector<std::string> titles =
        deps_.purchasedBoardTitles ? deps_.purchasedBoardTitles() : std::vector<std::string>{};
    std::vector<bool> marks;
    marks.reserve(courses_.size());
    for (const OwnedCourse& course : courses_) marks.push_back(isImported(course, titles));
    return marks;
}

bool MyCoursesViewModel::canImport(const OwnedCourse& course) const {
    // The importing flag belongs to the whole model, so one running import blocks every row.
    return !importing_ && !isRevoked(course) && course.course && course.course->id &&
           !course.course->id->empty();
}

void MyCoursesViewModel::importCourse(const OwnedCourse& course, std::function<void()> close) {
    // Passing canImport is what makes the unchecked access to the course id below valid.
    if (!canImport(course) || !deps_.importCourse) return;
    // Set before the call, so an answer that arrives at once still finds the flag set and clears
    // it.
    importing_ = true;
    emit changed();
    // The pointer turns null when the model is destroyed. The callback also carries its own copy
    // of openBoard, as the dependencies would be gone by then.
    QPointer<MyCoursesViewModel> self(this);
    deps_.importCourse(*course.course->id,
                       [self, openBoard = deps_.openBoard, close = std::move(close)](ImportOutcome outcome) {
                           if (self) self->importing_ = false;
                           if (outcome.graphId) {
                               // The board opens even when the sheet closed meanwhile.
                               if (openBoard) openBoard(*outcome.graphId);
                               // Tested again because opening the board may have destroyed the
                               // model.
                               if (self) {
                                   emit self->changed();
                                   // Comes last, as closing may destroy the model; nothing after
                                   // it uses the model.
                                   if (close) close();
                               }
                               return;
                           }
                           if (!self) return;
                           // A failed import keeps the sheet open and shows the given reason, or
                           // the general text without one.
                           self->message_ = outcome.message.value_or("Couldn't import.");
                           emit self->changed();
                       });
}

void MyCoursesViewModel::showAuthor(const OwnedCourse& course) {
    if (const auto handle = authorHandle(course); handle && deps_.showAuthor) deps_.showAuthor(*handle);
}

// ---- book rows

std::optional<std::string> MyCoursesViewModel::draftHint(const KnowledgeAPI::MyBook& book) {
    if (book.status != "draft") return std::nullopt;
    // A missing count reads as 0.
    return "Half uploaded (" + std::to_string(book.chunksUploaded.value_or(0)) +
           " chunks) — Teach Me with the SAME file to finish.";
}

bool MyCoursesViewModel::canTeach(const KnowledgeAPI::MyBook& book) {
    // Any status other than these two can be taught, including one this code does not know.
    return book.status != "revoked" && book.status != "draft";
}

// ---- the review sheet

void MyCoursesViewModel::openReview(const OwnedCourse& course) {
    // Everything is cleared before the single signal, so no view sees the new course with an
    // earlier draft. Zero means no star chosen yet.
    reviewStars_ = 0;
    reviewText_.clear();
    reviewMsg_.reset();
    reviewing_ = course;
    emit reviewChanged();
}

void MyCoursesViewModel::closeReview() {
    // Stars and text are left as they are here; the next opening clears them.
    if (!reviewing_) return;
    reviewing_.reset();
    emit reviewChanged();
}

void MyCoursesViewModel::setReviewStars(int stars) {
    // The range starts at 1, so a choice can be changed but not taken back to none: 0 becomes 1
    // and 9 becomes 5.
    stars = std::clamp(stars, 1, 5);
    if (stars == reviewStars_) return;
    reviewStars_ = stars;
    emit reviewChanged();
}

void MyCoursesViewModel::setReviewText(std::string text) {
    if (text == reviewText_) return;
    reviewText_ = std::move(text);
    emit reviewChanged();
}

void MyCoursesViewModel::submitReview() {
    if (!reviewing_ || !canSubmitReview() || !deps_.submitReview) return;
    if (!reviewing_->course || !reviewing_->course->id) return;
    reviewBusy_ = true;
    emit reviewChanged();
    std::optional<std::string> comment;
    // Text of blanks alone is sent as no comment. Any other text goes out as typed, with its outer
    // spaces.
    if (!text::trimmed(reviewText_).empty()) comment = reviewText_;
    // The id, stars and comment are copied in, so edits made while the review is being sent do not
    // alter it and the pool thread stays off the model.
    reviewTask_.start(
        this,
        [submit = deps_.submitReview, id = *reviewing_->course->id, rating = reviewStars_,
         comment = std::move(comment)](std::stop_token stop) { return submit(id, rating, comment, stop); },
        [this](TaskResult<std::optional<std::string>> result) {
            if (result.cancelled()) return;
            // There are two ways to fail: a finished request may return a refusal text, while one
            // that threw gets the network text. Only a finished request without text counts as
            // accepted.
            const std::optional<std::string> failure =
                result.ok() ? result.value() : std::optional<std::string>("Network error — try again.");
            if (!failure) {
                // Dropping the course closes the sheet. After a failure the course, stars and text
                // stay for another try.
                reviewing_.reset();
                reviewStars_ = 0;
                reviewText_.clear();
                reviewMsg_.reset();
            } else {
                reviewMsg_ = failure;
            }
            reviewBusy_ = false;
            emit reviewChanged();
        });
}

}  // namespace kelvra
