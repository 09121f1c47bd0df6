#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/enums.h"
#include "domain/repositories/knowledge_api.h"
#include "domain/usecases/teach_board_use_case.h"
#include "presentation/tasks/task_group.h"
#include "presentation/tasks/task_slot.h"
#include "presentation/viewmodels/teach_me/teach_me_phase.h"
#include "shared/date_time.h"
#include "shared/text_stream.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class BackendError;
class BoardLibraryUseCase;
class GraphRepository;
class ProgressRelay;

// What the Teach Me model works with; given once, never replaced.
struct TeachMeDependencies {
    std::shared_ptr<KnowledgeAPI> knowledge;
    std::shared_ptr<const TeachBoardUseCase> useCase;
    std::shared_ptr<GraphRepository> graphRepository;
    // The canvas model's refreshCurrentGraph(); empty when there is no canvas model, and then no
    // run can start. Called on the GUI thread.
    std::function<void()> refreshCurrentGraph;
    // Handed to every run.
    ExpansionLevel expansionLevel = ExpansionLevel::beginner;
    // Dates new boards; none: the system clock.
    std::function<TimePoint()> now;
    // The chunks of the document at a path (about 1,000 characters, 150 shared); they end with
    // the reader's error when the document cannot be read.
    std::function<TextStream(const std::string& path)> openChunks;
    // Waits between attempts of a batch; returns early when `stop` is requested. None: a wait on
    // the steady clock.
    std::function<void(std::chrono::milliseconds, std::stop_token)> wait;
    // The pool the library, restores, stores and runs use; none: the global pool.
    QThreadPool* pool = nullptr;
};

// The state and the logic behind the Teach Me sheet: the signed-in user's hosted books, the
// restore of an archived one, and a run of the teach-board use case into a new board made for
// the chosen book, whose progress it publishes. One instance per sheet, on the GUI thread.
//
// Every field notifies only on a real change (emptying the created titles always notifies). A
// run's events are read on the pool and applied here one after another, in order; a run that
// was stopped or reset is cancelled, and an event of it still queued changes nothing. One run at
// a time: a start while a start or a run is under way is refused.
class TeachMeViewModel : public QObject {
    Q_OBJECT
public:
    using Phase = TeachMePhase;
    using SourceTab = TeachMeSourceTab;
    using Book = KnowledgeAPI::Book;
    using MyBook = KnowledgeAPI::MyBook;

    // The depths a run may go to.
    static constexpr std::int64_t kMinDepth = 1;
    static constexpr std::int64_t kMaxDepth = 12;
    // Passages asked for per question.
    static constexpr std::int64_t kTopK = 6;

    explicit TeachMeViewModel(TeachMeDependencies dependencies, QObject* parent = nullptr);
    ~TeachMeViewModel() override;

    // ---- observed fields
    const Phase& phase() const { return phase_; }
    // The sheet sets configure when it opens with a book, and failed when no provider is usable.
    void setPhase(Phase phase);
    SourceTab sourceTab() const { return sourceTab_; }
    void setSourceTab(SourceTab tab);
    // The document picked for upload.
    const std::optional<std::string>& pickedFilePath() const { return pickedFilePath_; }
    void setPickedFilePath(std::optional<std::string> path);
    // The hosted book the upload created (or continued).
    const std::optional<Book>& draft() const { return draft_; }
    void setDraft(std::optional<Book> draft);
    std::int64_t chunkEstimate() const { return chunkEstimate_; }
    std::int64_t uploadedChunks() const { return uploadedChunks_; }
    // How deep a run may go, kept within kMinDepth…kMaxDepth.
    std::int64_t perRunDepth() const { return perRunDepth_; }
    void setPerRunDepth(std::int64_t depth);
    const std::string& rootQuestion() const { return rootQuestion_; }
    void setRootQuestion(std::string question);
    // The user's library in the backend's order.
    const std::vector<MyBook>& myBooks() const { return myBooks_; }
    const std::optional<MyBook>& selectedLibraryBook() const { return selectedLibraryBook_; }
    void setSelectedLibraryBook(std::optional<MyBook> book);
    // The book whose restore is running.
    const std::optional<std::string>& unarchivingBookId() const { return unarchivingBookId_; }
    // The titles of the concepts the current run created, in order.
    const std::vector<std::string>& createdTitles() const { return createdTitles_; }
    const std::string& currentQuestion() const { return currentQuestion_; }
    std::int64_t retrievedCount() const { return retrievedCount_; }
    std::int64_t skippedBranches() const { return skippedBranches_; }
    bool rootUngrounded() const { return rootUngrounded_; }
    // The board the latest run builds into, and its first concept (the board's root).
    const std::optional<Uuid>& taughtBoardId() const { return taughtBoardId_; }
    const std::optional<Uuid>& createdRootId() const { return createdRootId_; }

    // ---- operations
    // Fills the library once: nothing while it holds books or a load runs; a failure leaves it
    // empty (no message) and the next call tries again.
    void loadLibrary();
    // A library book is selected and its status is exactly "archived".
    bool selectedBookIsArchived() const;
    // Restores the selected archived book, then reloads the library and selects the book again.
    void unarchiveSelectedBook();
    // Restores the selected archived book, and starts teaching once it is no longer archived.
    void unarchiveThenTeach();
    // Makes a board for the chosen book (a library book before a draft) and starts the run into
    // it; returns before the board is stored.
    void startTeaching();
    // Ends the run; what it stored stays.
    void stopBuild();
    // Back to source picking: cancels the run and the upload, clears the source and the run's
    // list; the library, the depth, the question and the last run's board and root stay.
    void reset();

