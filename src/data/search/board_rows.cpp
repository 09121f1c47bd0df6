#include "data/search/board_rows.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "data/persistence/node_subtree.h"
#include "data/persistence/store_coding.h"

namespace kelvra::concept_search {

namespace {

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
        if (auto state = q.textView(7))
            r.state = enumFromString<NodeState>(*state).value_or(NodeState::preview);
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
        walk.push_back(
            {*root, rootIds[b], rootRow.hasParent ? Uuid::parse(table.parentOf(rootRow)) : std::nullopt});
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

}  // namespace

std::vector<std::vector<NodeSearchRow>> searchRowsOfBoards(StoreContext& ctx,
                                                           const std::vector<Uuid>& rootIds,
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

}  // namespace kelvra::concept_search
