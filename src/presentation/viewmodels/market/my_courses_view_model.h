#pragma once
// The "My Courses & Books" sheet's state: the courses the signed-in user bought on the market
// and their hosted books, importing a course as boards, and the buyer's review of a course with
// the review prompt. One model per opening of the sheet; GUI thread only.
//
// load() asks for the owned courses, then the books, then prompts for a review: the first owned
// course (in the server's order) that is not revoked, has an id and was never prompted gets its
// flag ("courseReviewPrompted." + id, true) stored in the preference file, then its review
// sheet. The flags belong to the computer's user, not to an account.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/course_market.h"
#include "domain/repositories/knowledge_api.h"
#include "presentation/tasks/task_slot.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class CourseMarketAPI;

class MyCoursesViewModel final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPromptKeyPrefix = "courseReviewPrompted.";

    struct ImportOutcome {
        std::optional<Uuid> graphId;
        std::optional<std::string> message;
    };
    using ImportDone = std::function<void(ImportOutcome)>;

    struct Dependencies {
        // The owned courses (throws on failure, BackendError unauthenticated when nobody is
        // signed in) and a review's failure text (none: sent).
        std::function<std::vector<OwnedCourse>(std::stop_token)> listOwnedCourses;
        std::function<std::optional<std::string>(const std::string& courseId, std::int64_t rating,
                                                 const std::optional<std::string>& comment, std::stop_token)>
            submitReview;
        // The user's hosted books; throws on failure.
        std::function<std::vector<KnowledgeAPI::MyBook>(std::stop_token)> myBooks;
        // Titles of the library's boards that came from a bought course (the in-memory list).
        std::function<std::vector<std::string>()> purchasedBoardTitles;
        // Imports one course; `done` runs on the GUI thread, also after the model is gone.
        std::function<void(const std::string& courseId, ImportDone done)> importCourse;
        // Opens the imported board as the active tab and loads it on the canvas.
        std::function<void(const Uuid& graphId)> openBoard;
        // Shows the creator's profile window for a handle.
        std::function<void(const std::string& handle)> showAuthor;
        // Opens the log-in sheet (the caller closes this one first); none: the log-in is not offered.
        std::function<void()> logIn;
        // The review prompt's flags, kept by the caller; none: no flag is set and none is kept.
        std::function<bool(const std::string& key)> readFlag;
        std::function<void(const std::string& key)> storeFlag;
        QThreadPool* pool = nullptr;
    };

    explicit MyCoursesViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~MyCoursesViewModel() override;

    // For the course market and the hosted books.
    static Dependencies backendDependencies(std::shared_ptr<CourseMarketAPI> market,
                                            std::shared_ptr<KnowledgeAPI> books);

    // Why the owned courses are not listed: none (they are, or none are owned), nobody signed in,
    // or the list could not be read (coursesFailure() says why; retry with load()).
    enum class CoursesProblem { none, signedOut, failed };
    static constexpr const char* kSignedOutText = "Log in to see the courses you bought.";

    // ---- lists
    void load();
    const std::vector<OwnedCourse>& courses() const { return courses_; }
    bool loading() const { return loading_; }
    CoursesProblem coursesProblem() const { return coursesProblem_; }
    const std::string& coursesFailure() const { return coursesFailure_; }
    bool canLogIn() const { return static_cast<bool>(deps_.logIn); }
    void logIn();
    const std::vector<KnowledgeAPI::MyBook>& books() const { return books_; }
    bool booksLoading() const { return booksLoading_; }
    const std::optional<std::string>& message() const { return message_; }

    // ---- course rows
    static std::string courseTitle(const OwnedCourse& course);
    static bool isRevoked(const OwnedCourse& course);
    // "★ 4.5 (3)" with a count of 1 or more, else none.
    static std::optional<std::string> ratingText(const OwnedCourse& course);
    // The author's handle when the row shows "Author ↗".
    static std::optional<std::string> authorHandle(const OwnedCourse& course);
    // Whether a board of the library came from this course: a purchased-course board whose
    // title, less one trailing " (Imported)", equals the course title. Courses without a title
    // are never marked.
    static bool isImported(const OwnedCourse& course, const std::vector<std::string>& purchasedTitles);
    // The marks of every course, from one read of the library list.
    std::vector<bool> importedMarks() const;
    // Whether Import can run for the course (it has an id, is not revoked, nothing importing).
    bool canImport(const OwnedCourse& course) const;
    bool importing() const { return importing_; }
    // Imports the course; on success the board opens and `close` runs (the sheet goes). The
    // import goes on when the model is gone; its board still opens.
    void importCourse(const OwnedCourse& course, std::function<void()> close);
    void showAuthor(const OwnedCourse& course);

    // ---- book rows
    // "Half uploaded (3 chunks) — Teach Me with the SAME file to finish." for a draft, else none.
    static std::optional<std::string> draftHint(const KnowledgeAPI::MyBook& book);
    static bool canTeach(const KnowledgeAPI::MyBook& book);

    // ---- the review sheet
    const std::optional<OwnedCourse>& reviewing() const { return reviewing_; }
    int reviewStars() const { return reviewStars_; }
    const std::string& reviewText() const { return reviewText_; }
    bool reviewBusy() const { return reviewBusy_; }
    const std::optional<std::string>& reviewMessage() const { return reviewMsg_; }
    // Opens the sheet with an empty draft.
    void openReview(const OwnedCourse& course);
    void closeReview();
    void setReviewStars(int stars);
    void setReviewText(std::string text);
    bool canSubmitReview() const { return reviewStars_ >= 1 && !reviewBusy_; }
    void submitReview();

signals:
    void changed();
    void reviewChanged();

private:
    void loadBooks();
    void promptForReview();
    bool flag(const std::string& key) const;
    void storeFlag(const std::string& key);

    Dependencies deps_;
    std::vector<OwnedCourse> courses_;
    bool loading_ = true;
    CoursesProblem coursesProblem_ = CoursesProblem::none;
    std::string coursesFailure_;
    bool importing_ = false;
    std::optional<std::string> message_;
    std::vector<KnowledgeAPI::MyBook> books_;
    bool booksLoading_ = true;
    std::optional<OwnedCourse> reviewing_;
    int reviewStars_ = 0;
    std::string reviewText_;
    bool reviewBusy_ = false;
    std::optional<std::string> reviewMsg_;
    TaskSlot coursesTask_, booksTask_, reviewTask_;
};

}  // namespace kelvra
