#include "presentation/viewmodels/backups/backups_view_model.h"

#include <QPointer>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <system_error>

#include "domain/entities/backup_file_name.h"
#include "domain/entities/import_result.h"
#include "domain/repositories/workspace_importer.h"
#include "domain/usecases/delete_board_use_case.h"
#include "shared/files.h"

namespace fs = std::filesystem;

namespace kelvra {

// The undo step of one restore: the first redo (the push) does nothing; undoing hands the restored
// boards to the model, which decides what goes (a cancelled undo pushes the step again), and
// leaves the step obsolete, so there is no Redo.
class RestoreUndoCommand final : public QUndoCommand {
public:
    RestoreUndoCommand(std::vector<ImportedBoard> boards, QUndoStack* stack, BackupsViewModel* model)
        : QUndoCommand(QStringLiteral("Restore Backup")),
          boards_(std::move(boards)),
          stack_(stack),
          model_(model) {}
    void redo() override {}
    void undo() override {
        if (model_) model_->undoRestore(boards_, stack_);
        setObsolete(true);
    }

private:
    std::vector<ImportedBoard> boards_;
    QPointer<QUndoStack> stack_;
    QPointer<BackupsViewModel> model_;
};

namespace {

// Calls `release` when it goes, however the work it guards ends.
struct ReleaseAtEnd {
    const std::function<void()>& release;
    ~ReleaseAtEnd() {
        if (release) release();
    }
};

}  // namespace

BackupsViewModel::BackupsViewModel(Dependencies deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), tasks_(deps_.pool) {}

BackupsViewModel::~BackupsViewModel() = default;

void BackupsViewModel::setBackups(std::vector<BackupEntry> backups) {
    if (backups == backups_) return;
    backups_ = std::move(backups);
    emit backupsChanged();
}

void BackupsViewModel::setErrorMessage(std::optional<std::string> message) {
    if (message == errorMessage_) return;
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void BackupsViewModel::setLastSummary(std::optional<std::string> summary) {
    if (summary == lastSummary_) return;
    lastSummary_ = std::move(summary);
    emit lastSummaryChanged();
}

void BackupsViewModel::setBusy(bool busy) {
    const bool was = isBusy();
    busy_ += busy ? 1 : -1;
    if (was != isBusy()) emit busyChanged();
}

void BackupsViewModel::setPendingRestore(std::optional<BackupEntry> entry) {
    if (entry == pendingRestore_) return;
    pendingRestore_ = std::move(entry);
    emit pendingRestoreChanged();
}

std::string BackupsViewModel::restoreSummary(const ImportResult& result) {
    auto count = [](std::int64_t n, const char* word) {
        return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
    };
    return "Restored " + count(result.mapsImported, "map") + " with " +
           count(result.nodesImported, "concept") + ".";
}

void BackupsViewModel::load() {
    std::vector<BackupEntry> found;
    std::error_code ec;
    for (fs::directory_iterator it(deps_.backupsURL, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isBackupFileName(it->path().filename().string())) continue;
        std::error_code timeError;
        const auto time = fs::last_write_time(it->path(), timeError);
        if (timeError) continue;  // no date: not listed
        std::error_code sizeError;
        const auto size = fs::file_size(it->path(), sizeError);
        found.push_back({it->path(),
                         std::chrono::time_point_cast<Clock::duration>(std::chrono::file_clock::to_sys(time)),
                         sizeError ? 0 : static_cast<std::int64_t>(size)});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const BackupEntry& a, const BackupEntry& b) { return a.date > b.date; });
    setBackups(std::move(found));
}

void BackupsViewModel::restore(const BackupEntry& entry, QUndoStack* undoStack) {
    if (isBusy()) return;
    QPointer<QUndoStack> stack(undoStack);
    struct Restored {
        ImportResult result;
        std::vector<ImportedBoard> boards;  // as the restore left them
    };
    setBusy(true);
    tasks_.start(
        this,
        [service = deps_.importService, undo = deps_.undoImport, path = entry.url, cap = deps_.importSizeCap,
         release = deps_.releaseMemory](std::stop_token stop) {
            const ReleaseAtEnd releasing{release};
            // The backup is read board by board, as it was written. A folder, a FIFO or a device
            // with a backup's name fails at once.
            const WorkspaceImporter::OpenSource open = files::documentReadings(path, cap);
            Restored restored{service->importWorkspace(open, stop), {}};
            if (undo) restored.boards = undo->mark(restored.result.importedGraphIds, stop);
            return restored;
        },
        [this, stack, hold = holdBackups()](TaskResult<Restored> outcome) {
            setBusy(false);
            if (!outcome.ok()) {
                setErrorMessage(std::string(kRestoreFailedPrefix) + outcome.errorMessage());
                emit workFinished();
                return;
            }
            ImportResult& imported = outcome.value().result;
            std::vector<ImportedBoard> boards = std::move(outcome.value().boards);
            if (boards.empty())
                for (const Uuid& id : imported.importedGraphIds) boards.push_back({id, std::nullopt});
            if (stack && !imported.importedGraphIds.empty())
                stack->push(new RestoreUndoCommand(std::move(boards), stack, this));
            if (deps_.onWorkspaceChanged) deps_.onWorkspaceChanged();
            setLastSummary(restoreSummary(imported));
            emit workFinished();
        });
}

std::shared_ptr<void> BackupsViewModel::holdBackups() const {
    return deps_.holdBackups ? deps_.holdBackups() : nullptr;
}

void BackupsViewModel::undoRestore(std::vector<ImportedBoard> boards, QPointer<QUndoStack> stack) {
    // No backup is taken from the look at the boards to the last deletion.
    auto hold = holdBackups();
    auto putBack = [this, boards, stack] {
        if (stack) stack->push(new RestoreUndoCommand(boards, stack, this));
    };
    if (!deps_.undoImport) {
        std::vector<Uuid> ids;
        for (const ImportedBoard& board : boards) ids.push_back(board.id);
        const std::size_t count = ids.size();
        return removeRestored(std::move(ids), UndoImportUseCase::summary("restore", count, 0),
                              std::move(hold), std::move(putBack));
    }
    setBusy(true);
    tasks_.start(
        this, [undo = deps_.undoImport, boards](std::stop_token stop) { return undo->plan(boards, stop); },
        [this, hold, putBack](TaskResult<UndoImportPlan> result) {
            setBusy(false);
            if (!result.ok()) return emit workFinished();
            const UndoImportPlan& plan = result.value();
            // Work done in the boards since the restore goes only when the user says so.
            UndoImportChoice choice = UndoImportChoice::removeAll;
            if (!plan.changed.empty()) {
                const auto question = UndoImportUseCase::question(plan, "restore", "Restore Backup");
                choice = askBeforeUndo_ ? askBeforeUndo_(question) : UndoImportChoice::keepChanged;
            }
            if (choice == UndoImportChoice::cancel) {
                putBack();
                return emit workFinished();
            }
            const std::size_t kept = choice == UndoImportChoice::keepChanged ? plan.changed.size() : 0;
            removeRestored(plan.removed(choice),
                           UndoImportUseCase::summary("restore", plan.boards.size() - kept, kept), hold,
                           putBack);
        });
}

void BackupsViewModel::removeRestored(std::vector<Uuid> graphIds, std::string summary,
                                      std::shared_ptr<void> backupsHold, std::function<void()> putBack) {
    setBusy(true);
    tasks_.start(
        this,
        [deleteBoard = deps_.deleteBoardUseCase, graphIds,
         release = deps_.releaseMemory](std::stop_token stop) {
            const ReleaseAtEnd releasing{release};
            deleteBoard->executeAll(graphIds, stop);
        },
        [this, graphIds, summary, backupsHold, putBack](TaskResult<void> result) {
            setBusy(false);
            if (!result.ok()) {
                // Nothing was removed: the step can be undone again.
                setErrorMessage(std::string(kUndoFailedPrefix) + result.errorMessage());
                putBack();
                emit workFinished();
                return;
            }
            if (deps_.onBoardsRemoved) deps_.onBoardsRemoved(graphIds);
            if (deps_.onWorkspaceChanged) deps_.onWorkspaceChanged();
            setLastSummary(summary);
            emit workFinished();
        });
}

void BackupsViewModel::deleteBackup(const BackupEntry& entry) {
    std::error_code ec;
    const auto status = fs::symlink_status(entry.url, ec);
    // A link goes itself (never what it points to); a folder with a backup's name stays.
    if (!ec && !fs::is_directory(status)) fs::remove(entry.url, ec);  // a failure is silent
    load();
}

}  // namespace kelvra
