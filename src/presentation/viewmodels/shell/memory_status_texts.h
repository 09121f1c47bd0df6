#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "domain/memory/memory_manager.h"

namespace kelvra {

// The texts the memory indicator and its popover show for a status (nothing while the monitor
// has none yet).
class MemoryStatusTexts {
public:
    using Status = MemoryManager::Status;

    // An MB figure in GB with one decimal, the same in every locale: "1.3" for 1,300 MB.
    static QString gigabyteNumber(std::int64_t megabytes);
    // The same followed by " GB": "1.3 GB".
    static QString gigabytes(std::int64_t megabytes);

    // The level when there is a status, green without one.
    static MemoryManager::Indicator level(const std::optional<Status>& status);
    // Orange or red, with a status.
    static bool isHighLevel(const std::optional<Status>& status);

    // "Healthy", "Moderate", "High", "Critical".
    static QString levelWord(MemoryManager::Indicator level);
    // The large coloured circle of the level.
    static QString levelEmoji(MemoryManager::Indicator level);
    // "System memory nominal", "Elevated system pressure", "Critical system pressure".
    static QString pressureText(const std::optional<Status>& status);
    // "Light (cache trim)", "Medium (cache clear)", "Full".
    static QString stageName(MemoryManager::EvictionStage stage);

    // The badge's tooltip: "High memory — 1.3 GB used, 4.2 GB available", or "Memory status".
    static QString helpText(const std::optional<Status>& status);
    // The badge's spoken label: "Memory High. 1.3 GB used of 16.0 GB system RAM, 4.2 GB
    // available.", or "Memory status loading".
    static QString accessibilityLabel(const std::optional<Status>& status);
};

}  // namespace kelvra
