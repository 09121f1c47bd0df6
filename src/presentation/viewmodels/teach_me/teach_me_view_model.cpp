#include "presentation/viewmodels/teach_me/teach_me_view_model.h"

#include <algorithm>
#include <utility>

#include "domain/entities/backend_error.h"
#include "domain/entities/knowledge_graph_info.h"
#include "domain/usecases/board_library_use_case.h"
#include "presentation/tasks/progress_relay.h"

namespace kelvra {

namespace {

template <class T>
bool changes(T& field, T value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}

// The reason of a failed call, in words for the user.
std::string reasonOf(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const BackendError& e) {
        return TeachMeViewModel::describe(e);
    } catch (...) {  // any other error speaks for itself
    }
    return errorMessage(error);
}

}  // namespace

TeachMeViewModel::TeachMeViewModel(TeachMeDependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_(std::move(dependencies)),
      boards_(std::make_shared<const BoardLibraryUseCase>(deps_.graphRepository, nullptr)),
      relay_(ProgressRelay::to(this)),
      library_(deps_.pool),
      restore_(deps_.pool),
      store_(deps_.pool),
      build_(deps_.pool),
      upload_(deps_.pool),
      boardWrites_(deps_.pool) {
    if (!deps_.now) deps_.now = [] { return std::chrono::system_clock::now(); };
}

TeachMeViewModel::~TeachMeViewModel() {
    relay_->close();
}

// ---- setters

void TeachMeViewModel::setPhase(Phase phase) {
    if (changes(phase_, std::move(phase))) emit phaseChanged();
}
void TeachMeViewModel::setSourceTab(SourceTab tab) {
    if (changes(sourceTab_, tab)) emit sourceTabChanged();
}
void TeachMeViewModel::setPickedFilePath(std::optional<std::string> path) {
    if (changes(pickedFilePath_, std::move(path))) emit pickedFilePathChanged();
}
void TeachMeViewModel::setDraft(std::optional<Book> draft) {
    if (changes(draft_, std::move(draft))) emit draftChanged();
}
void TeachMeViewModel::setChunkEstimate(std::int64_t value) {
    if (changes(chunkEstimate_, value)) emit chunkEstimateChanged();
}
void TeachMeViewModel::setUploadedChunks(std::int64_t value) {
    if (changes(uploadedChunks_, value)) emit uploadedChunksChanged();
}
void TeachMeViewModel::setPerRunDepth(std::int64_t depth) {
    if (changes(perRunDepth_, std::clamp(depth, kMinDepth, kMaxDepth))) emit perRunDepthChanged();
}
void TeachMeViewModel::setRootQuestion(std::string question) {
    if (changes(rootQuestion_, std::move(question))) emit rootQuestionChanged();
}
void TeachMeViewModel::setMyBooks(std::vector<MyBook> books) {
    if (changes(myBooks_, std::move(books))) emit myBooksChanged();
}
void TeachMeViewModel::setSelectedLibraryBook(std::optional<MyBook> book) {
    if (changes(selectedLibraryBook_, std::move(book))) emit selectedLibraryBookChanged();
}
void TeachMeViewModel::setUnarchivingBookId(std::optional<std::string> id) {
    if (changes(unarchivingBookId_, std::move(id))) emit unarchivingBookIdChanged();
}
void TeachMeViewModel::setCurrentQuestion(std::string question) {
    if (changes(currentQuestion_, std::move(question))) emit currentQuestionChanged();
}
void TeachMeViewModel::setRetrievedCount(std::int64_t count) {
    if (changes(retrievedCount_, count)) emit retrievedCountChanged();
}
void TeachMeViewModel::setSkippedBranches(std::int64_t count) {
    if (changes(skippedBranches_, count)) emit skippedBranchesChanged();
}
void TeachMeViewModel::setRootUngrounded(bool on) {
    if (changes(rootUngrounded_, on)) emit rootUngroundedChanged();
}
void TeachMeViewModel::setTaughtBoardId(std::optional<Uuid> id) {
    if (changes(taughtBoardId_, std::move(id))) emit taughtBoardIdChanged();
}
void TeachMeViewModel::setCreatedRootId(std::optional<Uuid> id) {
    if (changes(createdRootId_, std::move(id))) emit createdRootIdChanged();
}
void TeachMeViewModel::clearCreatedTitles() {
    createdTitles_.clear();
    emit createdTitlesChanged();
}

// ---- texts

std::string TeachMeViewModel::describe(const BackendError& error) {
    using K = BackendError::Kind;
    switch (error.kind()) {
        case K::rateLimited:
            return "Too many requests — wait a moment and retry.";
        case K::server:
            return error.message().empty() ? "The server rejected the request." : error.message();
        case K::network:
            return "Can't reach the server. Check your connection.";
        case K::invalidRequest:
            return "Something went wrong building the request.";
        case K::unauthenticated:
            return "Log in first — books are tied to your account.";
        case K::notVerified:
            return "Confirm your email first.";
        case K::alreadyRegistered:
            return "An account with this email already exists.";
        case K::decoding:
            return "The server returned an unexpected response.";
    }
    return error.userMessage();
}

std::string TeachMeViewModel::withoutExtension(const std::string& fileName) {
    const auto slash = fileName.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = fileName.rfind('.');
    // A leading dot names a hidden file, and a trailing one ends no extension.
    if (dot == std::string::npos || dot <= nameStart || dot + 1 == fileName.size()) return fileName;
    return fileName.substr(0, dot);
}

// ---- the library

void TeachMeViewModel::loadLibrary() {
    if (!myBooks_.empty() || library_.isRunning()) return;
    library_.start(
        this, [knowledge = deps_.knowledge](std::stop_token stop) { return knowledge->myBooks(stop); },
        [this](TaskResult<std::vector<MyBook>> result) {
            // A failure leaves the list empty, and the next visit tries again.
            if (result.ok() && myBooks_.empty()) setMyBooks(std::move(result).value());
            checkIdle();
        });
}

bool TeachMeViewModel::selectedBookIsArchived() const {
    return selectedLibraryBook_ && selectedLibraryBook_->status == "archived";
}

void TeachMeViewModel::unarchiveSelectedBook() {
    restore(false);
}

void TeachMeViewModel::unarchiveThenTeach() {
    if (isTeaching()) return;
    restore(true);
}

void TeachMeViewModel::restore(bool thenTeach) {
    if (!selectedBookIsArchived() || unarchivingBookId_) return;
    const std::string bookId = selectedLibraryBook_->id;
    setUnarchivingBookId(bookId);
    struct Restored {
        std::optional<std::vector<MyBook>> books;  // none when the reload failed
    };
    restore_.start(
        this,
        [knowledge = deps_.knowledge, bookId](std::stop_token stop) {
            // The answer itself is not consulted: what did not fail is done.
            knowledge->restore(bookId, stop);
            Restored restored;
            try {
                restored.books = knowledge->myBooks(stop);
            } catch (const CancellationError&) {
                throw;
            } catch (...) {  // the old list stays
            }
            return restored;
        },
        [this, bookId, thenTeach](TaskResult<Restored> result) {
            setUnarchivingBookId(std::nullopt);
            if (result.cancelled()) return checkIdle();
            if (!result.ok()) {
                setPhase(Phase::failed("Couldn't restore the archived book — " + reasonOf(result.error()) +
                                       ". Try again."));
                return checkIdle();
            }
            if (auto& books = result.value().books) setMyBooks(std::move(*books));
            const auto match = std::find_if(myBooks_.begin(), myBooks_.end(),
                                            [&](const MyBook& b) { return b.id == bookId; });
            if (match != myBooks_.end()) setSelectedLibraryBook(*match);
            if (thenTeach && !selectedBookIsArchived()) startTeaching();
            checkIdle();
        });
}

// ---- a run

void TeachMeViewModel::startTeaching() {
    if (isTeaching() || uploading_) return;
    if (!deps_.refreshCurrentGraph) {
        setPhase(Phase::failed("Create or open a board first — Teach Me builds into the current board."));
        return;
    }
    Source source;
    if (selectedLibraryBook_) {
        if (selectedBookIsArchived()) {
            setPhase(
                Phase::failed("This book is archived — restore it first (Unarchive), then start teaching."));
            return;
        }
        source = {selectedLibraryBook_->id, selectedLibraryBook_->title};
    } else if (draft_) {
        std::string fileName = draft_->title;
        if (pickedFilePath_) {
            const auto slash = pickedFilePath_->rfind('/');
            fileName = slash == std::string::npos ? *pickedFilePath_ : pickedFilePath_->substr(slash + 1);
        }
        source = {draft_->id, std::move(fileName)};
    } else {
        setPhase(Phase::failed("No book selected."));
        return;
    }

    KnowledgeGraphInfo board;
    board.id = Uuid::random();
    board.title = withoutExtension(source.fileName);
    board.createdAt = board.updatedAt = deps_.now();
    BoardConfig config;
    config.knowledgeBookId = source.bookId;
    board.boardConfig = config;

    starting_ = true;
    const std::uint64_t run = ++run_;
    store_.start(
        this, [boards = boards_, board](std::stop_token) { boards->create(board); },
        [this, run, source, boardId = board.id](TaskResult<void> result) {
            starting_ = false;
            if (run != run_) return checkIdle();  // stopped or reset meanwhile
            // Without its board a run would fill nothing that can be opened.
            if (!result.ok()) {
                setPhase(Phase::failed(result.errorMessage()));
                return checkIdle();
            }
            beginRun(run, source, boardId);
        });
}

void TeachMeViewModel::beginRun(std::uint64_t run, const Source& source, const Uuid& boardId) {
    setTaughtBoardId(boardId);
    clearCreatedTitles();
    setSkippedBranches(0);
    setRootUngrounded(false);
    createdRootSet_ = false;
    setPhase(Phase::building());
    running_ = true;

    TeachBoardUseCase::RunInput input;
    input.graphId = boardId;
    input.bookId = source.bookId;
    input.fileName = source.fileName;
    input.perRunDepth = perRunDepth_;
    input.expansionLevel = deps_.expansionLevel;
    if (selectedLibraryBook_ || draft_) input.rootQuestion = rootQuestion_;
    input.existingNodeCount = 0;
    input.retrieve = [knowledge = deps_.knowledge, bookId = source.bookId](const std::string& question,
                                                                           std::stop_token stop) {
        return knowledge->query(bookId, question, kTopK, std::move(stop));
    };

    build_.start(
        this,
        [useCase = deps_.useCase, input = std::move(input), relay = relay_, run, this](std::stop_token stop) {
            // `this` is only used inside posts, which the relay drops once the model is gone.
            TeachBoardUseCase::Stream stream = useCase->run(input);
            try {
                while (auto event = stream.next(stop))
                    relay->post([this, run, e = std::move(*event)] { handle(run, e); });
            } catch (const CancellationError&) {
                return;      // stopped: nothing more is applied
            } catch (...) {  // the run's own failure, applied after its events
                relay->post([this, run, error = std::current_exception()] { endRun(run, error); });
                return;
            }
            relay->post([this, run] { endRun(run, nullptr); });
        },
        [this](TaskResult<void>) { checkIdle(); });
}

void TeachMeViewModel::handle(std::uint64_t run, const TeachBoardUseCase::TeachProgress& event) {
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
            if (taughtBoardId_ && !createdRootSet_) {
                createdRootSet_ = true;
                setCreatedRootId(event.node->id);
                recordRoot(event.node->id);
            }
            if (createdTitles_.size() % 10 == 0 && deps_.refreshCurrentGraph) deps_.refreshCurrentGraph();
            break;
        }
        case K::branchFailed:
            setSkippedBranches(skippedBranches_ + 1);
            break;
        case K::ungrounded:
            setRootUngrounded(true);
            break;
        case K::finished:
            setPhase(Phase::done(event.count));
            break;
    }
}

