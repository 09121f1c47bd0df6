#include "data/persistence/sqlite_node_repository.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "data/persistence/perform_on_controller.h"
#include "data/persistence/store_coding.h"
#include "shared/task.h"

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
std::vector<WalkEntry> pageOf(std::vector<WalkEntry> rows, std::int64_t offset, std::int64_t limit) {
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

std::vector<WalkEntry> subtreePage(StoreContext& ctx, const Uuid& rootId, std::int64_t offset,
                                   std::int64_t limit) {
    return pageOf(subtreeNodes(ctx, rootId), offset, limit);
}

// What the subtree walk needs of every row of the node table, read in one pass: identity,
// parent link, depth and creation time, and (when asked for) the searched columns.
struct NodeTable {
    struct Row {
        WalkEntry entry;
        std::optional<std::int64_t> storedDepth;  // the index sorts an absent depth first
        std::uint32_t idAt = 0, idSize = 0, parentAt = 0, parentSize = 0;
        bool hasId = false, hasParent = false;
        std::string title;
        std::optional<std::string> content;
        NodeState state = NodeState::preview;
    };
    std::vector<Row> rows;
    std::string texts;  // the id and parent texts of every row, one after another

    std::string_view idOf(const Row& r) const { return std::string_view(texts).substr(r.idAt, r.idSize); }
    std::string_view parentOf(const Row& r) const {
        return std::string_view(texts).substr(r.parentAt, r.parentSize);
    }
};

NodeTable readNodeTable(StoreContext& ctx, bool withSearchedColumns) {
    NodeTable table;
    // Without the searched columns the parent index covers the read.
    auto q = ctx.prepare(withSearchedColumns
                             ? "SELECT rowid, id, parentId, depth, createdAt, title, content, state FROM Node"
                             : "SELECT rowid, id, parentId, depth, createdAt FROM Node");
    while (q.step()) {
        NodeTable::Row& r = table.rows.emplace_back();
        r.entry = {q.integerOr(0, 0), q.integerOr(3, 0), q.integer(4)};
        r.storedDepth = q.integer(3);
        if (auto id = q.textView(1)) {
            r.hasId = true;
            r.idAt = static_cast<std::uint32_t>(table.texts.size());
            r.idSize = static_cast<std::uint32_t>(id->size());
            table.texts.append(*id);
        }
        if (auto parent = q.textView(2)) {
            r.hasParent = true;
            r.parentAt = static_cast<std::uint32_t>(table.texts.size());
            r.parentSize = static_cast<std::uint32_t>(parent->size());
            table.texts.append(*parent);
        }
        if (!withSearchedColumns) continue;
        if (auto title = q.textView(5)) r.title.assign(*title);
        r.content = q.text(6);
        if (auto state = q.textView(7)) r.state = enumFromString<NodeState>(*state).value_or(NodeState::preview);
    }
    return table;
}

// One row of a board's page: the table row, its identifier and its parent's.
struct Taken {
    std::uint32_t row;
    Uuid id;
    std::optional<Uuid> parentId;  // the parent text, read as an identifier
};

// Every board's page exactly as subtreePage() gives it. The walk needs each parent's children in
// the order a lookup by parent link returns them, the order of the parent index (creation time,
// id, depth, row); they are sorted in memory into that order.
std::vector<std::vector<Taken>> pagesOfBoards(const NodeTable& table, const std::vector<Uuid>& rootIds,
                                              std::int64_t limit) {
    const std::vector<NodeTable::Row>& rows = table.rows;

    // The children of each parent text, as one run of `childRows`, in parent index order.
    std::unordered_map<std::string_view, std::pair<std::uint32_t, std::uint32_t>> children;
    children.reserve(rows.size());
    for (const auto& r : rows) {
        if (r.hasParent) ++children[table.parentOf(r)].second;
    }
    {
        std::uint32_t at = 0;
        for (auto& [parent, run] : children) {
            run.first = at;
            at += run.second;
            run.second = run.first;  // filled below
        }
    }
    std::vector<std::uint32_t> childRows(rows.size());
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        if (rows[i].hasParent) childRows[children[table.parentOf(rows[i])].second++] = i;
    }
    auto indexOrder = [&](std::uint32_t x, std::uint32_t y) {
        const auto& a = rows[x];
        const auto& b = rows[y];
        if (a.entry.createdAt != b.entry.createdAt) return a.entry.createdAt < b.entry.createdAt;
        if (a.hasId != b.hasId) return !a.hasId;
        if (int c = table.idOf(a).compare(table.idOf(b)); c != 0) return c < 0;
        if (a.storedDepth != b.storedDepth) return a.storedDepth < b.storedDepth;
        return a.entry.rowid < b.entry.rowid;
    };
    for (const auto& [parent, run] : children) {
        if (run.second - run.first > 1)
            std::sort(childRows.begin() + run.first, childRows.begin() + run.second, indexOrder);
    }

    // Each root is the last stored row with its id.
    std::vector<std::string> rootTexts;
    rootTexts.reserve(rootIds.size());
    for (const Uuid& id : rootIds) rootTexts.push_back(id.toString());
    std::unordered_map<std::string_view, std::optional<std::uint32_t>> rootRows;
    for (const auto& text : rootTexts) rootRows.emplace(text, std::nullopt);
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].hasId) continue;
        auto it = rootRows.find(table.idOf(rows[i]));
        if (it != rootRows.end() && (!it->second || rows[*it->second].entry.rowid < rows[i].entry.rowid))
            it->second = i;
    }

    // Each board: the breadth-first walk (each id taken once, so a cycle of parent links ends
    // it), then the sort and cap of subtreePage().
    std::vector<std::vector<Taken>> pages(rootIds.size());
    std::unordered_set<std::string_view> visited;
    std::vector<std::pair<std::string_view, Uuid>> order;  // the ids taken, in walk order
    for (std::size_t b = 0; b < rootIds.size(); ++b) {
        const std::optional<std::uint32_t> root = rootRows.at(rootTexts[b]);
        if (!root) continue;
        std::vector<Taken>& walk = pages[b];
        const auto& rootRow = rows[*root];
        walk.push_back({*root, rootIds[b], rootRow.hasParent ? Uuid::parse(table.parentOf(rootRow)) : std::nullopt});
        visited.clear();
        order.clear();
        visited.insert(rootTexts[b]);
        order.emplace_back(rootTexts[b], rootIds[b]);
        for (std::size_t i = 0; i < order.size(); ++i) {
            auto run = children.find(order[i].first);
            if (run == children.end()) continue;
            for (std::uint32_t k = run->second.first; k < run->second.second; ++k) {
                const auto& child = rows[childRows[k]];
                if (!child.hasId) continue;
                const std::string_view id = table.idOf(child);
                const std::optional<Uuid> parsed = Uuid::parse(id);
                if (!parsed) continue;  // a row without a usable id is no node
                if (!visited.insert(id).second) continue;
                order.emplace_back(id, *parsed);
                walk.push_back({childRows[k], *parsed, order[i].second});
            }
        }
        std::stable_sort(walk.begin(), walk.end(), [&](const Taken& x, const Taken& y) {
            const WalkEntry& a = rows[x.row].entry;
            const WalkEntry& b = rows[y.row].entry;
            if (a.depth != b.depth) return a.depth < b.depth;
            return a.createdAt < b.createdAt;  // an absent time is earlier than every real one
        });
        walk.resize(static_cast<std::size_t>(
            std::clamp<std::int64_t>(limit, 0, static_cast<std::int64_t>(walk.size()))));
    }
    return pages;
}

