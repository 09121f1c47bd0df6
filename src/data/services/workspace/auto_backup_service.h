#pragma once

// The workspace snapshots kept in the backups folder: every tenth recorded change to the user's
// content schedules one snapshot of the whole workspace, written on a worker of the service's own
// (at most one at a time; requests made meanwhile become one more snapshot afterwards), after
// which only the five newest backup files stay. Each snapshot is a workspace document named
// "Solvarine-backup-<UTC yyyyMMdd-HHmmss>-<sequence>.json", written atomically with mode 0600, so
// the file's modification time is the snapshot's time and no half-written backup is ever seen.
// Nothing is written for an empty workspace; a failure is logged, never thrown.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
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
    // The backup files (regular files of the backup name) in the folder now.
    std::size_t backupCount() const;

    // Writes one snapshot on the calling thread (one at a time), board by board as the store is
    // read, then keeps only the newest backups. Returns the file written; nothing for an empty
    // workspace, a failure (logged) or a stop, which ends the writing between boards. Neither a
    // failure nor a stop leaves a file.
    std::optional<std::filesystem::path> writeSnapshot(std::stop_token stop = {});
    // Blocks until no snapshot is being written or waiting (tests).
    void waitUntilIdle();

private:
    void run(std::stop_token stop);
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
    std::jthread worker_;  // started with the first request
};

}  // namespace kelvra
