#pragma once

// The model of the Backups window: the backup files of the backups folder, newest first; restoring
// one adds its boards beside the current ones (on a worker, the file read board by board) as one
// undo step "Restore Backup" on the asking window's stack, and Undo removes exactly those boards
// again in one unit of store work (through the undo an import has: asking first when some changed
// since) and says so in the summary line; a failed restore or undo is logged and shown; deleting
// one removes its file. The model is busy while a restore or an undo runs, and refuses another
// restore meanwhile. Destroying it (quitting) stops a restore or an undo between boards, the store
// left as it was before. The run's one model: it outlives the window.

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/usecases/undo_import_use_case.h"
#include "presentation/tasks/task_group.h"
#include "presentation/viewmodels/export/import_undo.h"
#include "shared/date_time.h"
#include "shared/uuid.h"

class QThreadPool;
class QUndoStack;

namespace kelvra {

class DeleteBoardUseCase;
class DiagnosticLog;
struct ImportResult;
class WorkspaceImporter;

class BackupsViewModel : public QObject {
    Q_OBJECT
public:
    struct BackupEntry {
        std::filesystem::path url;
        TimePoint date;              // the file's content modification time
        std::int64_t sizeBytes = 0;  // 0 when the file system gives none
        friend bool operator==(const BackupEntry&, const BackupEntry&) = default;
    };

    struct Dependencies {
        std::shared_ptr<const WorkspaceImporter> importService;
        std::shared_ptr<const DeleteBoardUseCase> deleteBoardUseCase;
        std::filesystem::path backupsURL;
        // Called on the GUI thread after a restore and after its undo (the library reloads).
        std::function<void()> onWorkspaceChanged;
        QThreadPool* pool = nullptr;  // none: the global pool
        std::size_t importSizeCap = std::size_t(256) << 20;
        // Marks the restored boards and tells which changed before the undo; none: the undo
        // removes every restored board without a look.
        std::shared_ptr<const UndoImportUseCase> undoImport;
        // Holds the automatic backups while a restore or its undo runs; none: nothing is held.
        std::function<std::shared_ptr<void>()> holdBackups;
        // Called on the GUI thread with the boards an undo removed, before onWorkspaceChanged.
        std::function<void(const std::vector<Uuid>&)> onBoardsRemoved;
        // Called on the worker once a restore or the removal of its undo ends, whatever the
        // outcome: gives back the memory the work held. None: nothing is given back.
        std::function<void()> releaseMemory;
        // Where a failed restore or undo is recorded; none: it is not.
        std::shared_ptr<DiagnosticLog> logger;
    };
    // Asked on the GUI thread before an undo would remove boards changed since their restore; none:
    // the changed boards are kept.
    using AskBeforeUndo = ImportUndo::AskBeforeUndo;

    explicit BackupsViewModel(Dependencies deps, QObject* parent = nullptr);
    ~BackupsViewModel() override;

    const std::vector<BackupEntry>& backups() const { return backups_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const std::optional<std::string>& lastSummary() const { return lastSummary_; }
    const std::optional<BackupEntry>& pendingRestore() const { return pendingRestore_; }
    const std::filesystem::path& backupsURL() const { return deps_.backupsURL; }
    // A restore or an undo of one is under way.
    bool isBusy() const { return busy_ > 0; }

    void setErrorMessage(std::optional<std::string> message);
    void setPendingRestore(std::optional<BackupEntry> entry);

    // Lists the folder again: entries named "Solvarine-backup-…" with the extension "json",
    // newest first (equal times keep the listing's order); an entry whose date cannot be read is
    // left out; an unreadable folder lists nothing.
    void load();
    // Adds the backup's boards as new boards. The undo step goes on `undoStack` (none: no step);
    // a stack destroyed meanwhile gets none. Nothing while the model is busy.
    void restore(const BackupEntry& entry, QUndoStack* undoStack);
    // Removes the backup's file (a link itself, never a folder), silently, then lists again.
    void deleteBackup(const BackupEntry& entry);
    void setAskBeforeUndo(AskBeforeUndo ask) { undo_.setAskBeforeUndo(std::move(ask)); }

    // "Restored n map(s) with m concept(s)."
    static std::string restoreSummary(const ImportResult& result);
    static constexpr const char* kRestoreFailedPrefix = "Couldn't restore this backup: ";
    static constexpr const char* kUndoFailedPrefix = "Couldn't undo the restore: ";

signals:
    void backupsChanged();
    void errorMessageChanged();
    void lastSummaryChanged();
    void pendingRestoreChanged();
    void busyChanged();
    // A restore's or an undo's work delivered (tests wait for it).
    void workFinished();

private:
    void setBusy(bool busy);
    void setBackups(std::vector<BackupEntry> backups);
    void setLastSummary(std::optional<std::string> summary);

    Dependencies deps_;
    std::vector<BackupEntry> backups_;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> lastSummary_;
    std::optional<BackupEntry> pendingRestore_;
    int busy_ = 0;  // works under way
    ImportUndo undo_;
    TaskGroup tasks_;
};

}  // namespace kelvra