// Every board's search rows from one read of the node table, each board exactly as
// subtreePage() and the searched columns give it.
std::vector<std::vector<NodeSearchRow>> searchRowsOfBoards(StoreContext& ctx, const std::vector<Uuid>& rootIds,
                                                           std::int64_t limit) {
    NodeTable table = readNodeTable(ctx, true);
    const std::vector<std::vector<Taken>> pages = pagesOfBoards(table, rootIds, limit);
    std::vector<std::uint32_t> uses(table.rows.size(), 0);
    for (const auto& page : pages) {
        for (const Taken& t : page) ++uses[t.row];
    }
    // The rows, copied to all but the last board that holds them (a root inside another board).
    std::vector<std::vector<NodeSearchRow>> out(rootIds.size());
    for (std::size_t b = 0; b < rootIds.size(); ++b) {
        out[b].reserve(pages[b].size());
        for (const Taken& t : pages[b]) {
            NodeTable::Row& r = table.rows[t.row];
            NodeSearchRow row;
            row.id = t.id;
            row.parentId = t.parentId;
            row.state = r.state;
            if (--uses[t.row] == 0) {
                row.title = std::move(r.title);
                row.content = std::move(r.content);
            } else {
                row.title = r.title;
                row.content = r.content;
            }
            out[b].push_back(std::move(row));
        }
    }
    return out;
}

