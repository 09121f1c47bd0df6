#pragma once

// The edits the user makes to a board's concepts from the detail panel and the canvas: deleting
// with a timed undo, adding a child by hand, merging, duplicating, detaching, the course switch,
// renaming with a timed undo and the stale marks, replacing the explanation, and the flag. Lives
// on the GUI thread; the store work runs on the pool.
//
// - Each edit runs on its own and reports when it ends; one that acts on the selected concept
//   changes what is shown only if that concept is still the selected one then (and has it read
//   again through the selection). An edit that could not be stored is never shown as stored: its
//   message shows in the selection's banner and nothing else changes.
// - The timed undos (a deletion, 30 s; a rename, 10 s) keep only the latest record; its window
//   ends by its own timer, which never touches a newer record. A deletion that can no longer be
//   undone (replaced, expired, or the model gone) lets its held media files go. An undo of a
//   deletion that put nothing back offers itself again when enough of its window is left to press
//   it after reading why (kUndoRetryMargin).
// - An edit the store refused writes a Diagnostics line with the concept, what was being saved
//   and the store's own words; a new title or a child added by hand that the store refused says
//   those words to the user too.

#include <QObject>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/node_info.h"
#include "presentation/tasks/task_group.h"
#include "presentation/tasks/task_slot.h"
#include "presentation/viewmodels/node_detail/canvas_editing.h"
#include "shared/task.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class AddManualChildUseCase;
class DiagnosticLog;
class UsageEventLog;
class DeleteNodeUseCase;
class DetachNodeUseCase;
class DuplicateNodeUseCase;
class EditNodeUseCase;
class MergeNodesUseCase;
class SelectedConcept;
class ShellTimer;
class TimerSource;

struct ConceptEditsDependencies {
    // An operation whose use case is missing does nothing.
    std::shared_ptr<const DeleteNodeUseCase> deleteNode;
    std::shared_ptr<const AddManualChildUseCase> addManualChild;
    std::shared_ptr<const MergeNodesUseCase> merge;
    std::shared_ptr<const DuplicateNodeUseCase> duplicate;
    std::shared_ptr<const DetachNodeUseCase> detach;
    // Rename, explanation, flag and course switch.
    std::shared_ptr<const EditNodeUseCase> edit;
    // Records "node_deleted"; none: nothing is recorded.
    std::shared_ptr<UsageEventLog> analytics;
    // The clock of the undo windows, the timers that end them and the pool; none: the system
    // clock, QTimer and the global pool.
    TimeSource* time = nullptr;
    TimerSource* timers = nullptr;
    QThreadPool* pool = nullptr;
    // Where an edit the store refused is logged; none: it is not.
    std::shared_ptr<DiagnosticLog> log;
};

// The canvas takes it as its CanvasEditing.
class ConceptEditsModel : public QObject, public CanvasEditing {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kDeleteUndoWindow{30};
    static constexpr std::chrono::seconds kRenameUndoWindow{10};
    // An undo of a deletion that fails with less than this left of its window is not offered
    // again: the failure is told in an alert first, and an Undo that ends while it is read, or
    // just after, could not be pressed. The deletion can no longer be undone then.
    static constexpr std::chrono::seconds kUndoRetryMargin{10};
    // A rename whose old and new titles (lower-cased) are less alike than this marks the
    // explanation and the children as possibly stale.
    static constexpr double kStalenessThreshold = 0.6;

    // The deletion that can still be undone, as the undo toast reads it.
    struct DeleteUndo {
        std::optional<Uuid> parentId;  // the parent of the deleted concept
        Uuid restoredId;               // the deleted concept; selected again after an undo
        TimePoint expiresAt;
        friend bool operator==(const DeleteUndo&, const DeleteUndo&) = default;
    };
    // The rename that can still be undone.
    struct RenameUndo {
        Uuid nodeId;
        std::string oldTitle;
        TimePoint expiresAt;
        friend bool operator==(const RenameUndo&, const RenameUndo&) = default;
    };

    // `selection` must outlive the model.
    ConceptEditsModel(SelectedConcept& selection, ConceptEditsDependencies dependencies,
                      QObject* parent = nullptr);
    // Drops every delivery still under way; a deletion that can still be undone lets its media go.
    ~ConceptEditsModel() override;

    // Deletes the concept with everything under it (records "node_deleted" on every call). On
    // success the deletion can be undone for 30 s (a newer deletion replaces it); when the
    // selected concept was among the deleted, the selection empties and the deleted concept's
    // parent is selected; the board reloads. A deletion refused, because what its undo needs could
    // not be read or because a removal failed and everything was kept, is told through
    // deletionRefused, not in the concept's banner.
    void deleteNode(const Uuid& nodeId) override;
    // Puts the last deletion back while its window is open: every concept (parents first), its
    // chat turns, notes, versions and media files, all in one unit of store work, then selects
    // it. While it runs the undo is not offered: a second call finds nothing to undo. When
    // anything cannot be written, nothing is put back, deletionUndoFailed tells why, and the
    // deletion is offered again with its files held for the rest of its window (which runs on).
    // A failure that comes with less than kUndoRetryMargin of the window left, once it has ended,
    // or once a newer deletion took its place offers nothing: its files go, and
    // deletionUndoFailed says the deletion can no longer be undone.
    void undoDelete();
    // Adds a child typed by hand; `onResult` (GUI thread) gets none on success, else the refusal's
    // text. The banner is not touched.
    void addManualChild(const Uuid& parentId, const std::string& title,
                        std::function<void(std::optional<std::string>)> onResult = {}) override;
    // The same under the selected concept, with the outcome also kept in `manualChildError`;
    // nothing without a concept.
    void addManualChild(const std::string& title,
                        std::function<void(std::optional<std::string>)> onResult = {});
    // Folds `sourceId` into `targetId`; when the source was selected, the target is selected.
    // `started` runs at once, when the merge has started.
    void merge(const Uuid& sourceId, const Uuid& targetId, std::function<void()> started = {}) override;
    // Adds a copy of the concept beside it; the selection stays.
    void duplicate(const Uuid& nodeId) override;
    // Makes the concept the root of a board of its own, opens that board and selects it.
    void detach(const Uuid& nodeId) override;
    // Switches whether the concept belongs to the board's course. Silent; the board reloads.
    void toggleIncludeInCourse(const Uuid& nodeId) override;

