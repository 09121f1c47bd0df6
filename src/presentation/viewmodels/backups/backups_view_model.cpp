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

// The undo step of one restore: the first redo (the push) does nothing; undoing deletes the
// restored boards and leaves the step obsolete, so there is no Redo.
class RestoreUndoCommand final : public QUndoCommand {
public:
    RestoreUndoCommand(std::vector<Uuid> graphIds, BackupsViewModel* model)
        : QUndoCommand(QStringLiteral("Restore Backup")), graphIds_(std::move(graphIds)), model_(model) {}
    void redo() override {}
    void undo() override {
        if (model_) model_->undoRestore(graphIds_);
        setObsolete(true);
    }

private:
    std::vector<Uuid> graphIds_;
    QPointer<BackupsViewModel> model_;
};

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
    QPointer<QUndoStack> stack(undoStack);
    tasks_.start(
        this,
        [service = deps_.importService, path = entry.url, cap = deps_.importSizeCap](std::stop_token) {
            // A folder, a FIFO or a device with a backup's name fails here at once.
            return service->importWorkspace(files::readDocument(path, cap));
        },
        [this, stack](TaskResult<ImportResult> result) {
            if (!result.ok()) {
                setErrorMessage(std::string(kRestoreFailedPrefix) + result.errorMessage());
                emit workFinished();
                return;
            }
            ImportResult& imported = result.value();
            if (stack && !imported.importedGraphIds.empty())
                stack->push(new RestoreUndoCommand(imported.importedGraphIds, this));
            if (deps_.onWorkspaceChanged) deps_.onWorkspaceChanged();
            summarisedRestore_ = imported.importedGraphIds;
            setLastSummary(restoreSummary(imported));
            emit workFinished();
        });
}

void BackupsViewModel::undoRestore(std::vector<Uuid> graphIds) {
    // The summary of the restore being taken back would tell of boards that are no longer there.
    if (lastSummary_ && graphIds == summarisedRestore_) {
        summarisedRestore_.clear();
        setLastSummary(std::nullopt);
    }
    tasks_.start(
        this,
        [deleteBoard = deps_.deleteBoardUseCase, graphIds = std::move(graphIds)](std::stop_token) {
            for (const Uuid& id : graphIds) {
                try {
                    deleteBoard->execute(id);
                } catch (const std::exception&) {
                    // A board that cannot be deleted stays; the others still go.
                }
            }
        },
        [this](TaskResult<void>) {
            if (deps_.onWorkspaceChanged) deps_.onWorkspaceChanged();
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
