/*
 * Answers each memory question afresh, with nothing cached between calls. Three of the figures
 * come from /proc text: the file is read whole, kilobyteField picks out one line and scales it to
 * bytes, and any failure on the way ends as 0. The physical memory figure comes from sysconf
 * instead. The methods share only the file paths, which none of them changes.
 */
#include "data/services/system/system_memory_usage_reporter.h"

#include <unistd.h>

#include <charconv>
#include <string>

#include "shared/files.h"

namespace kelvra {
namespace {

// /proc texts are a few kilobytes; anything far larger is not what we expect.
constexpr std::size_t kMaxUsageProcText = 64 * 1024;

std::optional<std::string> readProcText(const std::filesystem::path& path) {
    return files::readAll(path, kMaxUsageProcText);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::optional<std::uint64_t> SystemMemoryUsageReporter::kilobyteField(std::string_view text,
                                                                      std::string_view name) {
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        // After a last line without a line feed this is text.size() + 1, which the loop condition
        // still handles.
        lineStart = lineEnd + 1;
        // The size test comes first because line[name.size()] would otherwise read past the line.
        // Requiring the colon directly after the name keeps "VmRSS" from matching a longer field
        // name that starts the same way.
        if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':')
            continue;
        std::string_view rest = line.substr(name.size() + 1);
        while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
        std::uint64_t value = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        // A missing number, a minus sign or a value beyond 64 bits ends the search here: the first
        // line with the name decides, and later ones are not tried.
        if (ec != std::errc() || end == rest.data()) return std::nullopt;
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
        while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
        while (!rest.empty() && (isBlank(rest.back()) || rest.back() == '\r')) rest.remove_suffix(1);
        if (rest.empty()) return value;
        if (rest == "kB") {
            // Checked before the shift, which would silently drop the high bits. For example "1234
            // kB" gives 1234 << 10 = 1263616.
            if (value > (UINT64_MAX >> 10)) return std::nullopt;
            return value << 10;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::uint64_t SystemMemoryUsageReporter::residentBytes() {
    const auto text = readProcText(files_.processStatus);
    if (!text) return 0;
    return kilobyteField(*text, "VmRSS").value_or(0);
}

std::uint64_t SystemMemoryUsageReporter::footprintBytes() {
    const auto text = readProcText(files_.processStatus);
    if (!text) return 0;
    // This line is required, while the other two count as 0 when absent. All three are taken from
    // one reading, so they describe the same text.
    const auto anonymous = kilobyteField(*text, "RssAnon");
    if (!anonymous) return 0;
    return *anonymous + kilobyteField(*text, "RssShmem").value_or(0) +
           kilobyteField(*text, "VmSwap").value_or(0);
}

std::uint64_t SystemMemoryUsageReporter::systemRAMBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, which the casts below would turn into a huge count. With
    // 4194304 pages of 4096 bytes the result is 17179869184.
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::uint64_t SystemMemoryUsageReporter::availableBytes() {
    const auto text = readProcText(files_.memInfo);
    if (!text) return 0;
    return kilobyteField(*text, "MemAvailable").value_or(0);
}

}  // namespace kelvra
