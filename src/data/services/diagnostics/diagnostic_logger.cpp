#include "data/services/diagnostics/diagnostic_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "domain/utilities/secret_scrubber.h"
#include "shared/files.h"
#include "shared/task.h"
#include "shared/text.h"

namespace fs = std::filesystem;

namespace kelvra {

namespace {

constexpr const char* kCrashFileName = "crashes.jsonl";
constexpr unsigned kFileMode = 0600;

// A time as the log file holds it, to the microsecond, so that an entry in memory equals the
// same entry read back.
TimePoint storedTime(TimePoint t) {
    return roundedToMicroseconds(fromReferenceSeconds(toReferenceSeconds(t)));
}

// Appends one line: a missing file is written whole, atomically; an existing one is opened
// (never through a link) and written at its end, on a line of its own when a torn write left the
// file without a final line feed. Every failure drops the line silently.
void writeLine(const fs::path& file, const std::string& line) {
    if (file.empty()) return;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) {
        try {
            files::writeAtomically(file, line, kFileMode);
        } catch (...) {
            // the log never fails its caller: the line is dropped
        }
        return;
    }
    int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    std::string data;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') data = "\n";
    } else if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    data += line;
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

DiagnosticLogEntry makeEntry(TimePoint now, LogLevel level, LogCategory category, const std::string& message,
                             const std::optional<std::string>& details) {
    DiagnosticLogEntry entry;
    entry.id = Uuid::random();
    entry.timestamp = storedTime(now);
    entry.level = level;
    entry.category = category;
    entry.message = SecretScrubber::scrub(message);
    if (details) entry.details = SecretScrubber::scrub(*details);
    return entry;
}

}  // namespace

std::vector<DiagnosticLogEntry> readLogEntries(const fs::path& file) {
    std::vector<DiagnosticLogEntry> out;
    if (file.empty()) return out;
    auto content = files::readAll(file);
    if (!content) return out;
    std::string_view rest(*content);
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view lineText = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Each line stands alone: a torn or garbled one costs only itself.
        if (lineText.empty() || !text::isValidUtf8(lineText)) continue;
        if (auto entry = decodeLogLine(lineText)) out.push_back(std::move(*entry));
    }
    return out;
}

DiagnosticLogger::DiagnosticLogger(fs::path fileURL)
    : DiagnosticLogger(std::move(fileURL), SystemTimeSource::shared()) {}

DiagnosticLogger::DiagnosticLogger(fs::path fileURL, TimeSource& time)
    : fileURL_(std::move(fileURL)),
      crashFileURL_(fileURL_.empty() ? fs::path() : fileURL_.parent_path() / kCrashFileName),
      time_(time) {}

void DiagnosticLogger::load() {
    std::lock_guard lock(mutex_);
    loadLocked();
}

bool DiagnosticLogger::isLoaded() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

void DiagnosticLogger::loadLocked() {
    if (loaded_) return;
    // Set before reading: a failed read is not retried in this run.
    loaded_ = true;
    // A logger without a file keeps what it was given; one with a file takes the file's entries
    // (the ones logged earlier in this run are among them).
    if (!fileURL_.empty()) cache_ = readLogEntries(fileURL_);
    // Each step says whether it changed the entries; the file is rewritten once at the end when
    // one did, and left untouched otherwise.
    bool changed = ingestCrashes();
    changed = purgeOlderThanRetention() || changed;
    changed = trimToCapacity() || changed;
    if (changed) persist();
}

bool DiagnosticLogger::ingestCrashes() {
    if (crashFileURL_.empty()) return false;
    std::error_code ec;
    if (!fs::exists(crashFileURL_, ec)) return false;
    auto crashes = readLogEntries(crashFileURL_);
    if (crashes.empty()) return false;  // left in place; looked at again at the next load
    cache_.insert(cache_.end(), std::make_move_iterator(crashes.begin()),
                  std::make_move_iterator(crashes.end()));
    fs::remove(crashFileURL_, ec);
    return true;
}

bool DiagnosticLogger::purgeOlderThanRetention() {
    // Compared at the microsecond the file keeps: an entry made exactly seven days ago stays.
    const TimePoint cutoff = roundedToMicroseconds(time_.now() - kRetention);
    auto kept = std::remove_if(cache_.begin(), cache_.end(),
                               [&](const DiagnosticLogEntry& e) { return e.timestamp < cutoff; });
    if (kept == cache_.end()) return false;
    cache_.erase(kept, cache_.end());
    return true;
}

bool DiagnosticLogger::trimToCapacity() {
    if (cache_.size() <= kCapacity) return false;
    cache_.erase(cache_.begin(), cache_.begin() + static_cast<std::ptrdiff_t>(cache_.size() - kCapacity));
    return true;
}

