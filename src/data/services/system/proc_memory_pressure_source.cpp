/*
 * Rates memory pressure from two kernel texts, each read afresh on every call. currentLevel()
 * tries the stall figures first and turns to the meminfo share when that text is unreadable or
 * incomplete. The two parsers work on plain text and answer nothing rather than guess, which is
 * what lets the next source take over.
 */
#include "data/services/system/proc_memory_pressure_source.h"

#include <charconv>

#include "data/services/system/system_memory_usage_reporter.h"
#include "shared/files.h"

namespace kelvra {
namespace {

constexpr std::size_t kMaxProcText = 64 * 1024;

// The avg10 figure of the line that starts with `kind` ("some" or "full").
std::optional<double> stallShare(std::string_view text, std::string_view kind) {
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // The space after the kind is required, so a longer word that merely begins with "some"
        // does not match.
        if (line.size() <= kind.size() || line.substr(0, kind.size()) != kind || line[kind.size()] != ' ')
            continue;
        constexpr std::string_view key = " avg10=";
        const std::size_t at = line.find(key);
        if (at == std::string_view::npos) return std::nullopt;
        const char* begin = line.data() + at + key.size();
        double value = 0;
        // from_chars ignores the process locale, so the decimal point is read the same everywhere.
        // In "some avg10=12.50 avg60=3.00" it stops at the space and yields 12.5.
        const auto [end, ec] = std::from_chars(begin, line.data() + line.size(), value);
        // Written as !(value >= 0) so that NaN is refused along with negative numbers.
        if (ec != std::errc() || end == begin || !(value >= 0)) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<MemoryManager::Pressure> ProcMemoryPressureSource::levelFromPressureStall(
    std::string_view text) {
    const auto some = stallShare(text, "some");
    const auto full = stallShare(text, "full");
    if (!some || !full) return std::nullopt;
    // Critical is tested first, since such figures can meet the warning limit too: some 12.5 with
    // full 3 is a warning, some 12.5 with full 10 is critical.
    if (*full >= 10.0 || *some >= 40.0) return MemoryManager::Pressure::critical;
    if (*some >= 10.0) return MemoryManager::Pressure::warning;
    return MemoryManager::Pressure::nominal;
}

std::optional<MemoryManager::Pressure> ProcMemoryPressureSource::levelFromMemInfo(std::string_view text) {
    const auto total = SystemMemoryUsageReporter::kilobyteField(text, "MemTotal");
    const auto available = SystemMemoryUsageReporter::kilobyteField(text, "MemAvailable");
    if (!total || !available || *total == 0) return std::nullopt;
    // Both limits are exclusive: 800000 kB available of 16000000 kB is exactly 0.05, which is a
    // warning and not yet critical.
    const double share = static_cast<double>(*available) / static_cast<double>(*total);
    if (share < 0.05) return MemoryManager::Pressure::critical;
    if (share < 0.10) return MemoryManager::Pressure::warning;
    return MemoryManager::Pressure::nominal;
}

MemoryManager::Pressure ProcMemoryPressureSource::currentLevel() {
    if (const auto stall = files::readAll(files_.pressure, kMaxProcText)) {
        if (const auto level = levelFromPressureStall(*stall)) return *level;
    }
    if (const auto memInfo = files::readAll(files_.memInfo, kMaxProcText)) {
        if (const auto level = levelFromMemInfo(*memInfo)) return *level;
    }
    return MemoryManager::Pressure::nominal;
}

}  // namespace kelvra