// The searched columns of the given rows, in one statement over the rows in store order. Rows
// without a usable id are left out.
std::unordered_map<std::int64_t, NodeSearchRow> searchRowsOf(StoreContext& ctx,
                                                             std::vector<std::int64_t> rowids) {
    std::unordered_map<std::int64_t, NodeSearchRow> out;
    if (rowids.empty()) return out;
    out.reserve(rowids.size());
    std::sort(rowids.begin(), rowids.end());
    std::string list = "[";
    for (std::size_t i = 0; i < rowids.size(); ++i) {
        if (i) list += ',';
        list += std::to_string(rowids[i]);
    }
    list += ']';
    auto q = ctx.prepare(
        "SELECT rowid, id, parentId, title, content, state FROM Node "
        "WHERE rowid IN (SELECT value FROM json_each(?1))");
    q.bindText(1, list);
    while (q.step()) {
        auto id = q.uuid(1);
        if (!id) continue;
        NodeSearchRow r;
        r.id = *id;
        r.parentId = q.uuid(2);
        r.title = q.text(3).value_or(std::string());
        r.content = q.text(4);
        auto state = q.textView(5);
        r.state = state ? enumFromString<NodeState>(*state).value_or(NodeState::preview) : NodeState::preview;
        out.emplace(q.integerOr(0, 0), std::move(r));
    }
    return out;
}

std::size_t codePointCount(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// The needle as one phrase of the text index's query language: quoted, inner quotes doubled,
// so every character stands for itself.
std::string indexPhrase(std::string_view needle) {
    std::string phrase = "\"";
    for (char c : needle) {
        if (c == '"') phrase += '"';
        phrase += c;
    }
    return phrase + "\"";
}

std::int64_t structureVersion(StoreContext& ctx) {
    auto q = ctx.prepare("SELECT structureVersion FROM NodeSearchState LIMIT 1");
    return q.step() ? q.integerOr(0, 0) : 0;
}

}  // namespace

// The pages of the searched boards without their texts, and where each row sits in them.
struct SqliteNodeRepository::SearchLayout {
    struct Entry {
        std::int64_t rowid;
        Uuid id;
        std::optional<Uuid> parentId;
    };
    std::int64_t version = 0;
    std::vector<Uuid> rootIds;
    std::int64_t limit = 0;
    std::vector<std::vector<Entry>> pages;
    // Per board, the position of each id (a page takes an id once).
    std::vector<std::unordered_map<Uuid, std::uint32_t>> positionOfId;
    // The boards and positions of each row.
    std::unordered_map<std::int64_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> placesOfRow;
    std::size_t entryCount = 0;

