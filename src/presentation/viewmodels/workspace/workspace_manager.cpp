/*
 * Holds the ordered list of open boards and the one in front, and mirrors both to the preferences.
 * Operations that change tabs build a new list, hand it to setOpenBoardIds(), then call
 * setActiveBoardId(), and most end in persist(). The list goes first so that a listener to the
 * active-board signal already finds that board among the open ones; both signals go out before the
 * write. openNew() does its storing through the task group and comes back through open(), so a new
 * board takes the same path as an existing one.
 */
#include "presentation/viewmodels/workspace/workspace_manager.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "domain/entities/knowledge_graph_info.h"
#include "domain/entities/store_refusal.h"
#include "domain/repositories/diagnostic_log.h"
#include "domain/repositories/preference_store.h"
#include "domain/usecases/board_library_use_case.h"
#include "shared/task.h"

namespace kelvra {

namespace {

// The user's sentence for a board the store refused, with the store's reason.
QString notCreatedMessage(const std::exception_ptr& error) {
    // fromStdString() reads UTF-8, so the angle mark in the literal below depends on a UTF-8
    // execution character set.
    return QString::fromStdString("The new board was not created: " + storeRefusalWords(error) +
                                  " Details are in Help \u203A Diagnostics.");
}

}  // namespace

// A null clock is replaced here, so openNew() can use clock_ unchecked. The boards and preferences
// pointers are also used unchecked and must not be null.
WorkspaceManager::WorkspaceManager(std::shared_ptr<const BoardLibraryUseCase> boards,
                                   std::shared_ptr<PreferenceStore> preferences,
                                   std::shared_ptr<TimeSource> clock, QObject* parent)
    : QObject(parent),
      boards_(std::move(boards)),
      preferences_(std::move(preferences)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemTimeSource>()) {}

WorkspaceManager::~WorkspaceManager() = default;

bool WorkspaceManager::isOpen(const Uuid& id) const {
    return std::find(openBoardIds_.begin(), openBoardIds_.end(), id) != openBoardIds_.end();
}

void WorkspaceManager::setOpenBoardIds(std::vector<Uuid> ids, bool notifyAlways) {
    // Compared before the move, which empties `ids`. Order counts: [A, B] against [B, A] is a
    // change, because it is the tab order.
    const bool changed = ids != openBoardIds_;
    openBoardIds_ = std::move(ids);
    // close() and boardsRemoved() force the signal, so their listeners hear of the call even if
    // the list came out equal.
    if (changed || notifyAlways) emit openBoardIdsChanged();
}

void WorkspaceManager::setActiveBoardId(const std::optional<Uuid>& id) {
    if (id == activeBoardId_) return;
    activeBoardId_ = id;
    emit activeBoardIdChanged();
}

std::vector<Uuid> WorkspaceManager::persistedOpenBoardIds() const {
    const std::optional<std::string> stored = preferences_->string(kOpenBoardsKey);
    if (!stored) return {};
    // Anything but a JSON array of strings gives no tabs.
    const nlohmann::json parsed = nlohmann::json::parse(*stored, nullptr, /*allow_exceptions=*/false);
    // Malformed text parses to a discarded value instead of throwing, and that is not an array
    // either, so this one test covers both cases.
    if (!parsed.is_array()) return {};
    // Checked in a pass of its own because get_ref() below throws on a non-string. One number
    // among the entries therefore drops the whole list, while a string that is no identifier costs
    // only itself.
    for (const auto& entry : parsed) {
        if (!entry.is_string()) return {};
    }
    std::vector<Uuid> ids;
    for (const auto& entry : parsed) {
        const std::optional<Uuid> id = Uuid::parse(entry.get_ref<const std::string&>());
        // Entries that are no identifier are skipped; a repeated one keeps its first place, so a
        // board is never open twice.
        if (id && std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
    }
    return ids;
}

// The active board is chosen from the list just restored, so the two always agree.
void WorkspaceManager::bootstrap() {
    setOpenBoardIds(persistedOpenBoardIds());
    setActiveBoardId(storedActiveAmong(openBoardIds_));
}

std::optional<Uuid> WorkspaceManager::storedActiveBoardId() const {
    return storedActiveAmong(persistedOpenBoardIds());
}

std::optional<Uuid> WorkspaceManager::storedActiveAmong(const std::vector<Uuid>& open) const {
    const std::optional<std::string> storedActive = preferences_->string(kActiveBoardKey);
    // A missing active id and one that does not parse end up the same: both fall through to the
    // first open board.
    const std::optional<Uuid> active = storedActive ? Uuid::parse(*storedActive) : std::nullopt;
    if (active && std::find(open.begin(), open.end(), *active) != open.end()) return active;
    // With A and B open and C stored as active, A is the answer; with nothing open there is none.
    return open.empty() ? std::nullopt : std::optional<Uuid>(open.front());
}

void WorkspaceManager::open(const Uuid& id) {
    if (!isOpen(id)) {
        // The edit is made on a copy so that the setter can still compare the old list with the
        // new one.
        std::vector<Uuid> ids = openBoardIds_;
        ids.push_back(id);
        setOpenBoardIds(std::move(ids));
    }
    setActiveBoardId(id);
    persist();
}

// openNew() copies this pointer when it starts, so a change here affects later calls only, not a
// creation already under way.
void WorkspaceManager::reportFailuresTo(std::shared_ptr<DiagnosticLog> log) {
    log_ = std::move(log);
}

void WorkspaceManager::openNew(OpenNewDone done) {
    KnowledgeGraphInfo board;
    board.id = Uuid::random();
    board.title = kNewBoardTitle;
    board.createdAt = board.updatedAt = clock_->now();
    // Sent before the task starts, so it precedes any outcome signal for the same id.
    emit newBoardAsked(board.id);
    // The work captures copies of what it needs and not `this`, since it runs off the GUI thread;
    // only the completion below touches the members.
    creating_.start(
        this,
        [boards = boards_, log = log_, board](std::stop_token) {
            try {
                boards->create(board);
            } catch (const CancellationError&) {
                // A cancellation is passed on without a log line, as the store refused nothing.
                throw;
            } catch (const std::exception& e) {
                if (log)
                    log->log(LogLevel::error, LogCategory::persistence, kNotCreatedLogMessage,
                             "Board " + board.id.toString() + ", writing its record: " + e.what());
                // Rethrown after logging so that the task result carries the error to the
                // completion, which builds the user's message from it.
                throw;
            }
            return board.id;
        },
        [this, id = board.id, done = std::move(done)](TaskResult<Uuid> result) {
            if (!result.ok()) {
                // Nothing was stored and no tab opens; whoever shows the library says so, with the
                // store's reason (a full disk, a library that could not be opened).
                if (!result.cancelled()) emit boardNotCreated(id, notCreatedMessage(result.error()));
                // Also reached on a cancellation, which sends no boardNotCreated but still calls
                // `done` and ends the pair of signals.
                if (done) done(std::nullopt, result.errorMessage());
                emit newBoardEnded(id);
                return;
            }
            // Opened before `done` runs, so the callback finds the board in the list, active and
            // stored.
            open(result.value());
            if (done) done(result.value(), {});
            emit newBoardEnded(id);
        });
}

void WorkspaceManager::close(const Uuid& id) {
    // The closed tab's position (the number of tabs when it was not open).
    const auto position = static_cast<std::size_t>(std::find(openBoardIds_.begin(), openBoardIds_.end(), id) -
                                                   openBoardIds_.begin());
    std::vector<Uuid> ids = openBoardIds_;
    std::erase(ids, id);
    setOpenBoardIds(std::move(ids), /*notifyAlways=*/true);
    // The erased tab's index now belongs to its right-hand neighbour. With [A, B, C] and B active,
    // position is 1 and the list becomes [A, C], so C is chosen; closing an active C gives
    // position 2 in [A, B], past the end, so B is.
    if (activeBoardId_ == id) {
        if (openBoardIds_.empty()) {
            setActiveBoardId(std::nullopt);
        } else if (position < openBoardIds_.size()) {
            setActiveBoardId(openBoardIds_[position]);  // the right-hand neighbour
        } else {
            setActiveBoardId(openBoardIds_.back());
        }
    }
    persist();
}

void WorkspaceManager::boardsRemoved(const std::vector<Uuid>& ids) {
    if (ids.empty()) return;
    // Sent even when none of these boards has a tab, since others may be showing them.
    emit boardsGone(ids);
    const auto gone = [&](const Uuid& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    std::vector<Uuid> open;
    for (const Uuid& id : openBoardIds_)
        if (!gone(id)) open.push_back(id);
    // Equal sizes mean none of the boards was open, so there is nothing to signal or store.
    if (open.size() == openBoardIds_.size()) return;
    std::optional<Uuid> active = activeBoardId_;
    if (active && gone(*active)) {
        // The nearest tab that stays, to the right of the active one first: a board that is gone
        // never becomes active on the way.
        const auto at = std::find(openBoardIds_.begin(), openBoardIds_.end(), *active);
        // Cleared only after `at` was found from it; from here an empty `active` means "still
        // searching" and ends both loops once filled.
        active.reset();
        for (auto it = at; it != openBoardIds_.end() && !active; ++it)
            if (!gone(*it)) active = *it;
        // Steps back before reading, so the first tab is still examined. With [A, B, C, D], C
        // active and C and D gone, the right side yields nothing and this finds B.
        for (auto it = at; it != openBoardIds_.begin() && !active;)
            if (!gone(*--it)) active = *it;
    }
    // Applied only now because the search above walks the old list, including the tabs being
    // removed.
    setOpenBoardIds(std::move(open), /*notifyAlways=*/true);
    setActiveBoardId(active);
    persist();
}

void WorkspaceManager::activate(const Uuid& id) {
    // Keeps the rule that the active board is one of the open ones.
    if (!isOpen(id)) return;
    setActiveBoardId(id);
    persist();
}

void WorkspaceManager::reset() {
    setOpenBoardIds({});
    setActiveBoardId(std::nullopt);
    // Written directly because persist() would store an empty JSON array here and hand over no
    // value for the active key.
    preferences_->setString(kOpenBoardsKey, "");
    preferences_->setString(kActiveBoardKey, "");
}

void WorkspaceManager::persist() {
    // Made an array explicitly: a default json value is null, and with no open boards it would be
    // written as "null" instead of "[]".
    nlohmann::json ids = nlohmann::json::array();
    for (const Uuid& id : openBoardIds_) ids.push_back(id.toString());
    preferences_->setString(kOpenBoardsKey, ids.dump());
    // Takes the value first and the key second, the reverse of setString(); no value stands for no
    // active board.
    preferences_->set(activeBoardId_ ? std::optional<std::string>(activeBoardId_->toString()) : std::nullopt,
                      kActiveBoardKey);
}

}  // namespace kelvra