    // Uploads the picked document as a hosted book: continues the user's draft of the same file
    // (after the chunks the backend holds) or creates one, sends the chunks in batches of 64
    // (three attempts, 2 s and 5 s apart; the last batch once), and ends in configure with the
    // book as the draft, or failed. Nothing while an upload, a start or a run is under way.
    void startUploadFlow();
    // Whether an upload is under way.
    bool isUploading() const { return uploading_; }

    // Whether a start or a run is under way (a second start is refused meanwhile).
    bool isTeaching() const { return starting_ || running_; }
    // Whether any of the model's work is under way.
    bool isBusy() const;

    // A backend failure as text for the user.
    static std::string describe(const BackendError& error);
    // A file name's form for matching: its last extension removed, lower-cased, only letters and
    // digits of any script ("My Book (2).PDF" → "mybook2").
    static std::string fileStem(const std::string& fileName);
    // A title's form for matching: lower-cased letters and digits, nothing removed.
    static std::string titleStem(const std::string& title);
    // Chunks per batch, attempts of a batch, the waits before the second and third attempt.
    static constexpr std::size_t kBatchSize = 64;
    static constexpr int kAttempts = 3;
    static constexpr std::chrono::milliseconds kRetryWaits[2] = {std::chrono::seconds(2),
                                                                 std::chrono::seconds(5)};
    // The sentence after an upload's failure.
    static constexpr const char* kKeptSentence =
        " Already-uploaded chunks are kept — retry the SAME file to continue.";

    // A file name without its last extension: "Cells.pdf" → "Cells", "a.b.c" → "a.b".
    static std::string withoutExtension(const std::string& fileName);

signals:
    void phaseChanged();
    void sourceTabChanged();
    void pickedFilePathChanged();
    void draftChanged();
    void chunkEstimateChanged();
    void uploadedChunksChanged();
    void perRunDepthChanged();
    void rootQuestionChanged();
    void myBooksChanged();
    void selectedLibraryBookChanged();
    void unarchivingBookIdChanged();
    void createdTitlesChanged();
    void currentQuestionChanged();
    void retrievedCountChanged();
    void skippedBranchesChanged();
    void rootUngroundedChanged();
    void taughtBoardIdChanged();
    void createdRootIdChanged();
    // Every task of the model has ended (see isBusy).
    void becameIdle();

private:
    struct Source {
        std::string bookId;
        std::string fileName;
    };

    void restore(bool thenTeach);
    struct UploadPlan;
    void applyUpload(std::uint64_t upload, const std::function<void(TeachMeViewModel&)>& change);
    // Sends one batch, up to kAttempts times; a stop during a wait ends it with CancellationError.
    static KnowledgeAPI::ChunkUploadAnswer sendWithRetry(
        KnowledgeAPI& knowledge, const std::function<void(std::chrono::milliseconds, std::stop_token)>& wait,
        const std::string& bookId, std::int64_t start, const std::vector<std::string>& chunks,
        const std::string& fileName, std::stop_token stop);
    void beginRun(std::uint64_t run, const Source& source, const Uuid& boardId);
    void handle(std::uint64_t run, const TeachBoardUseCase::TeachProgress& event);
    void endRun(std::uint64_t run, std::exception_ptr error);
    void recordRoot(const Uuid& nodeId);
    void cancelRun();
    void clearCreatedTitles();
    void checkIdle();

    void setChunkEstimate(std::int64_t value);
    void setUploadedChunks(std::int64_t value);
    void setMyBooks(std::vector<MyBook> books);
    void setUnarchivingBookId(std::optional<std::string> id);
    void setCurrentQuestion(std::string question);
    void setRetrievedCount(std::int64_t count);
    void setSkippedBranches(std::int64_t count);
    void setRootUngrounded(bool on);
    void setTaughtBoardId(std::optional<Uuid> id);
    void setCreatedRootId(std::optional<Uuid> id);

    TeachMeDependencies deps_;
    std::shared_ptr<const BoardLibraryUseCase> boards_;  // over deps_.graphRepository
    std::shared_ptr<ProgressRelay> relay_;

    Phase phase_;
    SourceTab sourceTab_ = SourceTab::upload;
    std::optional<std::string> pickedFilePath_;
    std::optional<Book> draft_;
    std::int64_t chunkEstimate_ = 0;
    std::int64_t uploadedChunks_ = 0;
    std::int64_t perRunDepth_ = 2;
    std::string rootQuestion_;
    std::vector<MyBook> myBooks_;
    std::optional<MyBook> selectedLibraryBook_;
    std::optional<std::string> unarchivingBookId_;
    std::vector<std::string> createdTitles_;
    std::string currentQuestion_;
    std::int64_t retrievedCount_ = 0;
    std::int64_t skippedBranches_ = 0;
    bool rootUngrounded_ = false;
    std::optional<Uuid> taughtBoardId_;
    std::optional<Uuid> createdRootId_;

    bool createdRootSet_ = false;
    // The run whose events apply; every start, stop and reset moves it on, so an event of an
    // earlier run still queued is dropped.
    std::uint64_t run_ = 0;
    bool starting_ = false;
    bool running_ = false;
    // The same for uploads: a reset moves it on, so a cancelled upload changes nothing.
    std::uint64_t uploadRun_ = 0;
    bool uploading_ = false;

    TaskSlot library_;
    TaskSlot restore_;
    TaskSlot store_;
    TaskSlot build_;
    TaskSlot upload_;
    TaskGroup boardWrites_;
};

}  // namespace kelvra
