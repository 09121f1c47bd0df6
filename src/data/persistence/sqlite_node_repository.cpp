#include "data/persistence/sqlite_node_repository.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "data/persistence/perform_on_controller.h"
#include "data/persistence/store_coding.h"

namespace kelvra {

namespace {

constexpr std::string_view kEntity = "Node";

#define NODE_COLUMNS                                                                                      \
    "id, parentId, title, content, previewHint, state, generationLevel, generationSkillNames, iconName, " \
    "linksData, mediaData, depth, isLocked, lockSetAt, lastUnlockedAt, createdAt, updatedAt"

constexpr std::string_view kInsert =
    "INSERT INTO Node (" NODE_COLUMNS
    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";
constexpr std::string_view kUpdate =
    "UPDATE Node SET id = ?1, parentId = ?2, title = ?3, content = ?4, previewHint = ?5, state = ?6, "
    "generationLevel = ?7, generationSkillNames = ?8, iconName = ?9, linksData = ?10, mediaData = ?11, "
    "depth = ?12, isLocked = ?13, lockSetAt = ?14, lastUnlockedAt = ?15, createdAt = ?16, updatedAt = ?17 "
    "WHERE rowid = ?18";

// Decodes the JSON columns of many rows, each distinct text once: most nodes of a board carry
// the same media and skill texts.
class RowDecoder {
public:
    std::optional<NodeInfo> toDomain(const StoreStatement& q) {
        auto id = q.uuid(0);
        if (!id) return std::nullopt;
        NodeInfo n;
        n.id = *id;
        n.parentId = q.uuid(1);
        n.title = q.text(2).value_or(std::string());
        n.content = q.text(3);
        n.previewHint = q.text(4);
        auto state = q.textView(5);
        n.state = state ? enumFromString<NodeState>(*state).value_or(NodeState::preview) : NodeState::preview;
        if (auto level = q.textView(6)) n.generationLevel = enumFromString<ExpansionLevel>(*level);
        n.generationSkillNames = decodeStringList(q.textView(7));
        n.iconName = q.text(8);
        n.links = decodeLinks(q.textView(9));
        media(q.textView(10)).applyTo(n);
        n.depth = q.integerOr(11, 0);
        n.isLocked = q.integerOr(12, 0) != 0;
        n.lockSetAt = q.time(13);
        n.lastUnlockedAt = q.time(14);
        n.createdAt = q.time(15).value_or(TimePoint{});
        n.updatedAt = q.time(16).value_or(TimePoint{});
        return n;
    }

private:
    const NodeMediaData& media(std::optional<std::string_view> text) {
        if (!text) return empty_;
        auto it = media_.find(*text);
        if (it == media_.end()) {
            if (media_.size() > 256) media_.clear();
            it = media_.emplace(std::string(*text), decodeMediaData(text)).first;
        }
        return it->second;
    }

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    NodeMediaData empty_;
    std::unordered_map<std::string, NodeMediaData, Hash, std::equal_to<>> media_;
};

void bindNode(StoreStatement& q, const NodeInfo& n) {
    q.bindUuid(1, n.id)
        .bindUuid(2, n.parentId)
        .bindText(3, n.title)
        .bindText(4, n.content)
        .bindText(5, n.previewHint)
        .bindText(6, toString(n.state));
    if (n.generationLevel) {
        q.bindText(7, toString(*n.generationLevel));
    } else {
        q.bindNull(7);
    }
    q.bindText(8, encodeStringList(n.generationSkillNames))
        .bindText(9, n.iconName)
        .bindText(10, encodeLinks(n.links))
        .bindText(11, encodeMediaData(NodeMediaData::of(n)))
        .bindInt(12, n.depth)
        .bindBool(13, n.isLocked)
        .bindTime(14, n.lockSetAt)
        .bindTime(15, n.lastUnlockedAt)
        .bindTime(16, n.createdAt)
        .bindTime(17, n.updatedAt);
}

// The row of a node: the first row carrying the id.
std::optional<std::int64_t> findRow(StoreContext& ctx, const Uuid& id) {
    auto q = ctx.prepare("SELECT rowid FROM Node WHERE id = ?1 LIMIT 1");
    q.bindUuid(1, id);
    if (!q.step()) return std::nullopt;
    return q.integer(0);
}

struct WalkEntry {
    std::int64_t rowid;
    std::int64_t depth;
    std::optional<std::int64_t> createdAt;  // ticks; absent sorts first
};

// The rows of the subtree under `rootId`, breadth first: the root (the last stored row with
// that id), then its children, then theirs. A row without an id is never part of a subtree;
// each id is taken once, so a cycle of parent links ends the walk.
std::vector<WalkEntry> subtreeNodes(StoreContext& ctx, const Uuid& rootId) {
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
    for (std::size_t i = 0; i < order.size(); ++i) {
        children.bindText(1, order[i]);
        while (children.step()) {
            auto id = children.textView(1);
            if (!id || !Uuid::parse(*id)) continue;  // a row without a usable id is no node
            auto [it, inserted] = visited.emplace(*id);
            if (!inserted) continue;
            order.push_back(*it);
            result.push_back({children.integerOr(0, 0), children.integerOr(2, 0), children.integer(3)});
        }
        children.reset();
    }
    return result;
}

// The rows of the subtree under `rootId` sorted by depth, then creation time (an absent time
// first; ties keep the walk's order), after skipping `offset` and keeping at most `limit`.
std::vector<WalkEntry> subtreePage(StoreContext& ctx, const Uuid& rootId, std::int64_t offset,
                                   std::int64_t limit) {
    std::vector<WalkEntry> rows = subtreeNodes(ctx, rootId);
    std::stable_sort(rows.begin(), rows.end(), [](const WalkEntry& a, const WalkEntry& b) {
        if (a.depth != b.depth) return a.depth < b.depth;
        return a.createdAt < b.createdAt;  // an absent time is earlier than every real one
    });
    const auto total = static_cast<std::int64_t>(rows.size());
    const std::int64_t begin = std::clamp<std::int64_t>(offset, 0, total);
    const std::int64_t end = begin + std::clamp<std::int64_t>(limit, 0, total - begin);
    rows.erase(rows.begin() + end, rows.end());
    rows.erase(rows.begin(), rows.begin() + begin);
    return rows;
}

}  // namespace

SqliteNodeRepository::SqliteNodeRepository(std::shared_ptr<PersistenceController> controller)
    : controller_(std::move(controller)) {}

void SqliteNodeRepository::create(const NodeInfo& node) {
    performOnController(*controller_, [&](StoreContext& ctx) {
        if (findRow(ctx, node.id)) throw RepositoryError::duplicateId(std::string(kEntity), node.id);
        auto q = ctx.prepare(kInsert);
        bindNode(q, node);
        q.run();
    });
}

void SqliteNodeRepository::bulkCreateNodes(const std::vector<NodeInfo>& nodes) {
    if (nodes.empty()) return;
    performOnController(*controller_, [&](StoreContext& ctx) {
        auto q = ctx.prepare(kInsert);
        for (const auto& node : nodes) {
            bindNode(q, node);
            q.run();
            q.reset();
        }
    });
}

std::optional<NodeInfo> SqliteNodeRepository::fetch(const Uuid& nodeId) {
    return performOnController(*controller_, [&](StoreContext& ctx) -> std::optional<NodeInfo> {
        auto q = ctx.prepare("SELECT " NODE_COLUMNS " FROM Node WHERE id = ?1 LIMIT 1");
        q.bindUuid(1, nodeId);
        if (!q.step()) return std::nullopt;
        return RowDecoder().toDomain(q);
    });
}

std::vector<NodeInfo> SqliteNodeRepository::fetchChildren(const Uuid& parentId) {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        auto q =
            ctx.prepare("SELECT " NODE_COLUMNS " FROM Node WHERE parentId = ?1 ORDER BY createdAt LIMIT ?2");
        q.bindUuid(1, parentId).bindInt(2, kChildrenLimit);
        std::vector<NodeInfo> out;
        RowDecoder decoder;
        while (q.step()) {
            if (auto n = decoder.toDomain(q)) out.push_back(std::move(*n));
        }
        return out;
    });
}

