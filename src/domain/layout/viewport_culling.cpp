#include "domain/layout/viewport_culling.h"

#include <algorithm>
#include <limits>

namespace kelvra::culling {

std::int64_t renderCap(std::int64_t budgetMB, std::int64_t defaultBudgetMB, bool memoryPressure) {
    if (memoryPressure) return kPressureRenderCap;
    const std::int64_t base = std::max<std::int64_t>(1, defaultBudgetMB);
    // budget × 300 would overflow 64 bits for budgets near the top of the range; such a budget is
    // far past the one that reaches the largest cap.
    if (budgetMB > std::numeric_limits<std::int64_t>::max() / kRenderCapScale) return kMaxRenderCap;
    if (budgetMB < std::numeric_limits<std::int64_t>::min() / kRenderCapScale) return kMinRenderCap;
    const std::int64_t scaled = budgetMB * kRenderCapScale / base;
    return std::clamp(scaled, kMinRenderCap, kMaxRenderCap);
}

CanvasRect cullRectFor(const CanvasRect& visible) {
    return visible.outset(kCullMargin, kCullMargin);
}

bool needsRecull(const std::optional<CanvasRect>& lastCull, const CanvasRect& visible) {
    if (!lastCull) return true;
    return !lastCull->outset(-kRecullHysteresis, -kRecullHysteresis).contains(visible);
}

std::vector<std::uint32_t> cardsMeeting(std::span<const CanvasPoint> centres, const CanvasRect& cullRect,
                                        std::size_t cap) {
    std::vector<std::uint32_t> hits;
    if (cap == 0 || cullRect.isEmpty()) return hits;
    // A card meets the rectangle when its centre lies within the rectangle grown by half a card
    // (strictly: touching edges do not count). The comparisons are false for NaN.
    const double left = cullRect.x - kCardWidth / 2;
    const double right = cullRect.maxX() + kCardWidth / 2;
    const double top = cullRect.y - kCardHeight / 2;
    const double bottom = cullRect.maxY() + kCardHeight / 2;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const CanvasPoint& c = centres[i];
        if (c.x > left && c.x < right && c.y > top && c.y < bottom) {
            hits.push_back(static_cast<std::uint32_t>(i));
            if (hits.size() >= cap) break;
        }
    }
    return hits;
}

std::optional<CanvasRect> centringTarget(std::span<const CanvasPoint> centres) {
    if (centres.empty()) return std::nullopt;
    double minX = centres[0].x, maxX = centres[0].x, minY = centres[0].y, maxY = centres[0].y;
    for (const CanvasPoint& c : centres) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    return CanvasRect{minX - kCardWidth / 2 - kCentringMargin, minY - kCardHeight / 2 - kCentringMargin,
                      (maxX - minX) + kCardWidth + 2 * kCentringMargin,
                      (maxY - minY) + kCardHeight + 2 * kCentringMargin};
}

}  // namespace kelvra::culling
