/*
 * Converts log entries to single JSON lines and back. The name() overloads hold the only spelling
 * of each level and category; encoding writes that text and the parse functions search for it, so
 * both directions stay in step. Failures in either direction come back as an empty optional, and
 * decoding accepts an entry whole or not at all.
 */
#include "data/services/diagnostics/diagnostic_log_entry.h"

#include "shared/json_read.h"

namespace kelvra {

std::string_view name(LogLevel level) {
    switch (level) {
        case LogLevel::error:
            return "error";
        case LogLevel::warning:
            return "warning";
        case LogLevel::info:
            return "info";
    }
    // Reached only when the value matches no enumerator, for instance after a cast; such a level
    // is written as "info".
    return "info";
}

std::string_view name(LogCategory category) {
    switch (category) {
        case LogCategory::ai:
            return "ai";
        case LogCategory::persistence:
            return "persistence";
        case LogCategory::export_:
            return "export";
        case LogCategory::app:
            return "app";
        case LogCategory::skills:
            return "skills";
        case LogCategory::general:
            return "general";
    }
    return "general";
}

std::optional<LogLevel> parseLogLevel(std::string_view text) {
    // An enumerator missing from kAllLogLevels would still encode, but its lines would no longer
    // decode.
    for (LogLevel level : kAllLogLevels)
        if (name(level) == text) return level;
    return std::nullopt;
}

std::optional<LogCategory> parseLogCategory(std::string_view text) {
    // Compares stored texts, not enumerator spellings: "export" gives LogCategory::export_, while
    // "export_" matches nothing.
    for (LogCategory category : kAllLogCategories)
        if (name(category) == text) return category;
    return std::nullopt;
}

std::optional<std::string> encodeLogLine(const DiagnosticLogEntry& entry) {
    try {
        Json object = Json::object();
        object["id"] = entry.id.toString();
        object["timestamp"] = toReferenceSeconds(entry.timestamp);
        object["level"] = std::string(name(entry.level));
        object["category"] = std::string(name(entry.category));
        object["message"] = entry.message;
        if (entry.details) object["details"] = *entry.details;
        return json::dumpCompact(object);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<DiagnosticLogEntry> decodeLogLine(std::string_view line) {
    auto parsed = json::parse(line);
    // Valid JSON such as 42 or [] is turned away here, before the lookups by key.
    if (!parsed || !parsed->is_object()) return std::nullopt;
    try {
        DiagnosticLogEntry entry;
        entry.id = json::required<Uuid>(*parsed, "id");
        entry.timestamp = json::required<TimePoint>(*parsed, "timestamp");
        auto level = parseLogLevel(json::required<std::string>(*parsed, "level"));
        auto category = parseLogCategory(json::required<std::string>(*parsed, "category"));
        // An unknown text rejects the whole entry; the defaults info and general are not
        // substituted.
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
