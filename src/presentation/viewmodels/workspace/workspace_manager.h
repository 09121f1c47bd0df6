#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "presentation/tasks/task_group.h"
#include "shared/uuid.h"

namespace kelvra {

class BoardLibraryUseCase;
class DiagnosticLog;
class PreferenceStore;
class TimeSource;

// Which boards are open as tabs, in which order, and which one is in front. Every change is
// written to the preference file before the operation returns; bootstrap() reads it back once at
// start-up. One instance for the run, on the GUI thread. The tab strip, the library and the main
// window read the two lists and follow the change signals; the main window loads the active
// board on the canvas.
//
// Stored form: "workspace.openBoardIds" holds a compact JSON array of the open ids in tab order,
// each in canonical upper-case form; "workspace.activeBoardId" holds the active id in the same
// form, and is removed while no board is active.
class WorkspaceManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kOpenBoardsKey = "workspace.openBoardIds";
    static constexpr const char* kActiveBoardKey = "workspace.activeBoardId";
    static constexpr const char* kNewBoardTitle = "New Board";
    // The diagnostic log's line for a board the store refused; its details keep the store's words.
    static constexpr const char* kNotCreatedLogMessage = "Board not created: it could not be saved";

    // The new id, or nothing with the store's failure text.
    using OpenNewDone = std::function<void(const std::optional<Uuid>& id, const std::string& failure)>;

    // `clock` (nullptr: the system clock) dates the boards made by openNew().
    WorkspaceManager(std::shared_ptr<const BoardLibraryUseCase> boards,
                     std::shared_ptr<PreferenceStore> preferences,
                     std::shared_ptr<TimeSource> clock = nullptr, QObject* parent = nullptr);
    ~WorkspaceManager() override;

    const std::vector<Uuid>& openBoardIds() const { return openBoardIds_; }
    const std::optional<Uuid>& activeBoardId() const { return activeBoardId_; }
    bool isOpen(const Uuid& id) const;

    // Restores the tabs and the active board from the preference file (a stored active id that is
    // not among the open ones gives the first open board). Writes nothing back and does not
    // consult the store: a board deleted meanwhile keeps its tab.
    void bootstrap();
    // The board bootstrap() would make the active one, read from the preferences; changes nothing.
    std::optional<Uuid> storedActiveBoardId() const;
    // Appends the board when it is not open, makes it active and stores both.
    void open(const Uuid& id);
    // Where openNew() logs a board the store refused; none: nothing is logged.
    void reportFailuresTo(std::shared_ptr<DiagnosticLog> log);
    // Creates an empty board "New Board" in the store (on the task pool), then opens it. A store
    // failure opens nothing: it is logged and told through boardNotCreated. newBoardAsked is sent
    // before this returns, newBoardEnded once the store is done with it. `done` runs on this
    // thread. Overlapping calls each create and open their own board, in the order their stores
    // complete.
    void openNew(OpenNewDone done = {});
    // Removes the tab. When it was active, the right-hand neighbour becomes active (the left-hand
    // one when it was the rightmost tab; none when no tab is left). Stores both, also when the
    // board was not open.
    void close(const Uuid& id);
    // These boards were deleted from the store (from the library, or by an undo): `boardsGone`
    // tells whoever shows them, then their tabs close at once and are stored. When the active one
    // goes, the nearest remaining tab to its right becomes active (else to its left; none when no
    // tab is left).
    void boardsRemoved(const std::vector<Uuid>& ids);
    // Makes an open board active and stores it; nothing for a board that is not open.
    void activate(const Uuid& id);
    // Forgets every tab and stores an empty text under both keys.
    void reset();

signals:
    void openBoardIdsChanged();
    void activeBoardIdChanged();
    // These boards no longer exist; their tabs are still open while it is sent.
    void boardsGone(const std::vector<kelvra::Uuid>& ids);
    // openNew() is storing the board `id`: whoever tells its outcome knows now where it was asked.
    void newBoardAsked(const kelvra::Uuid& id);
    // openNew() stored nothing for the board `id` (a full disk, a library that takes no writes):
    // `message`, the user's sentence, says so with the store's reason. Nothing was opened.
    void boardNotCreated(const kelvra::Uuid& id, const QString& message);
    // The board `id` of openNew() was opened or refused (after boardNotCreated).
    void newBoardEnded(const kelvra::Uuid& id);

private:
    void setOpenBoardIds(std::vector<Uuid> ids, bool notifyAlways = false);
    void setActiveBoardId(const std::optional<Uuid>& id);
    void persist();
    std::vector<Uuid> persistedOpenBoardIds() const;
    // The stored active board when it is among `open`, else the first of `open`.
    std::optional<Uuid> storedActiveAmong(const std::vector<Uuid>& open) const;

    std::shared_ptr<const BoardLibraryUseCase> boards_;
    std::shared_ptr<PreferenceStore> preferences_;
    std::shared_ptr<TimeSource> clock_;
    std::shared_ptr<DiagnosticLog> log_;
    std::vector<Uuid> openBoardIds_;
    std::optional<Uuid> activeBoardId_;
    // Overlapping openNew() calls never supersede each other.
    TaskGroup creating_;
};

}  // namespace kelvra