    static std::shared_ptr<const SearchLayout> read(StoreContext& ctx, std::int64_t version,
                                                    const std::vector<Uuid>& rootIds, std::int64_t limit) {
        const NodeTable table = readNodeTable(ctx, false);
        const std::vector<std::vector<Taken>> taken = pagesOfBoards(table, rootIds, limit);
        auto layout = std::make_shared<SearchLayout>();
        layout->version = version;
        layout->rootIds = rootIds;
        layout->limit = limit;
        layout->pages.resize(taken.size());
        layout->positionOfId.resize(taken.size());
        for (std::size_t b = 0; b < taken.size(); ++b) {
            auto& page = layout->pages[b];
            page.reserve(taken[b].size());
            layout->positionOfId[b].reserve(taken[b].size());
            for (const Taken& t : taken[b]) {
                const auto position = static_cast<std::uint32_t>(page.size());
                const std::int64_t rowid = table.rows[t.row].entry.rowid;
                page.push_back({rowid, t.id, t.parentId});
                layout->positionOfId[b].emplace(t.id, position);
                layout->placesOfRow[rowid].emplace_back(static_cast<std::uint32_t>(b), position);
            }
            layout->entryCount += page.size();
        }
        return layout;
    }
};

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
        // Only the columns the search reads, the JSON columns left undecoded; the rows are then
        // put in the subtree's order.
        std::vector<std::int64_t> rowids;
        rowids.reserve(rows.size());
        for (const auto& row : rows) rowids.push_back(row.rowid);
        auto read = searchRowsOf(ctx, std::move(rowids));
        std::vector<NodeSearchRow> out;
        out.reserve(rows.size());
        for (const auto& row : rows) {
            if (auto it = read.find(row.rowid); it != read.end()) out.push_back(std::move(it->second));
        }
        return out;
    });
}

std::vector<std::vector<NodeSearchRow>> SqliteNodeRepository::fetchSearchRowsOfBoards(
    const std::vector<Uuid>& rootIds, std::int64_t limit) {
    return performOnController(*controller_,
                               [&](StoreContext& ctx) { return searchRowsOfBoards(ctx, rootIds, limit); });
}

std::vector<NodeInfo> SqliteNodeRepository::fetchAncestors(const Uuid& nodeId, int maxSteps,
                                                           std::stop_token stop) {
    throwIfCancelled(stop);
    return performOnController(*controller_, [&](StoreContext& ctx) {
        // Step 0 is the node itself; each further step is the first stored row carrying the
        // previous row's parent id, as fetch() would read it.
        auto q = ctx.prepare(
            "WITH RECURSIVE up(step, rid) AS ("
            " SELECT 0, (SELECT rowid FROM Node WHERE id = ?1 LIMIT 1)"
            " UNION ALL"
            " SELECT up.step + 1, (SELECT p.rowid FROM Node AS p WHERE p.id = n.parentId LIMIT 1)"
            " FROM up JOIN Node AS n ON n.rowid = up.rid"
            " WHERE up.step < ?2 AND n.parentId IS NOT NULL)"
            " SELECT " NODE_COLUMNS " FROM up JOIN Node ON Node.rowid = up.rid ORDER BY up.step");
        q.bindUuid(1, nodeId).bindInt(2, std::max(maxSteps, 0));
        RowDecoder decoder;
        std::vector<NodeInfo> nearestFirst;
        std::optional<Uuid> expected;
        bool first = true;
        while (q.step()) {
            auto node = decoder.toDomain(q);
            if (!node) break;
            const std::optional<Uuid> parent = node->parentId;
            if (first) {
                first = false;
            } else {
                // The chain holds only while each row is the parent the one below it names.
                if (!expected || node->id != *expected) break;
                nearestFirst.push_back(std::move(*node));
            }
            expected = parent;
            if (!expected) break;
        }
        std::reverse(nearestFirst.begin(), nearestFirst.end());
        return nearestFirst;
    });
}

