#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <exception>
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
#include "shared/date_time.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class BoardLibraryUseCase;
class DiagnosticLog;
class ProgressRelay;
class TeachMeViewModel;

// What a run of Teach Me works with; given once, never replaced.
struct TeachMeRunDependencies {
    std::shared_ptr<KnowledgeAPI> knowledge;
    std::shared_ptr<const TeachBoardUseCase> useCase;
    // Where the run's board is made, given its root, or removed when the run made nothing.
    std::shared_ptr<const BoardLibraryUseCase> boards;
    // The canvas model's refreshCurrentGraph(); empty when there is no canvas model, and then no
    // run can start. Called on the GUI thread.
    std::function<void()> refreshCurrentGraph;
    // Told when the runs' board writes (a new board, its root, the removal of an empty one) have
    // all settled, so that the library lists the boards as stored; none: nobody is told. Called on
    // the GUI thread, once per settling, before becameIdle.
    std::function<void()> boardsChanged;
    // Handed to every run.
    ExpansionLevel expansionLevel = ExpansionLevel::beginner;
    // Dates new boards; none: the system clock.
    std::function<TimePoint()> now;
    // Where a failed run is recorded; none: it is not.
    std::shared_ptr<DiagnosticLog> log;
    // The pool the stores and runs use; none: the global pool.
    QThreadPool* pool = nullptr;
};

// A run of the teach-board use case into a new board made for the chosen book (a library book
// before a draft), and the progress it publishes. A run's events are read on the pool and applied
// here one after another, in order; a run that was stopped or reset is cancelled, and an event of
// it still queued changes nothing. One run at a time: a start while a start, a run or an upload is
// under way is refused. Emptying the created titles always notifies.
//
// A run whose first concept could not be made (its root question failed) has failed, although
// the use case finishes it normally: the sheet shows the reason, the log keeps it, and the new
// board, empty and without a root, is removed. So is the board of a run that stopped on an error
// before its first concept.
class TeachMeRunModel : public QObject {
    Q_OBJECT
public:
    TeachMeRunModel(TeachMeViewModel& state, TeachMeRunDependencies dependencies, QObject* parent = nullptr);
    ~TeachMeRunModel() override;

    // The titles of the concepts the current run created, in order.
    const std::vector<std::string>& createdTitles() const { return createdTitles_; }
    const std::string& currentQuestion() const { return currentQuestion_; }
    std::int64_t retrievedCount() const { return retrievedCount_; }
    std::int64_t skippedBranches() const { return skippedBranches_; }
    bool rootUngrounded() const { return rootUngrounded_; }
    // The board the latest run builds into, and its first concept (the board's root).
    const std::optional<Uuid>& taughtBoardId() const { return taughtBoardId_; }
    const std::optional<Uuid>& createdRootId() const { return createdRootId_; }

    // Makes a board for the chosen book and starts the run into it; returns before the board is
    // stored.
    void startTeaching();
    // Ends the run; what it stored stays.
    void stopBuild();

    // Whether a start, a run or a store of it is under way.
    bool isBusy() const;

signals:
    void createdTitlesChanged();
    void currentQuestionChanged();
    void retrievedCountChanged();
    void skippedBranchesChanged();
    void rootUngroundedChanged();
    void taughtBoardIdChanged();
    void createdRootIdChanged();
    // Every task of the run has ended (see isBusy); boardsChanged was called first when a board
    // was made or removed.
    void becameIdle();

private:
    struct Source {
        std::string bookId;
        std::string fileName;
    };

    void beginRun(std::uint64_t run, const Source& source, const Uuid& boardId);
    void handle(std::uint64_t run, const TeachBoardUseCase::TeachProgress& event);
    void endRun(std::uint64_t run, std::exception_ptr error);
    // Shows and logs a failed run; a board the run left empty is removed.
    void failRun(const std::string& message, const std::string& reason);
    void recordRoot(const Uuid& nodeId);
    void cancelRun();
    void clearRun();
    void markTeaching();
    void checkIdle();

    void setCurrentQuestion(std::string question);
    void setRetrievedCount(std::int64_t count);
    void setSkippedBranches(std::int64_t count);
    void setRootUngrounded(bool on);
    void setTaughtBoardId(std::optional<Uuid> id);
    void setCreatedRootId(std::optional<Uuid> id);

    TeachMeViewModel& state_;
    TeachMeRunDependencies deps_;
    std::shared_ptr<ProgressRelay> relay_;

    std::vector<std::string> createdTitles_;
    std::string currentQuestion_;
    std::int64_t retrievedCount_ = 0;
    std::int64_t skippedBranches_ = 0;
    bool rootUngrounded_ = false;
    std::optional<Uuid> taughtBoardId_;
    std::optional<Uuid> createdRootId_;

    bool createdRootSet_ = false;
    // Why the run's root question failed, when it did.
    std::optional<std::string> rootFailure_;
    // The run whose events apply; every start, stop and reset moves it on, so an event of an
    // earlier run still queued is dropped.
    std::uint64_t run_ = 0;
    bool starting_ = false;
    bool running_ = false;
    // A board was made or removed since boardsChanged was last called.
    bool boardsTouched_ = false;

    TaskSlot store_;
    TaskSlot build_;
    TaskGroup boardWrites_;
};

}  // namespace kelvra
