/*
 * Remembers one layout together with the inputs it was computed from. The queries read that same
 * slot, so they answer for whichever board was laid out last. The public methods here hold the
 * mutex for their whole run, computing included.
 */
#include "domain/layout/layout_engine.h"

#include <algorithm>
#include <utility>

namespace kelvra {

bool LayoutEngine::sameStructure(Cache& cache, const std::vector<LayoutInput>& nodes) {
    if (cache.inputs.size() != nodes.size()) return false;
    // The usual repeat comes in the same order: one linear comparison.
    if (cache.inputs == nodes) return true;
    if (!cache.sorted) {
        cache.sorted = cache.inputs;
        std::sort(cache.sorted->begin(), cache.sorted->end());
    }
    // A copy is sorted because the caller still needs the given order: on a miss it decides how
    // siblings are placed.
    std::vector<LayoutInput> sorted = nodes;
    std::sort(sorted.begin(), sorted.end());
    return sorted == *cache.sorted;
}

std::shared_ptr<const TreeLayout> LayoutEngine::layoutInputs(std::vector<LayoutInput> nodes) {
    std::lock_guard lock(mutex_);
    if (cache_ && sameStructure(*cache_, nodes)) return cache_->layout;
    auto computed = std::make_shared<const TreeLayout>(TreeLayout::compute(nodes));
    // The list may be moved away only now, after compute() has read it.
    cache_ = Cache{std::move(nodes), std::nullopt, computed};
    return computed;
}

CanvasRect LayoutEngine::boundingRect() const {
    std::lock_guard lock(mutex_);
    if (!cache_) return {};
    return cache_->layout->bounds();
}

std::optional<CanvasPoint> LayoutEngine::position(const Uuid& id) const {
    std::lock_guard lock(mutex_);
    if (!cache_) return std::nullopt;
    return cache_->layout->position(id);
}

bool LayoutEngine::hasLayout() const {
    std::lock_guard lock(mutex_);
    return cache_.has_value();
}

void LayoutEngine::invalidate() {
    std::lock_guard lock(mutex_);
    cache_.reset();
}

}  // namespace kelvra