std::vector<std::vector<NodeSearchRow>> SqliteNodeRepository::fetchSearchCandidatesOfBoards(
    const std::vector<Uuid>& rootIds, std::int64_t limit, const std::string& loweredNeedle) {
    if (codePointCount(loweredNeedle) < kIndexedNeedleLength) return fetchSearchRowsOfBoards(rootIds, limit);
    return performOnController(*controller_, [&](StoreContext& ctx) -> std::vector<std::vector<NodeSearchRow>> {
        // The pages of the boards, read again only when the node table's shape has changed.
        const std::int64_t version = structureVersion(ctx);
        std::shared_ptr<const SearchLayout> layout;
        {
            std::lock_guard lock(layoutMutex_);
            layout = layout_;
        }
        if (!layout || layout->version != version || layout->rootIds != rootIds || layout->limit != limit) {
            layout = SearchLayout::read(ctx, version, rootIds, limit);
            std::lock_guard lock(layoutMutex_);
            layout_ = layout;
        }

        std::vector<std::int64_t> hits;
        {
            auto q = ctx.prepare("SELECT rowid FROM NodeSearchIndex WHERE NodeSearchIndex MATCH ?1");
            q.bindText(1, indexPhrase(loweredNeedle));
            while (q.step()) hits.push_back(q.integerOr(0, 0));
        }
        // A needle found nearly everywhere is read the plain way, in one pass.
        if (hits.size() * 2 > layout->entryCount) return searchRowsOfBoards(ctx, rootIds, limit);

        // The hits within the pages, with their ancestors for the paths of titles.
        std::vector<std::vector<char>> chosen(layout->pages.size());
        for (std::size_t b = 0; b < layout->pages.size(); ++b) chosen[b].assign(layout->pages[b].size(), 0);
        std::vector<std::int64_t> rowids;
        for (std::int64_t rowid : hits) {
            auto places = layout->placesOfRow.find(rowid);
            if (places == layout->placesOfRow.end()) continue;
            for (auto [b, position] : places->second) {
                const auto& page = layout->pages[b];
                std::optional<std::uint32_t> at = position;
                // A chosen row's ancestors are chosen already.
                while (at && !chosen[b][*at]) {
                    chosen[b][*at] = 1;
                    rowids.push_back(page[*at].rowid);
                    const auto& parent = page[*at].parentId;
                    auto found = parent ? layout->positionOfId[b].find(*parent) : layout->positionOfId[b].end();
                    at = found == layout->positionOfId[b].end() ? std::nullopt : std::optional(found->second);
                }
            }
        }
        std::sort(rowids.begin(), rowids.end());
        rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
        const auto texts = searchRowsOf(ctx, std::move(rowids));

        std::vector<std::vector<NodeSearchRow>> out(layout->pages.size());
        for (std::size_t b = 0; b < layout->pages.size(); ++b) {
            const auto& page = layout->pages[b];
            for (std::size_t i = 0; i < page.size(); ++i) {
                if (!chosen[b][i]) continue;
                auto text = texts.find(page[i].rowid);
                if (text == texts.end()) continue;
                out[b].push_back({page[i].id, page[i].parentId, text->second.title, text->second.content,
                                  text->second.state});
            }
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

bool SqliteNodeRepository::modify(const Uuid& nodeId, const std::function<void(NodeInfo&)>& change) {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        auto row = findRow(ctx, nodeId);
        if (!row) return false;
        std::optional<NodeInfo> node;
        {
            auto q = ctx.prepare("SELECT " NODE_COLUMNS " FROM Node WHERE rowid = ?1");
            q.bindInt(1, *row);
            if (q.step()) node = RowDecoder().toDomain(q);
        }
        if (!node) return false;
        change(*node);
        auto q = ctx.prepare(kUpdate);
        bindNode(q, *node);
        q.bindInt(18, *row);
        q.run();
        return true;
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
