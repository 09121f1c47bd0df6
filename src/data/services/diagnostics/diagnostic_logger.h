#pragma once

// The application's own record of failures and notable events: a file of JSON Lines, one entry
// per line, with a sibling file of crash records. Bounded to seven days and 1,000 entries.
// Nothing here ever reports a failure to the caller: an unreadable file yields no entries and a
// line that cannot be written is dropped.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/diagnostic_log_entry.h"
#include "domain/repositories/diagnostic_history.h"
#include "domain/repositories/diagnostic_log.h"

namespace kelvra {

class TimeSource;

class DiagnosticLogger final : public DiagnosticLog, public DiagnosticHistory {
public:
    static constexpr std::chrono::seconds kRetention{604800};  // seven days
    static constexpr std::size_t kCapacity = 1000;

    // A logger over `fileURL`; the crash file is "crashes.jsonl" in the same folder. Touches no
    // file. An empty path gives a logger that keeps its entries in memory only.
    explicit DiagnosticLogger(std::filesystem::path fileURL);
    DiagnosticLogger(std::filesystem::path fileURL, TimeSource& time);

    DiagnosticLogger(const DiagnosticLogger&) = delete;
    DiagnosticLogger& operator=(const DiagnosticLogger&) = delete;

    const std::filesystem::path& fileURL() const { return fileURL_; }
    const std::filesystem::path& crashFileURL() const { return crashFileURL_; }

    // Reads the log file and the crash file, once per logger: crash records are moved into the
    // log, entries older than seven days are dropped and at most the newest-stored 1,000 kept.
    // The file is rewritten only when one of those steps changed something. Later calls do
    // nothing.
    void load();
    // Whether load() has run.
    bool isLoaded() const;

    // Records one entry (fresh id, the clock's time, scrubbed texts): appended to the memory
    // (dropping the front beyond 1,000) and as one line to the file, never rewriting it.
    void log(LogLevel level, LogCategory category, const std::string& message,
             const std::optional<std::string>& details = std::nullopt) override;
    // log() with level error.
    void error(const std::string& message, LogCategory category,
               const std::optional<std::string>& details = std::nullopt);

    // The entries of `category` (all when none), newest first; equal times keep stored order.
    // Loads first when load() has not run.
    std::vector<DiagnosticLogEntry> entries(std::optional<LogCategory> category = std::nullopt) override;

    // Forgets every entry and deletes both files. The logger stays loaded.
    void clear() override;

    // Every entry as readable text, oldest first, one line(for:) per entry joined by line feeds
    // (no final line feed; empty text for no entries). Loads first when load() has not run.
    std::string exportText() override;

    // The default log file: $XDG_DATA_HOME/Solvarine/Diagnostics/diagnostics.jsonl, creating
    // the folder. Nothing when that folder cannot be had.
    static std::optional<std::filesystem::path> defaultFileURL();

    // Where the log goes when the default folder cannot be used: "sv-diagnostics.jsonl" in a
    // private per-user folder (mode 0700) under the temporary folder. Nothing when no such
    // folder can be had safely.
    static std::optional<std::filesystem::path> fallbackFileURL();

    // The default file, else the fallback, else the empty path (memory only).
    static std::filesystem::path resolvedFilePath();

    // Writes one crash record synchronously to the crash file, bypassing any logger: message
    // "Uncaught exception: " + name, details the reason followed by the stack lines (joined by
    // line feeds), level error, category app, both texts scrubbed. Without `crashFileURL` the
    // target is "crashes.jsonl" beside defaultFileURL(); nothing is written when that is none.
    static void recordCrash(const std::string& name, const std::string& reason,
                            const std::vector<std::string>& stack,
                            const std::optional<std::filesystem::path>& crashFileURL = std::nullopt);

    // One entry in the text export: "[" ISO 8601 UTC time with milliseconds "] " LEVEL " ("
    // category ") " message, then " — " details when there are details.
    static std::string line(const DiagnosticLogEntry& entry);

private:
    void loadLocked();
    // The steps of a load; each answers whether it changed the entries.
    bool ingestCrashes();
    bool purgeOlderThanRetention();
    bool trimToCapacity();
    void appendToDisk(const DiagnosticLogEntry& entry);
    void persist();

    std::filesystem::path fileURL_;
    std::filesystem::path crashFileURL_;
    TimeSource& time_;

    mutable std::mutex mutex_;
    std::vector<DiagnosticLogEntry> cache_;
    bool loaded_ = false;
};

// The readable entries of a log file, in file order; none when the file cannot be read or is not
// valid UTF-8 as a whole. Blank lines and lines that do not decode are skipped.
std::vector<DiagnosticLogEntry> readLogEntries(const std::filesystem::path& file);

}  // namespace kelvra
