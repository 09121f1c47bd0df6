#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "data/persistence/persistence_controller.h"
#include "shared/uuid.h"

namespace kelvra {

// How the node table's rows hang together, for the node store and for what keeps something of
// the boards beside it (the concept search). Each read runs inside a unit of work.

// One row of a subtree: its rowid, stored depth and creation time.
struct WalkEntry {
    std::int64_t rowid;
    std::int64_t depth;
    std::optional<std::int64_t> createdAt;  // ticks; absent sorts first
};

// The rows of the subtree under `rootId`, breadth first: the root (the last stored row with
// that id), then its children, then theirs. A row without an id is never part of a subtree;
// each id is taken once, so a cycle of parent links ends the walk. `poll` (when given) is called
// before the children of each row are read; it may throw to end the walk.
std::vector<WalkEntry> subtreeNodes(StoreContext& ctx, const Uuid& rootId,
                                    const std::function<void()>& poll = {});

// The rows of the subtree under `rootId` sorted by depth, then creation time (an absent time
// first; ties keep the walk's order), after skipping `offset` and keeping at most `limit`.
std::vector<WalkEntry> pageOf(std::vector<WalkEntry> rows, std::int64_t offset, std::int64_t limit);

// pageOf() of subtreeNodes().
std::vector<WalkEntry> subtreePage(StoreContext& ctx, const Uuid& rootId, std::int64_t offset,
                                   std::int64_t limit, const std::function<void()>& poll = {});

// The node table's count of the changes the search's layouts depend on (rows added or removed;
// identity, parent link, depth, creation time, title or state changed), kept by the store's
// triggers.
std::int64_t nodeChangeCount(StoreContext& ctx);

// The longest way up from a row that the bookkeeping of a write follows; a longer one (a cycle of
// parent links) is taken as touching every board.
constexpr int kMaxChainSteps = 256;

}  // namespace kelvra
