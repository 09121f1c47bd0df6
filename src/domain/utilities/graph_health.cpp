/*
 * Turns two node counts into at most one size warning. Nodes past the limit are judged first, so
 * their message wins whatever the total is; otherwise the total is tested against two rising
 * thresholds, each test relying on the earlier ones having returned.
 */
#include "domain/utilities/graph_health.h"

namespace kelvra::GraphHealth {

std::optional<GraphHealthWarning> check(std::int64_t totalNodes, std::int64_t beyondLimit) {
    // Counts are written in plain digits, never grouped ("8445").
    if (beyondLimit > 0) {
        const bool one = beyondLimit == 1;
        return GraphHealthWarning{"This map has " + std::to_string(beyondLimit) +
                                      (one ? " concept" : " concepts") + " beyond the " +
                                      std::to_string(kMaxNodes) + "-concept limit; " +
                                      (one ? "it is" : "they are") + " not shown.",
                                  true};
    }
    if (totalNodes <= 1500) return std::nullopt;
    if (totalNodes <= 1800) {
        return GraphHealthWarning{"This map is getting large (" + std::to_string(totalNodes) +
                                      " concepts). Consider focusing on key areas.",
                                  false};
    }
    // With 1,850 nodes this gives 150. From 2,000 up it stays at 0, where the bare subtraction
    // would turn negative at 2,001.
    const std::int64_t remaining = totalNodes >= kMaxNodes ? 0 : kMaxNodes - totalNodes;
    return GraphHealthWarning{
        "Approaching the map size limit \u2014 " + std::to_string(remaining) + " concepts remaining.", true};
}

}  // namespace kelvra::GraphHealth