void DiagnosticLogger::log(LogLevel level, LogCategory category, const std::string& message,
                           const std::optional<std::string>& details) {
    // Scrubbing runs outside the lock: it is the costly part and touches no state.
    DiagnosticLogEntry entry = makeEntry(time_.now(), level, category, message, details);
    std::lock_guard lock(mutex_);
    cache_.push_back(entry);
    if (cache_.size() > kCapacity)
        cache_.erase(cache_.begin(), cache_.begin() + static_cast<std::ptrdiff_t>(cache_.size() - kCapacity));
    appendToDisk(entry);
}

void DiagnosticLogger::error(const std::string& message, LogCategory category,
                             const std::optional<std::string>& details) {
    log(LogLevel::error, category, message, details);
}

std::vector<DiagnosticLogEntry> DiagnosticLogger::entries(std::optional<LogCategory> category) {
    std::vector<DiagnosticLogEntry> out;
    {
        std::lock_guard lock(mutex_);
        loadLocked();
        if (!category) {
            out = cache_;
        } else {
            for (const auto& e : cache_)
                if (e.category == *category) out.push_back(e);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const DiagnosticLogEntry& a, const DiagnosticLogEntry& b) {
        return a.timestamp > b.timestamp;
    });
    return out;
}

void DiagnosticLogger::clear() {
    std::lock_guard lock(mutex_);
    cache_.clear();
    std::error_code ec;
    if (!fileURL_.empty()) fs::remove(fileURL_, ec);
    if (!crashFileURL_.empty()) fs::remove(crashFileURL_, ec);
}

std::string DiagnosticLogger::exportText() {
    std::vector<DiagnosticLogEntry> all;
    {
        std::lock_guard lock(mutex_);
        loadLocked();
        all = cache_;
    }
    std::stable_sort(all.begin(), all.end(), [](const DiagnosticLogEntry& a, const DiagnosticLogEntry& b) {
        return a.timestamp < b.timestamp;
    });
    std::string out;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) out += '\n';
        out += line(all[i]);
    }
    return out;
}

void DiagnosticLogger::appendToDisk(const DiagnosticLogEntry& entry) {
    auto encoded = encodeLogLine(entry);
    if (!encoded) return;
    *encoded += '\n';
    writeLine(fileURL_, *encoded);
}

void DiagnosticLogger::persist() {
    if (fileURL_.empty()) return;
    std::string data;
    for (const auto& e : cache_) {
        auto encoded = encodeLogLine(e);
        if (!encoded) continue;
        data += *encoded;
        data += '\n';
    }
    try {
        files::writeAtomically(fileURL_, data, kFileMode);
    } catch (...) {
        // the log stays in memory; a full or read-only disk never fails the caller that logs
    }
}

std::optional<fs::path> DiagnosticLogger::defaultFileURL() {
    const fs::path dir = files::dataHome() / "Solvarine" / "Diagnostics";
    try {
        // The log's own folder only this user may enter: a link planted in its place or a folder
        // made by someone else is refused, and the log falls back to the private temp folder.
        files::ensurePrivateDirectory(dir);
    } catch (...) {
        // no usable folder: the caller falls back to the private temporary one
        return std::nullopt;
    }
    return dir / "diagnostics.jsonl";
}

std::optional<fs::path> DiagnosticLogger::fallbackFileURL() {
    // Never a fixed name straight in the shared temporary folder: a folder of this user's own,
    // which another user can neither enter nor plant a link in.
    const fs::path dir = files::tempDirectory() / (std::string(files::kBundleIdentifier) + "-diagnostics-" +
                                                   std::to_string(::geteuid()));
    try {
        files::ensurePrivateDirectory(dir);
    } catch (...) {
        // no safe folder: the log is kept in memory only
        return std::nullopt;
    }
    return dir / "sv-diagnostics.jsonl";
}

fs::path DiagnosticLogger::resolvedFilePath() {
    if (auto url = defaultFileURL()) return *url;
    if (auto url = fallbackFileURL()) return *url;
    return fs::path();
}

void DiagnosticLogger::recordCrash(const std::string& name, const std::string& reason,
                                   const std::vector<std::string>& stack,
                                   const std::optional<fs::path>& crashFileURL) {
    std::string details = reason;
    for (const auto& frame : stack) {
        details += '\n';
        details += frame;
    }
    DiagnosticLogEntry entry =
        makeEntry(Clock::now(), LogLevel::error, LogCategory::app, "Uncaught exception: " + name, details);
    auto encoded = encodeLogLine(entry);
    if (!encoded) return;
    *encoded += '\n';

    fs::path target;
    if (crashFileURL) {
        target = *crashFileURL;
    } else {
        auto logFile = defaultFileURL();
        if (!logFile) return;
        target = logFile->parent_path() / kCrashFileName;
    }
    writeLine(target, *encoded);
}

std::string DiagnosticLogger::line(const DiagnosticLogEntry& entry) {
    std::string out = "[";
    out += formatIso8601(entry.timestamp, true);
    out += "] ";
    out += text::uppercased(toString(entry.level));
    out += " (";
    out += toString(entry.category);
    out += ") ";
    out += entry.message;
    if (entry.details) {
        out += " \u2014 ";
        out += *entry.details;
    }
    return out;
}

}  // namespace kelvra
