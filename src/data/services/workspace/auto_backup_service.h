#pragma once

// The workspace snapshots kept in the backups folder: every tenth recorded change to the user's
// content schedules one snapshot of the whole workspace, written on a worker of the service's own
// (at most one at a time; requests made meanwhile become one more snapshot afterwards), after
// which only the five newest backup files stay. Each snapshot is a workspace document named
// "Solvarine-backup-<UTC yyyyMMdd-HHmmss>-<sequence>.json", written atomically with mode 0600, so
// the file's modification time is the snapshot's time and no half-written backup is ever seen. The
// sequence counts within a run; a name already taken (by a run before in the same second, or by
// another copy) is passed over for the next number, so a snapshot never replaces a backup.
// Nothing is written for an empty workspace; a failure is logged, never thrown.
//
// Work that changes many boards in several steps (an import, a restore, the undo of either) holds
// the snapshots while it runs: no snapshot is taken of its half-done state (one being written is
// stopped and taken again afterwards), and its own changes are not counted one by one, so that
// it never rotates out the backups taken before it. Once the last hold ends, the work counts as
// one change.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>

#include "domain/entities/backup_file_name.h"
#include "shared/task.h"

namespace kelvra {

class DiagnosticLog;
class ExportService;

class AutoBackupService {
public:
    static constexpr std::int64_t kMutationsPerSnapshot = 10;
    static constexpr std::size_t kKeptBackups = 5;
    static constexpr std::string_view kFilePrefix = kBackupFilePrefix;

    struct Options {
        std::shared_ptr<const TimeSource> clock;  // names the files; none: the system clock
        std::shared_ptr<DiagnosticLog> logger;    // none: failures go unrecorded
        // Called on the writing thread once a snapshot ends, whatever the outcome: gives back the
        // memory the reading of the whole store held. None: nothing is given back.
        std::function<void()> releaseMemory;
    };

    // `backupsFolder` none: defaultBackupsURL().
    AutoBackupService(std::shared_ptr<const ExportService> exportService,
                      std::optional<std::filesystem::path> backupsFolder = std::nullopt,
                      Options options = {});
    // Stops a snapshot being written (it leaves no file) and waits for it to end; a requested one
    // that has not started is dropped.
    ~AutoBackupService();
    AutoBackupService(const AutoBackupService&) = delete;
    AutoBackupService& operator=(const AutoBackupService&) = delete;

    // $XDG_DATA_HOME/com.ostravell.kelvra/backups (the temporary folder's when there is no data
    // home), created as a private folder (0700) on every read; a failure to create it is ignored.
    static std::filesystem::path defaultBackupsURL();
    // Whether a file name is a backup's (kelvra::isBackupFileName).
    static bool isBackupFileName(std::string_view name) { return kelvra::isBackupFileName(name); }

    const std::filesystem::path& backupsURL() const { return folder_; }

    // One committed change to the user's content. Safe from any thread; returns at once.
    void recordMutation();
    std::int64_t mutationCount() const;
    std::int64_t sequence() const;
    // Holds the snapshots until the returned token goes (any thread; before the service goes);
    // holds may overlap. Changes recorded meanwhile are not counted; the end of the last hold
    // counts as one change.
    std::shared_ptr<void> holdSnapshots();
    // The backup files (regular files of the backup name) in the folder now.
    std::size_t backupCount() const;

    // Writes one snapshot on the calling thread (one at a time), board by board as the store is
    // read, then keeps only the newest backups, and gives back the memory it held. Returns the
    // file written; nothing for an empty workspace, a failure (logged) or a stop, which ends the
    // writing between boards. Neither a failure nor a stop leaves a file.
    std::optional<std::filesystem::path> writeSnapshot(std::stop_token stop = {});
    // Blocks until no snapshot is being written or waiting, but for one waiting for a hold to
    // end (tests).
    void waitUntilIdle();

private:
    void run(std::stop_token stop);
    void release();
    void countChange();  // with mutex_ held
    void rotate();
    void logFailure(const std::string& message, const std::string& details);

    std::shared_ptr<const ExportService> exportService_;
    std::filesystem::path folder_;
    Options options_;

    std::mutex writeMutex_;  // held while a snapshot is written
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::int64_t mutationCount_ = 0;
    std::int64_t sequence_ = 0;
    bool requested_ = false;
    bool writing_ = false;
    int holds_ = 0;
    std::stop_source writingStop_;  // stops the snapshot being written when a hold begins
    bool stoppedByHold_ = false;
    std::jthread worker_;  // started with the first request
};

}  // namespace kelvra
