#include "data/services/workspace/auto_backup_service.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

#include "data/services/workspace/export_service.h"
#include "domain/entities/export_error.h"
#include "domain/repositories/diagnostic_log.h"
#include "shared/files.h"

namespace fs = std::filesystem;

namespace kelvra {

namespace {

std::string utcStamp(TimePoint t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

// The number after the last "-" of a backup's name ("…-12.json" → 12); -1 when there is none.
long long sequenceOf(const std::string& name) {
    const auto dash = name.rfind('-');
    const auto dot = name.rfind('.');
    if (dash == std::string::npos || dot == std::string::npos || dot <= dash + 1) return -1;
    long long n = 0;
    for (std::size_t i = dash + 1; i < dot; ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

}  // namespace

AutoBackupService::AutoBackupService(std::shared_ptr<const ExportService> exportService,
                                     std::optional<fs::path> backupsFolder, Options options)
    : exportService_(std::move(exportService)),
      folder_(backupsFolder ? std::move(*backupsFolder) : defaultBackupsURL()),
      options_(std::move(options)) {
    if (!options_.clock)
        options_.clock = std::shared_ptr<const TimeSource>(&SystemTimeSource::shared(), [](auto*) {});
}

AutoBackupService::~AutoBackupService() {
    if (worker_.joinable()) {
        worker_.request_stop();
        changed_.notify_all();
        worker_.join();
    }
}

fs::path AutoBackupService::defaultBackupsURL() {
    fs::path base = files::dataHome();
    if (base.empty()) base = files::tempDirectory();
    const fs::path folder = base / std::string(files::kBundleIdentifier) / "backups";
    try {
        files::ensurePrivateDirectory(folder.parent_path());
        files::ensurePrivateDirectory(folder);
    } catch (const std::exception&) {
        // The folder is still named: listing it finds nothing, writing to it fails and is logged.
    }
    return folder;
}

void AutoBackupService::recordMutation() {
    std::lock_guard lock(mutex_);
    if (holds_ > 0) return;  // a step of held work: the work counts once, when it ends
    countChange();
}

void AutoBackupService::countChange() {
    if (++mutationCount_ % kMutationsPerSnapshot != 0) return;
    requested_ = true;
    if (!worker_.joinable()) worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
    changed_.notify_all();
}

std::shared_ptr<void> AutoBackupService::holdSnapshots() {
    {
        std::lock_guard lock(mutex_);
        if (holds_++ == 0 && writing_) {
            // What is being written may already hold part of the work: it leaves no file and is
            // taken again once the work is done.
            stoppedByHold_ = true;
            writingStop_.request_stop();
        }
    }
    return std::shared_ptr<void>(this, [](AutoBackupService* service) { service->release(); });
}

void AutoBackupService::release() {
    std::lock_guard lock(mutex_);
    if (--holds_ > 0) return;
    countChange();
    changed_.notify_all();
}

std::int64_t AutoBackupService::mutationCount() const {
    std::lock_guard lock(mutex_);
    return mutationCount_;
}

std::int64_t AutoBackupService::sequence() const {
    std::lock_guard lock(mutex_);
    return sequence_;
}

void AutoBackupService::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (true) {
        if (!changed_.wait(lock, stop, [this] { return requested_ && holds_ == 0; })) return;
        requested_ = false;
        writing_ = true;
        stoppedByHold_ = false;
        writingStop_ = std::stop_source();
        const std::stop_token holdStop = writingStop_.get_token();
        lock.unlock();
        {
            std::stop_source both;
            std::stop_callback onQuit(stop, [&both] { both.request_stop(); });
            std::stop_callback onHold(holdStop, [&both] { both.request_stop(); });
            writeSnapshot(both.get_token());
        }
        lock.lock();
        writing_ = false;
        if (stoppedByHold_) requested_ = true;  // taken again once the hold ends
        changed_.notify_all();
    }
}

void AutoBackupService::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return (!requested_ || holds_ > 0) && !writing_; });
}

std::optional<fs::path> AutoBackupService::writeSnapshot(std::stop_token stop) {
    std::lock_guard writing(writeMutex_);
    // The reading of the whole store leaves the store's caches and the heap large: they go back
    // to the system once the snapshot ends, however it ends.
    struct ReleaseAtEnd {
        const std::function<void()>& release;
        ~ReleaseAtEnd() {
            if (release) release();
        }
    } releasing{options_.releaseMemory};
    std::int64_t first = 0;
    {
        std::lock_guard lock(mutex_);
        first = sequence_ + 1;
    }
    // The number counts within a run: a run before in the same second, or another copy writing
    // to the same folder, may have used it. The file takes the first number whose name is free
    // when it is put in place, never replacing a backup.
    const std::string stem = std::string(kFilePrefix) + utcStamp(options_.clock->now()) + "-";
    std::int64_t number = first;
    fs::path file;
    try {
        files::ensurePrivateDirectory(folder_);
        // The document goes to the file board by board as it is read: a whole library is never
        // held at once, and a failure or a stop leaves no file behind.
        file = files::writeAtomicallyStreamedToNewFile(
            folder_, [&](int step) { return stem + std::to_string(first + step) + ".json"; },
            [&](const files::ContentSink& sink) {
                exportService_->writeWorkspace(
                    sink, {},
                    [this](const KnowledgeGraphInfo& board) {
                        logFailure("Backup left out a board without its root concept", board.id.toString());
                    },
                    stop);
            },
            0600);
        number = sequenceOf(file.filename().string());
    } catch (const ExportError& e) {
        if (e.kind() == ExportError::Kind::emptyWorkspace) return std::nullopt;  // nothing to keep
        logFailure("Backup failed", e.what());
        return std::nullopt;
    } catch (const CancellationError&) {
        return std::nullopt;
    } catch (const fs::filesystem_error& e) {
        logFailure("Backup could not be written", e.what());
        return std::nullopt;
    } catch (const std::exception& e) {
        logFailure("Backup failed", e.what());
        return std::nullopt;
    }
    {
        std::lock_guard lock(mutex_);
        sequence_ = number;
    }
    rotate();
    return file;
}

void AutoBackupService::rotate() {
    struct Found {
        fs::path path;
        fs::file_time_type time;
    };
    std::vector<Found> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        // Only regular files of the backup name: never a folder, a link or another file.
        if (!isBackupFileName(it->path().filename().string())) continue;
        std::error_code statError;
        if (!fs::is_regular_file(it->symlink_status(statError)) || statError) continue;
        const auto time = fs::last_write_time(it->path(), statError);
        if (statError) continue;
        found.push_back({it->path(), time});
    }
    if (found.size() <= kKeptBackups) return;
    // Newest first; equal times by the later sequence number, then by name.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.time != b.time) return a.time > b.time;
        const auto sa = sequenceOf(a.path.filename().string()), sb = sequenceOf(b.path.filename().string());
        if (sa != sb) return sa > sb;
        return a.path.filename().string() > b.path.filename().string();
    });
    for (std::size_t i = kKeptBackups; i < found.size(); ++i) {
        std::error_code removeError;
        if (!fs::remove(found[i].path, removeError) && removeError)
            logFailure("An old backup could not be removed", removeError.message());
    }
}

std::size_t AutoBackupService::backupCount() const {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statError;
        if (isBackupFileName(it->path().filename().string()) &&
            fs::is_regular_file(it->symlink_status(statError)))
            ++n;
    }
    return n;
}

void AutoBackupService::logFailure(const std::string& message, const std::string& details) {
    if (options_.logger) options_.logger->log(LogLevel::error, LogCategory::export_, message, details);
}

}  // namespace kelvra
