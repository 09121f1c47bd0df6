#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "domain/memory/memory_pressure_source.h"

namespace kelvra {

// The machine's memory pressure on Linux. Where the kernel reports pressure stall information
// (/proc/pressure/memory), the share of the last ten seconds in which tasks waited for memory
// decides: critical when all tasks stalled at least 10 % of the time ("full") or some did at
// least 40 %, warning when some did at least 10 %. Without it, the share of memory still
// available (MemAvailable over MemTotal of /proc/meminfo) decides: critical below 5 %,
// warning below 10 %. Nothing readable: nominal. Safe from any thread.
class ProcMemoryPressureSource final : public MemoryPressureSource {
public:
    struct Files {
        std::filesystem::path pressure = "/proc/pressure/memory";
        std::filesystem::path memInfo = "/proc/meminfo";
    };

    ProcMemoryPressureSource() = default;
    explicit ProcMemoryPressureSource(Files files) : files_(std::move(files)) {}

    MemoryManager::Pressure currentLevel() override;

    // The level of a pressure stall text; nothing when it holds no "some" and "full" avg10.
    static std::optional<MemoryManager::Pressure> levelFromPressureStall(std::string_view text);
    // The level of a meminfo text; nothing without MemTotal (above 0) and MemAvailable.
    static std::optional<MemoryManager::Pressure> levelFromMemInfo(std::string_view text);

private:
    Files files_;
};

}  // namespace kelvra
