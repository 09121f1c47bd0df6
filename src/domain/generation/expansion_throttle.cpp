#include "domain/generation/expansion_throttle.h"

namespace kelvra {

ExpansionThrottle::ExpansionThrottle(std::function<TimePoint()> now) : now_(std::move(now)) {}

bool ExpansionThrottle::canExpand(const Uuid& nodeId) const {
    TimePoint t = now_();
    // A clock that went backwards counts as "no time passed": the request waits.
    if (lastAnyExpansionAt_ && t - *lastAnyExpansionAt_ < kMinimumGap) return false;
    auto it = lastExpansionAt_.find(nodeId);
    if (it != lastExpansionAt_.end()) return t - it->second >= kSameNodeGap;
    return true;
}

void ExpansionThrottle::recordExpansion(const Uuid& nodeId) {
    TimePoint t = now_();
    lastExpansionAt_[nodeId] = t;
    lastAnyExpansionAt_ = t;
}

}  // namespace kelvra
