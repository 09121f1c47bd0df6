#include "presentation/viewmodels/export/import_undo.h"

#include <QPointer>
#include <QUndoCommand>
#include <QUndoStack>

#include <utility>

#include "domain/repositories/diagnostic_log.h"
#include "domain/usecases/delete_board_use_case.h"

namespace kelvra {

// The undo step of one import or restore: the first redo (the push) does nothing; undoing hands
// the boards to the undo, which decides what goes (a cancelled or failed undo pushes the step
// again), and leaves the step obsolete, so no Redo is offered.
class ImportUndoCommand final : public QUndoCommand {
public:
    ImportUndoCommand(const QString& text, std::vector<ImportedBoard> boards, QUndoStack* stack,
                      ImportUndo* undo)
        : QUndoCommand(text), boards_(std::move(boards)), stack_(stack), undo_(undo) {}

    void redo() override {}
    void undo() override {
        if (undo_) undo_->undo(text(), boards_, stack_);
        setObsolete(true);
    }

private:
    std::vector<ImportedBoard> boards_;
    QPointer<QUndoStack> stack_;
    QPointer<ImportUndo> undo_;
};

namespace {

// Calls `release` when it goes, however the removal it guards ends.
struct ReleaseAfterRemoval {
    const std::function<void()>& release;
    ~ReleaseAfterRemoval() {
        if (release) release();
    }
};

}  // namespace

ImportUndo::ImportUndo(Dependencies deps, Owner owner, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), owner_(std::move(owner)), tasks_(deps_.pool) {}

ImportUndo::~ImportUndo() = default;

std::shared_ptr<void> ImportUndo::holdBackups() const {
    return deps_.holdBackups ? deps_.holdBackups() : nullptr;
}

void ImportUndo::push(QUndoStack* stack, const QString& actionName, const std::vector<Uuid>& added,
                      std::vector<ImportedBoard> marked) {
    if (!stack || added.empty()) return;
    if (marked.empty())
        for (const Uuid& id : added) marked.push_back({id, std::nullopt});
    stack->push(new ImportUndoCommand(actionName, std::move(marked), stack, this));
}

void ImportUndo::undo(const QString& actionName, std::vector<ImportedBoard> boards, QUndoStack* undoStack) {
    // No backup is taken from the look at the boards to the last deletion.
    auto hold = holdBackups();
    auto putBack = [this, actionName, boards, stack = QPointer<QUndoStack>(undoStack)] {
        if (stack) stack->push(new ImportUndoCommand(actionName, boards, stack, this));
    };
    if (!deps_.undoImport) {
        std::vector<Uuid> ids;
        for (const ImportedBoard& board : boards) ids.push_back(board.id);
        const std::size_t count = ids.size();
        return remove(std::move(ids), count, 0, std::move(hold), std::move(putBack));
    }
    owner_.setBusy(true);
    tasks_.start(
        this, [undo = deps_.undoImport, boards](std::stop_token stop) { return undo->plan(boards, stop); },
        [this, actionName, hold, putBack](TaskResult<UndoImportPlan> result) {
            owner_.setBusy(false);
            if (!result.ok()) return owner_.finished();  // plan() fails only when stopped
            const UndoImportPlan& plan = result.value();
            // Work done in the boards since goes only when the user says so.
            UndoImportChoice choice = UndoImportChoice::removeAll;
            if (!plan.changed.empty()) {
                const auto question =
                    UndoImportUseCase::question(plan, owner_.work, actionName.toStdString());
                choice = askBeforeUndo_ ? askBeforeUndo_(question) : UndoImportChoice::keepChanged;
            }
            if (choice == UndoImportChoice::cancel) {
                putBack();
                return owner_.finished();
            }
            const std::size_t kept = choice == UndoImportChoice::keepChanged ? plan.changed.size() : 0;
            remove(plan.removed(choice), plan.boards.size() - kept, kept, hold, putBack);
        });
}

void ImportUndo::remove(std::vector<Uuid> graphIds, std::size_t removed, std::size_t kept,
                        std::shared_ptr<void> hold, std::function<void()> putBack) {
    owner_.setBusy(true);
    tasks_.start(
        this,
        [deleteBoard = deps_.deleteBoardUseCase, graphIds,
         release = deps_.releaseMemory](std::stop_token stop) {
            const ReleaseAfterRemoval releasing{release};
            deleteBoard->executeAll(graphIds, stop);
        },
        [this, graphIds, removed, kept, hold, putBack](TaskResult<void> result) {
            owner_.setBusy(false);
            if (!result.ok()) {
                // Nothing was removed: the step can be undone again.
                if (deps_.logger)
                    deps_.logger->log(LogLevel::error, LogCategory::export_,
                                      "Undo " + owner_.work + " failed", description(result.error()));
                owner_.failed(result.error());
                putBack();
                return owner_.finished();
            }
            if (deps_.onBoardsRemoved) deps_.onBoardsRemoved(graphIds);
            if (deps_.onWorkspaceChanged) deps_.onWorkspaceChanged();
            owner_.succeeded(UndoImportUseCase::summary(owner_.work, removed, kept));
            owner_.finished();
        });
}

}  // namespace kelvra