std::int64_t SqliteNodeRepository::countNodes(const Uuid& rootId) {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        return static_cast<std::int64_t>(subtreeNodes(ctx, rootId).size());
    });
}

std::vector<NodeInfo> SqliteNodeRepository::fetchNodes(const Uuid& rootId, std::int64_t offset,
                                                       std::int64_t limit) {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        const std::vector<WalkEntry> rows = subtreePage(ctx, rootId, offset, limit);
        std::vector<NodeInfo> out;
        out.reserve(rows.size());
        auto q = ctx.prepare("SELECT " NODE_COLUMNS " FROM Node WHERE rowid = ?1");
        RowDecoder decoder;
        for (const auto& row : rows) {
            q.bindInt(1, row.rowid);
            if (q.step()) {
                if (auto n = decoder.toDomain(q)) out.push_back(std::move(*n));
            }
            q.reset();
        }
        return out;
    });
}

std::vector<NodeSearchRow> SqliteNodeRepository::fetchSearchRows(const Uuid& rootId, std::int64_t limit) {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        const std::vector<WalkEntry> rows = subtreePage(ctx, rootId, 0, limit);
        std::vector<NodeSearchRow> out;
        out.reserve(rows.size());
        // Only the columns the search reads, the JSON columns left undecoded, in one statement
        // over the rows in store order; the rows are then put back in the subtree's order.
        std::unordered_map<std::int64_t, std::size_t> position;
        position.reserve(rows.size());
        std::vector<std::int64_t> rowids;
        rowids.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            position.emplace(rows[i].rowid, i);
            rowids.push_back(rows[i].rowid);
        }
        std::sort(rowids.begin(), rowids.end());
        std::string list = "[";
        for (std::size_t i = 0; i < rowids.size(); ++i) {
            if (i) list += ',';
            list += std::to_string(rowids[i]);
        }
        list += ']';
        std::vector<std::optional<NodeSearchRow>> slots(rows.size());
        auto q = ctx.prepare(
            "SELECT rowid, id, parentId, title, content, state FROM Node "
            "WHERE rowid IN (SELECT value FROM json_each(?1))");
        q.bindText(1, list);
        while (q.step()) {
            auto at = position.find(q.integerOr(0, 0));
            if (at == position.end()) continue;
            auto id = q.uuid(1);
            if (!id) continue;
            NodeSearchRow r;
            r.id = *id;
            r.parentId = q.uuid(2);
            r.title = q.text(3).value_or(std::string());
            r.content = q.text(4);
            auto state = q.textView(5);
            r.state = state ? enumFromString<NodeState>(*state).value_or(NodeState::preview) : NodeState::preview;
            slots[at->second] = std::move(r);
        }
        for (auto& slot : slots) {
            if (slot) out.push_back(std::move(*slot));
        }
        return out;
    });
}

