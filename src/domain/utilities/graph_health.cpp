#include "domain/utilities/graph_health.h"

namespace kelvra::GraphHealth {

namespace {

// The count with its thousands grouped by commas ("8,445").
std::string grouped(std::int64_t count) {
    const std::string digits = std::to_string(count < 0 ? 0 : count);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

std::optional<GraphHealthWarning> check(std::int64_t totalNodes, std::int64_t beyondLimit) {
    if (beyondLimit > 0) {
        const bool one = beyondLimit == 1;
        return GraphHealthWarning{"This map has " + grouped(beyondLimit) + (one ? " concept" : " concepts") +
                                      " beyond the " + grouped(kMaxNodes) + "-concept limit; " +
                                      (one ? "it is" : "they are") + " not shown.",
                                  true};
    }
    if (totalNodes <= 1500) return std::nullopt;
    if (totalNodes <= 1800) {
        return GraphHealthWarning{"This map is getting large (" + std::to_string(totalNodes) +
                                      " concepts). Consider focusing on key areas.",
                                  false};
    }
    const std::int64_t remaining = totalNodes >= kMaxNodes ? 0 : kMaxNodes - totalNodes;
    return GraphHealthWarning{
        "Approaching the map size limit \u2014 " + std::to_string(remaining) + " concepts remaining.", true};
}

}  // namespace kelvra::GraphHealth
