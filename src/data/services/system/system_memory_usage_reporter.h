#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "domain/memory/memory_usage_reporter.h"

namespace kelvra {

// The memory figures of this process and this machine on Linux:
//  - resident: VmRSS of /proc/self/status;
//  - footprint: RssAnon + RssShmem + VmSwap of /proc/self/status, the memory the process holds
//    that the system cannot drop without writing it somewhere (file-backed pages left out);
//  - physical memory: sysconf pages times page size;
//  - available: MemAvailable of /proc/meminfo.
// A file that cannot be read, or lacks its line, gives 0. Safe from any thread.
class SystemMemoryUsageReporter final : public MemoryUsageReporter {
public:
    struct Files {
        std::filesystem::path processStatus = "/proc/self/status";
        std::filesystem::path memInfo = "/proc/meminfo";
    };

    SystemMemoryUsageReporter() = default;
    explicit SystemMemoryUsageReporter(Files files) : files_(std::move(files)) {}

    std::uint64_t residentBytes() override;
    std::uint64_t footprintBytes() override;
    std::uint64_t systemRAMBytes() override;
    std::uint64_t availableBytes() override;

    // The value of a "Name:   1234 kB" line of a /proc status or meminfo text, in bytes
    // (a value without unit counts as bytes); nothing when the line is missing or malformed.
    static std::optional<std::uint64_t> kilobyteField(std::string_view text, std::string_view name);

private:
    Files files_;
};

}  // namespace kelvra
