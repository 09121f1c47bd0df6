/*
 * Lists the backup files of one folder and brings a chosen one back as new boards. A restore runs
 * its import on a worker; its result callback ends the busy state, then either reports the failure
 * or hands the new boards to the undo helper, and emits workFinished on both paths. Undo work
 * reports through the same busy count, error message and summary, by the callbacks given to the
 * helper in the constructor.
 */
#include "presentation/viewmodels/backups/backups_view_model.h"

#include <QPointer>
#include <QUndoStack>

#include <algorithm>
#include <system_error>

#include "domain/entities/backup_file_name.h"
#include "domain/entities/import_result.h"
#include "domain/repositories/diagnostic_log.h"
#include "domain/repositories/workspace_importer.h"
#include "domain/usecases/delete_board_use_case.h"
#include "shared/files.h"

namespace fs = std::filesystem;

namespace kelvra {

namespace {

// Calls `release` when it goes, however the work it guards ends.
struct ReleaseAtEnd {
    // Only a reference is held, so the function must outlive the guard; in restore() it is the
    // worker lambda's own capture.
    const std::function<void()>& release;
    ~ReleaseAtEnd() {
        // Calling an empty std::function throws, and a throw from a destructor ends the program.
        if (release) release();
    }
};

}  // namespace

// deps_ is declared before undo_ and tasks_, so both are built from the member; the parameter has
// already been moved from by then.
BackupsViewModel::BackupsViewModel(Dependencies deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      undo_(ImportUndo::Dependencies::of(deps_),
            {.work = "restore",
             .setBusy = [this](bool busy) { setBusy(busy); },
             .failed =
                 [this](const std::exception_ptr& error) {
                     // Qualified because the class's own errorMessage() would hide the free
                     // function.
                     setErrorMessage(std::string(kUndoFailedPrefix) + kelvra::errorMessage(error));
                 },
             .succeeded = [this](const std::string& summary) { setLastSummary(summary); },
             .finished = [this] { emit workFinished(); }}),
      tasks_(deps_.pool) {}

// Members go in reverse order of declaration: the task group first, while the undo helper and the
// dependencies still exist.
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

// A count rather than a flag, so works may overlap; each true needs exactly one false. Going 0, 1,
// 2, 1, 0 signals only at the first and last step.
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

// One map and 12 concepts give "Restored 1 map with 12 concepts."; zero takes the plural.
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
    // The error_code forms do not throw. A folder that cannot be opened skips the loop, and an
    // error midway ends it with the entries found so far.
    for (fs::directory_iterator it(deps_.backupsURL, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isBackupFileName(it->path().filename().string())) continue;
        std::error_code timeError;
        const auto time = fs::last_write_time(it->path(), timeError);
        if (timeError) continue;  // no date: not listed
        std::error_code sizeError;
        const auto size = fs::file_size(it->path(), sizeError);
        // File times have a clock of their own, so the time is converted to the system clock and
        // then to the resolution of TimePoint.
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
    // Set before the work is queued, so a second call is refused even if the worker has not begun.
    setBusy(true);
    // The worker gets copies and never touches the model; the path is copied because `entry` may
    // refer into a list that load() replaces. The hold on automatic backups is taken before the
    // start and lives as long as the result callback.
    tasks_.start(
        this,
        [service = deps_.importService, undo = deps_.undoImport, path = entry.url, cap = deps_.importSizeCap,
         release = deps_.releaseMemory](std::stop_token stop) {
            // Declared first, so it is destroyed last: memory is given back after the reader is
            // gone, also when the import throws.
            const ReleaseAtEnd releasing{release};
            // The backup is read board by board, as it was written. A folder, a FIFO or a device
            // with a backup's name fails at once.
            const WorkspaceImporter::OpenSource open = files::documentReadings(path, cap);
            Restored restored{service->importWorkspace(open, stop), {}};
            // Marking needs the identifiers the import has just produced, so it comes second;
            // without the use case the list stays empty.
            if (undo) restored.boards = undo->mark(restored.result.importedGraphIds, stop);
            return restored;
        },
        [this, stack, hold = undo_.holdBackups()](TaskResult<Restored> outcome) {
            // Comes before both branches, so listeners to the signals below find the model idle
            // again.
            setBusy(false);
            if (!outcome.ok()) {
                if (deps_.logger)
                    deps_.logger->log(LogLevel::error, LogCategory::export_, "Restore failed",
                                      outcome.errorMessage());
                setErrorMessage(std::string(kRestoreFailedPrefix) + outcome.errorMessage());
                emit workFinished();
                return;
            }
            ImportResult& imported = outcome.value().result;
            // Only the board marks are moved out; `imported` still refers to an intact result,
            // which the summary below reads.
            undo_.push(stack, QStringLiteral("Restore Backup"), imported.importedGraphIds,
                       std::move(outcome.value().boards));
            if (deps_.onWorkspaceChanged) deps_.onWorkspaceChanged();
            setLastSummary(restoreSummary(imported));
            emit workFinished();
        });
}

void BackupsViewModel::deleteBackup(const BackupEntry& entry) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder is not taken for a folder. The
    // check matters because fs::remove would also delete an empty folder.
    const auto status = fs::symlink_status(entry.url, ec);
    // A link goes itself (never what it points to); a folder with a backup's name stays.
    if (!ec && !fs::is_directory(status)) fs::remove(entry.url, ec);  // a failure is silent
    // Runs after a failed removal too, so the list shows what the folder really holds. `entry` may
    // refer into the old list and must not be used after this.
    load();
}

}  // namespace kelvra