    // Renames the concept to the trimmed title (nothing for a blank or unchanged title), keeping
    // the old title and explanation as a version, and arms a 10 s undo. When the concept is still
    // selected at the end and the titles are less alike than the threshold, its explanation and
    // children are marked stale. A failed write shows its message; no undo is armed.
    void rename(const Uuid& nodeId, const std::string& title);
    // Puts the title of the last rename back while its window is open; clears the stale marks.
    void undoRename();
    // Replaces the selected concept's explanation by the trimmed text (nothing for a blank or
    // unchanged one), keeping a version first. A failed write shows its message and the
    // explanation stays as it was.
    void updateContent(const std::string& text);
    // Flags the concept as incorrect, or unflags it (it is then `expanded`).
    void toggleFlag(const Uuid& nodeId);

    // The refusal of the last child added under the selected concept; it goes with the concept.
    const std::optional<std::string>& manualChildError() const { return manualChildError_; }
    // The undo records the undo toast offers; each notifies when it changes.
    std::optional<DeleteUndo> pendingDeleteUndo() const;
    const std::optional<RenameUndo>& pendingRenameUndo() const { return renameUndo_; }

signals:
    void manualChildErrorChanged();
    void pendingDeleteUndoChanged();
    void pendingRenameUndoChanged();
    // To the canvas: nodes of the board changed (reload it).
    void nodesChanged();
    // To the canvas: this concept's stored record changed and the board's shape did not (a
    // rename or its undo); its card changes, the board is not read again.
    void nodeUpdated(const kelvra::NodeInfo& node);
    // To the canvas: select this concept (none: nothing).
    void selectNodeRequested(std::optional<kelvra::Uuid> nodeId);
    // To the main window: open this board as a tab and show it on the canvas.
    void openBoardRequested(kelvra::Uuid graphId);
    // A deletion of the concept was asked for (at once, before any of it runs): whoever tells
    // its refusal learns here which window asked.
    void deletionAsked(const kelvra::Uuid& nodeId);
    // To the window that asked for the deletion of `nodeId`: the concept was kept, and why
    // (`message`, the user's sentence).
    void deletionRefused(const kelvra::Uuid& nodeId, const QString& message);
    // The deletion of `nodeId` asked for has ended, however it ended (after deletionRefused when
    // it was refused).
    void deletionEnded(const kelvra::Uuid& nodeId);
    // To the window where the undo was asked for: the deletion of `nodeId` could not be undone,
    // and why (`message`, the user's sentence).
    void deletionUndoFailed(const kelvra::Uuid& nodeId, const QString& message);

private:
    // The deletion that can be undone: what it removed and the timer that ends its window.
    struct HeldDeletion;

    void finishDelete(const Uuid& nodeId, std::shared_ptr<HeldDeletion> held,
                      const std::exception_ptr& error);
    void scheduleDeleteUndo(std::shared_ptr<HeldDeletion> held);
    // Drops the pending deletion record; its held media files go for good.
    void dropDeleteUndo();
    // Lets the held media files of a deletion that can no longer be undone go for good.
    void releaseHeldMedia(const HeldDeletion& held);
    // The undo of `held` ended; `error` when it put nothing back.
    void finishUndoDelete(std::shared_ptr<HeldDeletion> held, const std::exception_ptr& error);
    void scheduleRenameUndo(const Uuid& nodeId, std::string oldTitle);
    void dropRenameUndo();
    void logDeletion();
    void fail(const std::exception_ptr& error);
    // The same for an edit of `nodeId`; a refusal by the store is logged with `what` was being
    // saved ("saving its flag"), and with `refusedLead` ("The new title was not saved") the banner
    // says it, followed by the store's own words.
    void fail(const std::exception_ptr& error, const Uuid& nodeId, const char* what,
              const char* refusedLead = nullptr);
    void setManualChildError(std::optional<std::string> text);

    SelectedConcept& selection_;
    // What the work on the pool holds (never the model).
    std::shared_ptr<const ConceptEditsDependencies> backend_;
    TimeSource* time_;
    QThreadPool* pool_;
    TimerSource* timers_;
    std::unique_ptr<TimerSource> ownTimers_;  // QTimer-based, when none is given

    std::shared_ptr<HeldDeletion> deleteUndo_;  // the deletion that can be undone, with its timer
    // The deletions whose undo is under way (each off offer until it ends).
    std::vector<std::shared_ptr<HeldDeletion>> undoing_;
    std::optional<RenameUndo> renameUndo_;
    std::unique_ptr<ShellTimer> renameUndoTimer_;
    std::uint64_t renameUndoSerial_ = 0;  // which rename armed the record on show
    std::optional<std::string> manualChildError_;

    TaskSlot usage_;  // usage events (each runs to its end; nothing comes back)
    TaskGroup edits_;
};

}  // namespace kelvra
