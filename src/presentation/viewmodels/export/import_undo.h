#pragma once

// The undo of work that added boards from a workspace document: an import, or a restore of a
// backup. The work's undo step goes on the issuing window's stack; its first redo (the push) does
// nothing, since the boards are already stored. Undoing it looks at the added boards on a worker,
// asks before removing those changed since (no one to ask: the changed ones are kept), then
// removes the rest in one unit of store work on a worker, the automatic backups held from the look
// to the last deletion. A cancelled undo puts the step back; a failed one removes nothing, is
// logged, tells the owner and puts the step back too. Once an undo ran, the step is gone: there
// is no Redo. Destroying the object (its owner going, as when quitting) stops an undo between
// boards, the store left as it was. Lives on the GUI thread.

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "domain/usecases/undo_import_use_case.h"
#include "presentation/tasks/task_group.h"
#include "shared/uuid.h"

class QThreadPool;
class QUndoStack;

namespace kelvra {

class DeleteBoardUseCase;
class DiagnosticLog;

class ImportUndo : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<const DeleteBoardUseCase> deleteBoardUseCase;
        // Tells which boards changed before an undo; none: every board goes without a look.
        std::shared_ptr<const UndoImportUseCase> undoImport;
        // Holds the automatic backups while an undo runs; none: nothing is held.
        std::function<std::shared_ptr<void>()> holdBackups;
        // Called on the GUI thread with the boards an undo removed, before onWorkspaceChanged.
        std::function<void(const std::vector<Uuid>&)> onBoardsRemoved;
        // Called on the GUI thread after an undo removed boards (the library reloads).
        std::function<void()> onWorkspaceChanged;
        // Called on the worker once a removal ends, whatever the outcome: gives back the memory
        // it held. None: nothing is given back.
        std::function<void()> releaseMemory;
        std::shared_ptr<DiagnosticLog> logger;  // none: failures are not logged
        QThreadPool* pool = nullptr;            // none: the global pool

        // The fields of the same names of an owner's own dependencies.
        template <class OwnerDependencies>
        static Dependencies of(const OwnerDependencies& d) {
            return {.deleteBoardUseCase = d.deleteBoardUseCase,
                    .undoImport = d.undoImport,
                    .holdBackups = d.holdBackups,
                    .onBoardsRemoved = d.onBoardsRemoved,
                    .onWorkspaceChanged = d.onWorkspaceChanged,
                    .releaseMemory = d.releaseMemory,
                    .logger = d.logger,
                    .pool = d.pool};
        }
    };
    // How the owner shows an undo: all called on the GUI thread.
    struct Owner {
        // "import" or "restore": the word of the question, the summary and the log line.
        std::string work;
        // Busy while the boards are looked at and again while they are removed.
        std::function<void(bool busy)> setBusy;
        // A removal failed (already logged as "Undo <work> failed").
        std::function<void(const std::exception_ptr& error)> failed;
        // The boards went: "Undid <work> (…)."
        std::function<void(const std::string& summary)> succeeded;
        // Every undo's end, also a cancelled or a failed one.
        std::function<void()> finished;
    };
    using AskBeforeUndo = std::function<UndoImportChoice(const UndoImportQuestion&)>;

    ImportUndo(Dependencies deps, Owner owner, QObject* parent = nullptr);
    ~ImportUndo() override;

    // After work that added the boards `added`: puts its undo step `actionName` on `stack`, the
    // boards as `marked` (none marked: each counts as changed). Nothing when no board was added
    // or the stack is gone.
    void push(QUndoStack* stack, const QString& actionName, const std::vector<Uuid>& added,
              std::vector<ImportedBoard> marked);
    // Asked before an undo would remove boards changed since; none: the changed ones are kept.
    void setAskBeforeUndo(AskBeforeUndo ask) { askBeforeUndo_ = std::move(ask); }
    // A hold on the automatic backups (none without a holder), as the work itself takes one.
    std::shared_ptr<void> holdBackups() const;

private:
    friend class ImportUndoCommand;
    // Reads which boards changed, asks when some did, then removes.
    void undo(const QString& actionName, std::vector<ImportedBoard> boards, QUndoStack* stack);
    // Deletes the boards; the summary tells of `removed` boards gone and `kept` kept. On a failure
    // `putBack` puts the undo step back.
    void remove(std::vector<Uuid> graphIds, std::size_t removed, std::size_t kept, std::shared_ptr<void> hold,
                std::function<void()> putBack);

    Dependencies deps_;
    Owner owner_;
    AskBeforeUndo askBeforeUndo_;
    TaskGroup tasks_;
};

}  // namespace kelvra
