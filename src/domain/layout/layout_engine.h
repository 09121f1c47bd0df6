#pragma once

// The one layout engine of a run. It lays out a board's nodes (TreeLayout) and remembers the
// last result with the structure it was computed for: a request for the same structure (the same
// identifiers, parents and depths, in any order) returns the remembered result without computing
// again, until invalidate() is called. Safe to share between threads: calls run one at a time.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ranges>
#include <vector>

#include "domain/layout/canvas_geometry.h"
#include "domain/layout/layout_input.h"
#include "domain/layout/tree_layout.h"
#include "domain/layout/uuid_index.h"
#include "shared/uuid.h"

namespace kelvra {

class LayoutEngine {
public:
    LayoutEngine() = default;
    LayoutEngine(const LayoutEngine&) = delete;
    LayoutEngine& operator=(const LayoutEngine&) = delete;

    // The layout of `nodes` (any range of values with an id, an optional parentId and a depth).
    // The result is shared and never changes; a cache hit returns the very same object.
    template <std::ranges::input_range R>
    requires LayoutNode<std::ranges::range_value_t<R>> std::shared_ptr<const TreeLayout> layout(
        const R& nodes) {
        {
            // The usual repeat comes in the same order: compared in place, nothing copied.
            std::lock_guard lock(mutex_);
            if (cache_ && sameInOrder(cache_->inputs, nodes)) return cache_->layout;
        }
        std::vector<LayoutInput> inputs;
        if constexpr (std::ranges::sized_range<R>) inputs.reserve(std::ranges::size(nodes));
        for (const auto& node : nodes) inputs.push_back(LayoutInput::of(node));
        return layoutInputs(std::move(inputs));
    }
    std::shared_ptr<const TreeLayout> layoutInputs(std::vector<LayoutInput> nodes);

    // The rectangle around all cards of the last layout; the zero rectangle when there is none or
    // it is empty.
    CanvasRect boundingRect() const;
    // The card centre of a node in the last layout.
    std::optional<CanvasPoint> position(const Uuid& id) const;
    // Whether a layout (possibly empty) was computed since the start or the last invalidate().
    bool hasLayout() const;
    // Forgets the last layout, so that the next request always computes.
    void invalidate();

private:
    // The structure the cached layout was computed for: as given, and sorted (made on the first
    // request that comes in another order).
    struct Cache {
        std::vector<LayoutInput> inputs;
        std::optional<std::vector<LayoutInput>> sorted;
        std::shared_ptr<const TreeLayout> layout;
    };
    static bool sameStructure(Cache& cache, const std::vector<LayoutInput>& nodes);
    template <class R>
    static bool sameInOrder(const std::vector<LayoutInput>& cached, const R& nodes) {
        if constexpr (std::ranges::sized_range<R>) {
            if (std::ranges::size(nodes) != cached.size()) return false;
        }
        std::size_t i = 0;
        for (const auto& node : nodes) {
            if (i == cached.size()) return false;
            const LayoutInput& c = cached[i];
            if (!sameUuid(c.id, node.id) || c.parentId.has_value() != node.parentId.has_value() ||
                (c.parentId && !sameUuid(*c.parentId, *node.parentId)) ||
                c.depth != static_cast<std::int64_t>(node.depth)) {
                return false;
            }
            ++i;
        }
        return i == cached.size();
    }

    mutable std::mutex mutex_;
    std::optional<Cache> cache_;
};

}  // namespace kelvra