std::vector<NodeInfo> SqliteNodeRepository::fetchAllNodes() {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        auto q = ctx.prepare("SELECT " NODE_COLUMNS " FROM Node LIMIT ?1");
        q.bindInt(1, kFetchAllLimit);
        std::vector<NodeInfo> out;
        RowDecoder decoder;
        while (q.step()) {
            if (auto n = decoder.toDomain(q)) out.push_back(std::move(*n));
        }
        return out;
    });
}

void SqliteNodeRepository::update(const NodeInfo& node) {
    performOnController(*controller_, [&](StoreContext& ctx) {
        auto row = findRow(ctx, node.id);
        if (!row) throw RepositoryError::notFound(std::string(kEntity), node.id);
        auto q = ctx.prepare(kUpdate);
        bindNode(q, node);
        q.bindInt(18, *row);
        q.run();
    });
}

std::int64_t SqliteNodeRepository::deleteNode(const Uuid& nodeId) {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        std::vector<WalkEntry> rows = subtreeNodes(ctx, nodeId);
        auto q = ctx.prepare("DELETE FROM Node WHERE rowid = ?1");
        for (const auto& row : rows) {
            q.bindInt(1, row.rowid);
            q.run();
            q.reset();
        }
        return static_cast<std::int64_t>(rows.size());
    });
}

}  // namespace kelvra
