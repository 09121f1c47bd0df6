/*
 * Gathers the rows below a node by following parent links, and cuts sorted pages out of them. The
 * whole subtree is read before pageOf() sorts it, so a small page costs as many reads as a large
 * one.
 */
#include "data/persistence/node_subtree.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace kelvra {

std::vector<WalkEntry> subtreeNodes(StoreContext& ctx, const Uuid& rootId,
                                    const std::function<void()>& poll) {
    std::vector<WalkEntry> result;
    const std::string rootText = rootId.toString();
    {
        auto q =
            ctx.prepare("SELECT rowid, depth, createdAt FROM Node WHERE id = ?1 ORDER BY rowid DESC LIMIT 1");
        q.bindText(1, rootText);
        if (!q.step()) return result;
        result.push_back({q.integerOr(0, 0), q.integerOr(1, 0), q.integer(2)});
    }
    std::unordered_set<std::string> visited{rootText};
    std::vector<std::string> order{rootText};  // ids in result order
    auto children = ctx.prepare("SELECT rowid, id, depth, createdAt FROM Node WHERE parentId = ?1");
    // `order` grows while it is walked and so serves as the queue: root A with children B and C,
    // and D under B, gives A, B, C, D. An index survives the reallocation that push_back may
    // cause.
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (poll) poll();
        children.bindText(1, order[i]);
        while (children.step()) {
            auto id = children.textView(1);
            if (!id || !Uuid::parse(*id)) continue;  // a row without a usable id is no node
            auto [it, inserted] = visited.emplace(*id);
            if (!inserted) continue;
            order.push_back(*it);
            result.push_back({children.integerOr(0, 0), children.integerOr(2, 0), children.integer(3)});
        }
        // SQLite refuses to bind a statement that has been stepped and not reset.
        children.reset();
    }
    return result;
}

std::vector<WalkEntry> pageOf(std::vector<WalkEntry> rows, std::int64_t offset, std::int64_t limit) {
    std::stable_sort(rows.begin(), rows.end(), [](const WalkEntry& a, const WalkEntry& b) {
        if (a.depth != b.depth) return a.depth < b.depth;
        return a.createdAt < b.createdAt;  // an absent time is earlier than every real one
    });
    const auto total = static_cast<std::int64_t>(rows.size());
    const std::int64_t begin = std::clamp<std::int64_t>(offset, 0, total);
    // The limit is held to the rows left before it is added, so a huge one can't overflow: 10
    // rows, offset 8, limit 5 give end 8 + 2 = 10.
    const std::int64_t end = begin + std::clamp<std::int64_t>(limit, 0, total - begin);
    // The tail goes first, as erasing the front would shift the position `end` stands for.
    rows.erase(rows.begin() + end, rows.end());
    rows.erase(rows.begin(), rows.begin() + begin);
    return rows;
}

std::vector<WalkEntry> subtreePage(StoreContext& ctx, const Uuid& rootId, std::int64_t offset,
                                   std::int64_t limit, const std::function<void()>& poll) {
    return pageOf(subtreeNodes(ctx, rootId, poll), offset, limit);
}

std::int64_t nodeChangeCount(StoreContext& ctx) {
    auto q = ctx.prepare("SELECT structureVersion FROM NodeSearchState LIMIT 1");
    // A missing row and a value that is no number both count as 0.
    return q.step() ? q.integerOr(0, 0) : 0;
}

}  // namespace kelvra
