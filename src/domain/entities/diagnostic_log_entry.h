#pragma once

// One entry of the diagnostic log (its level and category are domain enums, stored by name).

#include <optional>
#include <string>
#include <string_view>

#include "domain/entities/enums.h"
#include "shared/date_time.h"
#include "shared/uuid.h"

namespace kelvra {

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
