#include "domain/entities/diagnostic_log_entry.h"

#include "shared/json_read.h"

namespace kelvra {

std::optional<std::string> encodeLogLine(const DiagnosticLogEntry& entry) {
    try {
        Json object = Json::object();
        object["id"] = entry.id.toString();
        object["timestamp"] = toReferenceSeconds(entry.timestamp);
        object["level"] = std::string(toString(entry.level));
        object["category"] = std::string(toString(entry.category));
        object["message"] = entry.message;
        if (entry.details) object["details"] = *entry.details;
        return json::dumpCompact(object);
    } catch (...) {
        // an entry that cannot be encoded is left out of the file, never fails the logger
        return std::nullopt;
    }
}

std::optional<DiagnosticLogEntry> decodeLogLine(std::string_view line) {
    auto parsed = json::parse(line);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    try {
        DiagnosticLogEntry entry;
        entry.id = json::required<Uuid>(*parsed, "id");
        // Seconds as a double come back a fraction of a microsecond off: an entry logged at
        // .120 must not read (and export) as .119.
        entry.timestamp = roundedToMicroseconds(json::required<TimePoint>(*parsed, "timestamp"));
        auto level = enumFromString<LogLevel>(json::required<std::string>(*parsed, "level"));
        auto category = enumFromString<LogCategory>(json::required<std::string>(*parsed, "category"));
        if (!level || !category) return std::nullopt;
        entry.level = *level;
        entry.category = *category;
        entry.message = json::required<std::string>(*parsed, "message");
        entry.details = json::optionalStrict<std::string>(*parsed, "details");
        return entry;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace kelvra