void TeachMeViewModel::recordRoot(const Uuid& nodeId) {
    boardWrites_.start(
        this,
        [boards = boards_, boardId = *taughtBoardId_, nodeId](std::stop_token) {
            boards->recordRoot(boardId, nodeId);
        },
        // A root that could not be recorded leaves the board without one; the run goes on.
        [this](TaskResult<void>) { checkIdle(); });
}

void TeachMeViewModel::endRun(std::uint64_t run, std::exception_ptr error) {
    if (run != run_) return;
    running_ = false;
    if (error)
        setPhase(Phase::failed("Build stopped: " + errorMessage(error)));
    else if (phase_.is(Phase::Kind::building))
        setPhase(Phase::done(static_cast<std::int64_t>(createdTitles_.size())));
    checkIdle();
}

void TeachMeViewModel::cancelRun() {
    ++run_;
    running_ = false;
    build_.cancel();
}

void TeachMeViewModel::stopBuild() {
    cancelRun();
    setPhase(Phase::done(static_cast<std::int64_t>(createdTitles_.size())));
    checkIdle();
}

void TeachMeViewModel::reset() {
    cancelRun();
    upload_.cancel();
    ++uploadRun_;
    uploading_ = false;
    setPhase(Phase::pickSource());
    setPickedFilePath(std::nullopt);
    setDraft(std::nullopt);
    setSelectedLibraryBook(std::nullopt);
    clearCreatedTitles();
    setSkippedBranches(0);
    setRootUngrounded(false);
    createdRootSet_ = false;
    checkIdle();
}

bool TeachMeViewModel::isBusy() const {
    return starting_ || running_ || uploading_ || library_.isRunning() || restore_.isRunning() ||
           store_.isRunning() || build_.isRunning() || upload_.isRunning() || boardWrites_.runningCount() > 0;
}

void TeachMeViewModel::checkIdle() {
    if (!isBusy()) emit becameIdle();
}

}  // namespace kelvra
