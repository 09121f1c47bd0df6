/*
 * Turns the chosen book into a new board and fills it with concepts. startTeaching picks the
 * source and stores an empty board on the pool; beginRun then starts the build task, which reads
 * the use case's events and posts them to handle on the GUI thread, and endRun closes the run. The
 * number run_ ties these stages together: a stage carrying an older number goes no further, so
 * code that ends or replaces a run must move it on. starting_ and running_ feed the teaching mark,
 * and checkIdle is called wherever work may have ended.
 */
#include "presentation/viewmodels/teach_me/teach_me_run_model.h"
#include "presentation/viewmodels/teach_me/field_change.h"

#include <utility>

#include "domain/entities/knowledge_graph_info.h"
#include "domain/repositories/diagnostic_log.h"
#include "domain/usecases/board_library_use_case.h"
#include "presentation/tasks/progress_relay.h"
#include "presentation/viewmodels/teach_me/teach_me_view_model.h"

namespace kelvra {

using teach_me_detail::changes;

using Phase = TeachMePhase;

namespace {

// A reason as the end of a sentence.
std::string sentence(std::string reason) {
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\n')) reason.pop_back();
    // A reason made of blanks alone has been stripped to nothing by now, and back() below needs at
    // least one character.
    if (reason.empty()) return "no reason was given.";
    const char last = reason.back();
    // "quota exceeded\n" becomes "quota exceeded.", while "Why?" keeps its own mark and gets no
    // second one.
    if (last != '.' && last != '!' && last != '?') reason += '.';
    return reason;
}

}  // namespace

TeachMeRunModel::TeachMeRunModel(TeachMeViewModel& state, TeachMeRunDependencies dependencies,
                                 QObject* parent)
    : QObject(parent),
      state_(state),
      deps_(std::move(dependencies)),
      relay_(ProgressRelay::to(this)),
      store_(deps_.pool),
      build_(deps_.pool),
      boardWrites_(deps_.pool) {
    if (!deps_.now) deps_.now = [] { return std::chrono::system_clock::now(); };
    // The order matters on a reset: cancelRun moves run_ on first, so queued events of the old run
    // cannot refill the list that clearRun empties.
    connect(&state_, &TeachMeViewModel::resetRequested, this, [this] {
        cancelRun();
        clearRun();
        checkIdle();
    });
}

TeachMeRunModel::~TeachMeRunModel() {
    // The build task holds its own reference to the relay and may outlive this model; closing it
    // drops later posts, which would otherwise reach a destroyed object.
    relay_->close();
}

void TeachMeRunModel::setCurrentQuestion(std::string question) {
    // changes() stores the value as well as comparing it: the setters here assign nothing
    // themselves and signal only when it returns true.
    if (changes(currentQuestion_, std::move(question))) emit currentQuestionChanged();
}
void TeachMeRunModel::setRetrievedCount(std::int64_t count) {
    if (changes(retrievedCount_, count)) emit retrievedCountChanged();
}
void TeachMeRunModel::setSkippedBranches(std::int64_t count) {
    if (changes(skippedBranches_, count)) emit skippedBranchesChanged();
}
void TeachMeRunModel::setRootUngrounded(bool on) {
    if (changes(rootUngrounded_, on)) emit rootUngroundedChanged();
}
void TeachMeRunModel::setTaughtBoardId(std::optional<Uuid> id) {
    if (changes(taughtBoardId_, std::move(id))) emit taughtBoardIdChanged();
}
void TeachMeRunModel::setCreatedRootId(std::optional<Uuid> id) {
    if (changes(createdRootId_, std::move(id))) emit createdRootIdChanged();
}

// The list of the run and its marks, emptied for a new run or a reset.
void TeachMeRunModel::clearRun() {
    createdTitles_.clear();
    emit createdTitlesChanged();
    setSkippedBranches(0);
    setRootUngrounded(false);
    // Lets the next created concept count as the root again. createdRootId_ itself is left as it
    // was until that concept arrives.
    createdRootSet_ = false;
    rootFailure_.reset();
}

void TeachMeRunModel::markTeaching() {
    // Has to be called after either flag changes, since startTeaching refuses a second start by
    // this mark and not by the flags.
    state_.setTeaching(starting_ || running_);
}

void TeachMeRunModel::startTeaching() {
    if (state_.isTeaching() || state_.isUploading()) return;
    if (!deps_.refreshCurrentGraph) {
        state_.setPhase(
            Phase::failed("Create or open a board first — Teach Me builds into the current board."));
        return;
    }
    const auto& libraryBook = state_.selectedLibraryBook();
    const auto& draft = state_.draft();
    const auto& picked = state_.pickedFilePath();
    Source source;
    // A library book wins over a draft when both are present.
    if (libraryBook) {
        if (state_.selectedBookIsArchived()) {
            state_.setPhase(
                Phase::failed("This book is archived — restore it first (Unarchive), then start teaching."));
            return;
        }
        source = {libraryBook->id, libraryBook->title};
    } else if (draft) {
        // The draft's title stands in for the file name when no file is picked. With
        // "/books/optics.pdf" picked the name is "optics.pdf"; a path without a slash is taken
        // whole.
        std::string fileName = draft->title;
        if (picked) {
            const auto slash = picked->rfind('/');
            fileName = slash == std::string::npos ? *picked : picked->substr(slash + 1);
        }
        source = {draft->id, std::move(fileName)};
    } else {
        state_.setPhase(Phase::failed("No book selected."));
        return;
    }

    KnowledgeGraphInfo board;
    // The id is made here and not by the store, so the callback below knows which board to build
    // into without reading it back.
    board.id = Uuid::random();
    board.title = TeachMeViewModel::withoutExtension(source.fileName);
    board.createdAt = board.updatedAt = deps_.now();
    BoardConfig config;
    config.knowledgeBookId = source.bookId;
    board.boardConfig = config;

    // Set before the task starts, so that another start is refused while the board is still being
    // stored.
    starting_ = true;
    markTeaching();
    // The callback compares this copy with run_ to learn whether a stop or reset came while the
    // board was being stored. The store itself ignores its stop token, so the board is made all
    // the same.
    const std::uint64_t run = ++run_;
    store_.start(
        this, [boards = deps_.boards, board](std::stop_token) { boards->create(board); },
        [this, run, source, boardId = board.id](TaskResult<void> result) {
            starting_ = false;
            markTeaching();
            // Noted before the run number is checked: a board stored for a start that was stopped
            // meanwhile exists too, and the library has to hear of it.
            if (result.ok()) boardsTouched_ = true;
            if (run != run_) return checkIdle();  // stopped or reset meanwhile
            // Without its board a run would fill nothing that can be opened.
            if (!result.ok()) {
                state_.setPhase(Phase::failed(result.errorMessage()));
                return checkIdle();
            }
            beginRun(run, source, boardId);
        });
}

void TeachMeRunModel::beginRun(std::uint64_t run, const Source& source, const Uuid& boardId) {
    // Set before the build task starts, because handle needs the board's id when the first concept
    // arrives, to record that concept as the root.
    setTaughtBoardId(boardId);
    clearRun();
    state_.setPhase(Phase::building());
    running_ = true;
    markTeaching();

    TeachBoardUseCase::RunInput input;
    input.graphId = boardId;
    input.bookId = source.bookId;
    input.fileName = source.fileName;
    // The depth and the root question are read now, after the board was stored, whereas the book
    // and file name were fixed when the start was asked for.
    input.perRunDepth = state_.perRunDepth();
    input.expansionLevel = deps_.expansionLevel;
    if (state_.selectedLibraryBook() || state_.draft()) input.rootQuestion = state_.rootQuestion();
    // The board was made a moment ago for this run, so it holds no concepts yet.
    input.existingNodeCount = 0;
    // The book is asked for as many passages per question as the use case's settings say.
    input.retrieve = [knowledge = deps_.knowledge, bookId = source.bookId,
                      topK = deps_.useCase->settings().topK](const std::string& question,
                                                             std::stop_token stop) {
        return knowledge->query(bookId, question, topK, std::move(stop));
    };

    build_.start(
        this,
        [useCase = deps_.useCase, input = std::move(input), relay = relay_, run, this](std::stop_token stop) {
            // `this` is only used inside posts, which the relay drops once the model is gone.
            TeachBoardUseCase::Stream stream = useCase->run(input);
            try {
                // The event is moved into the post, so the GUI thread owns its copy while this
                // loop goes on to the next one.
                while (auto event = stream.next(stop))
                    relay->post([this, run, e = std::move(*event)] { handle(run, e); });
            } catch (const CancellationError&) {
                // No endRun is posted here: cancelRun has already cleared running_ and moved run_
                // on, so it would be ignored.
                return;      // stopped: nothing more is applied
            } catch (...) {  // the run's own failure, applied after its events
                // The exception is captured as a pointer because the handler is long over when the
                // GUI thread reads it.
                relay->post([this, run, error = std::current_exception()] { endRun(run, error); });
                return;
            }
            // Goes through the same relay as the events, behind them, so the run ends after its
            // last event has been applied.
            relay->post([this, run] { endRun(run, nullptr); });
        },
        [this](TaskResult<void>) { checkIdle(); });
}

void TeachMeRunModel::handle(std::uint64_t run, const TeachBoardUseCase::TeachProgress& event) {
    if (run != run_) return;
    using K = TeachBoardUseCase::TeachProgress::Kind;
    switch (event.kind) {
        case K::exploring:
            setCurrentQuestion(event.text);
            break;
        case K::retrieved:
            setRetrievedCount(event.count);
            break;
        case K::created: {
            if (!event.node) break;
            createdTitles_.push_back(event.node->title);
            emit createdTitlesChanged();
            // The flag decides and not createdRootId_, which may still hold the root of an earlier
            // run. Later concepts of this run find it set and leave the root alone.
            if (taughtBoardId_ && !createdRootSet_) {
                createdRootSet_ = true;
                setCreatedRootId(event.node->id);
                recordRoot(event.node->id);
            }
            // The canvas is refreshed in steps of ten to spare it a reload per concept: a run of
            // 23 concepts refreshes it here at 10 and at 20.
            if (createdTitles_.size() % 10 == 0 && deps_.refreshCurrentGraph) deps_.refreshCurrentGraph();
            break;
        }
        case K::branchFailed:
            // A failed root question counts as a skipped branch too.
            setSkippedBranches(skippedBranches_ + 1);
            // Before the first concept only the root question can fail.
            if (createdTitles_.empty() && !rootFailure_) rootFailure_ = event.text;
            break;
        case K::ungrounded:
            setRootUngrounded(true);
            break;
        case K::finished:
            // Both conditions are needed: a run that noted a root failure but went on to create
            // concepts still ends as done.
            if (rootFailure_ && createdTitles_.empty())
                failRun(
                    "Nothing was taught — the first concept could not be made. " + sentence(*rootFailure_),
                    *rootFailure_);
            else
                state_.setPhase(Phase::done(event.count));
            break;
    }
}

void TeachMeRunModel::recordRoot(const Uuid& nodeId) {
    // The board id is copied when the task is made, so a later change of taughtBoardId_ cannot
    // send the root to another board.
    boardWrites_.start(
        this,
        [boards = deps_.boards, boardId = *taughtBoardId_, nodeId](std::stop_token) {
            boards->recordRoot(boardId, nodeId);
        },
        // A root that could not be recorded leaves the board without one; the run goes on.
        [this](TaskResult<void>) { checkIdle(); });
}

void TeachMeRunModel::endRun(std::uint64_t run, std::exception_ptr error) {
    if (run != run_) return;
    running_ = false;
    markTeaching();
    if (error)
        failRun("Build stopped: " + errorMessage(error), errorMessage(error));
    else if (state_.phase().is(Phase::Kind::building))
        state_.setPhase(Phase::done(static_cast<std::int64_t>(createdTitles_.size())));
    checkIdle();
}

void TeachMeRunModel::failRun(const std::string& message, const std::string& reason) {
    state_.setPhase(Phase::failed(message));
    if (deps_.log) {
        // The log gets the bare reason with the count, such as "timed out (1 concept made)", not
        // the sentence shown to the user.
        const std::string concepts = std::to_string(createdTitles_.size());
        deps_.log->log(
            LogLevel::error, LogCategory::ai, "Teach Me failed",
            reason + " (" + concepts + (createdTitles_.size() == 1 ? " concept" : " concepts") + " made)");
    }
    // A board with at least one concept is kept, even though its run failed.
    if (!createdTitles_.empty() || !taughtBoardId_) return;
    // Nothing was made: the board would stay in the library empty and without a root.
    const Uuid boardId = *taughtBoardId_;
    // Cleared before the removal starts, so nobody is pointed at a board that is about to go. The
    // id was copied above for the task.
    setTaughtBoardId(std::nullopt);
    boardWrites_.start(
        this, [boards = deps_.boards, boardId](std::stop_token) { boards->removeEmpty(boardId); },
        // A board that could not be removed stays empty in the library; nothing more can be done here.
        [this](TaskResult<void>) {
            // Set whether or not the removal worked, so the library reads its list again in both
            // cases.
            boardsTouched_ = true;
            checkIdle();
        });
}

void TeachMeRunModel::cancelRun() {
    // Moved on before the task is cancelled, because events already posted are beyond the reach of
    // the cancel. starting_ stays as it is: a board still being stored is not interrupted, and its
    // callback clears the flag.
    ++run_;
    running_ = false;
    markTeaching();
    build_.cancel();
}

void TeachMeRunModel::stopBuild() {
    cancelRun();
    // Stopping is not a failure: after three concepts the phase is done with 3.
    state_.setPhase(Phase::done(static_cast<std::int64_t>(createdTitles_.size())));
    checkIdle();
}

bool TeachMeRunModel::isBusy() const {
    // The flags alone are not enough: after a stop running_ is false at once, while the cancelled
    // task may still be winding down.
    return starting_ || running_ || store_.isRunning() || build_.isRunning() ||
           boardWrites_.runningCount() > 0;
}

void TeachMeRunModel::checkIdle() {
    if (isBusy()) return;
    // exchange clears the mark before the call, so a boardsChanged that leads back here does not
    // repeat itself. becameIdle can be sent when nothing was running, as after a reset of an idle
    // model.
    if (std::exchange(boardsTouched_, false) && deps_.boardsChanged) deps_.boardsChanged();
    emit becameIdle();
}

}  // namespace kelvra
