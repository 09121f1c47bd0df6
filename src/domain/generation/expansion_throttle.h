#pragma once

#include <functional>
#include <optional>
#include <unordered_map>

#include "shared/date_time.h"
#include "shared/uuid.h"

namespace kelvra {

// Spaces expansion requests: refuses an expansion less than 0.5 s after any other expansion,
// or less than 2 s after the same node's last one. A plain value used by one owner (not
// thread-safe on its own).
class ExpansionThrottle {
public:
    static constexpr std::chrono::milliseconds kMinimumGap{500};
    static constexpr std::chrono::milliseconds kSameNodeGap{2000};

    // `now` is the clock; the current time by default.
    explicit ExpansionThrottle(std::function<TimePoint()> now = [] { return Clock::now(); });

    // Whether an expansion of the node may start now. Changes nothing.
    bool canExpand(const Uuid& nodeId) const;
    // Notes that an expansion of the node starts now.
    void recordExpansion(const Uuid& nodeId);

    // When each node's last expansion was let through (never pruned).
    const std::unordered_map<Uuid, TimePoint>& lastExpansionAt() const { return lastExpansionAt_; }
    // When the last expansion of any node was let through; nothing stands for the distant past.
    const std::optional<TimePoint>& lastAnyExpansionAt() const { return lastAnyExpansionAt_; }

private:
    std::unordered_map<Uuid, TimePoint> lastExpansionAt_;
    std::optional<TimePoint> lastAnyExpansionAt_;
    std::function<TimePoint()> now_;
};

}  // namespace kelvra
