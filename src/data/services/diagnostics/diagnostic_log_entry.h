#pragma once

// One entry of the diagnostic log and its two enums.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "shared/date_time.h"
#include "shared/uuid.h"

namespace kelvra {

// Severity of an entry. Stored as the case name.
enum class LogLevel { error, warning, info };

// The area of the application that wrote an entry. Stored as the case name ("export" for
// `export_`, whose name is a C++ keyword). Crash records always use `app`.
enum class LogCategory { ai, persistence, export_, app, skills, general };

inline constexpr std::array<LogLevel, 3> kAllLogLevels{LogLevel::error, LogLevel::warning, LogLevel::info};
inline constexpr std::array<LogCategory, 6> kAllLogCategories{LogCategory::ai,      LogCategory::persistence,
                                                              LogCategory::export_, LogCategory::app,
                                                              LogCategory::skills,  LogCategory::general};

// The stored text of a case: "error", "warning", "info"; "ai", "persistence", "export", "app",
// "skills", "general".
std::string_view name(LogLevel level);
std::string_view name(LogCategory category);

// The case whose stored text is exactly `text` (case-sensitive); nothing for any other text.
std::optional<LogLevel> parseLogLevel(std::string_view text);
std::optional<LogCategory> parseLogCategory(std::string_view text);

// One entry. Message and details are already scrubbed of secrets.
struct DiagnosticLogEntry {
    Uuid id;
    TimePoint timestamp;
    LogLevel level = LogLevel::info;
    LogCategory category = LogCategory::general;
    std::string message;
    std::optional<std::string> details;  // may contain line feeds

    friend bool operator==(const DiagnosticLogEntry&, const DiagnosticLogEntry&) = default;
};

// The JSON line of an entry (compact, keys "id", "timestamp", "level", "category", "message"
// and "details" in that order, "details" left out when absent), without the final line feed.
// Nothing when the entry cannot be encoded.
std::optional<std::string> encodeLogLine(const DiagnosticLogEntry& entry);
// The entry of one JSON line; nothing when the line is not a valid entry (not JSON, a required
// key missing, a wrong type, an unknown level or category, an id that is not a UUID). A missing
// "details" and a null one both mean no details.
std::optional<DiagnosticLogEntry> decodeLogLine(std::string_view line);

}  // namespace kelvra
