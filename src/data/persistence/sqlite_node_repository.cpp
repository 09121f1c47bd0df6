#include "data/persistence/sqlite_node_repository.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "domain/utilities/search_folding.h"
#include "shared/text.h"

#include "data/persistence/perform_on_controller.h"
#include "data/persistence/store_coding.h"
#include "shared/task.h"

namespace kelvra {

namespace {

constexpr std::string_view kNodeEntity = "Node";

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

// Binds the node's columns to the parameters after `first` (1 to 17 for the first row of a
// statement, 18 to 34 for the second, …).
void bindNode(StoreStatement& q, const NodeInfo& n, int first = 0) {
    q.bindUuid(first + 1, n.id)
        .bindUuid(first + 2, n.parentId)
        .bindText(first + 3, n.title)
        .bindText(first + 4, n.content)
        .bindText(first + 5, n.previewHint)
        .bindText(first + 6, toString(n.state));
    if (n.generationLevel) {
        q.bindText(first + 7, toString(*n.generationLevel));
    } else {
        q.bindNull(first + 7);
    }
    q.bindText(first + 8, encodeStringList(n.generationSkillNames))
        .bindText(first + 9, n.iconName)
        .bindText(first + 10, encodeLinks(n.links))
        .bindText(first + 11, encodeMediaData(NodeMediaData::of(n)))
        .bindInt(first + 12, n.depth)
        .bindBool(first + 13, n.isLocked)
        .bindTime(first + 14, n.lockSetAt)
        .bindTime(first + 15, n.lastUnlockedAt)
        .bindTime(first + 16, n.createdAt)
        .bindTime(first + 17, n.updatedAt);
}

constexpr int kNodeColumns = 17;

// The insertion of `rows` nodes in one statement, their columns in the order of bindNode().
std::string insertOfRows(std::size_t rows) {
    std::string sql = "INSERT INTO Node (" NODE_COLUMNS ") VALUES ";
    for (std::size_t r = 0; r < rows; ++r) {
        sql += r ? ", (" : "(";
        for (int c = 1; c <= kNodeColumns; ++c) {
            if (c > 1) sql += ", ";
            sql += '?';
            sql += std::to_string(static_cast<int>(r) * kNodeColumns + c);
        }
        sql += ')';
    }
    return sql;
}

// Inside a unit of work: inserts the nodes in their order, many rows per statement. Each
// statement that writes the node table keeps a journal of its own (the table's triggers could
// fail it half-way), which a statement inside a longer unit of work costs in proportion to all
// that unit has changed so far: an import of a large library spent most of its time there.
void insertNodes(StoreContext& ctx, const std::vector<NodeInfo>& nodes) {
    static const std::string many = insertOfRows(256), some = insertOfRows(16), one = insertOfRows(1);
    std::size_t at = 0;
    for (const std::string* sql : {&many, &some, &one}) {
        const std::size_t rows = sql == &many ? 256 : sql == &some ? 16 : 1;
        if (nodes.size() - at < rows) continue;
        auto q = ctx.prepare(*sql);
        for (; nodes.size() - at >= rows; at += rows) {
            for (std::size_t r = 0; r < rows; ++r)
                bindNode(q, nodes[at + r], static_cast<int>(r) * kNodeColumns);
            q.run();
            q.reset();
        }
    }
}

// The row of a node: the first row carrying the id.
std::optional<std::int64_t> findNodeRow(StoreContext& ctx, const Uuid& id) {
    auto q = ctx.prepare("SELECT rowid FROM Node WHERE id = ?1 LIMIT 1");
    q.bindUuid(1, id);
    if (!q.step()) return std::nullopt;
    return q.integer(0);
}

std::optional<std::string> parentText(const NodeInfo& node) {
    return node.parentId ? std::optional<std::string>(node.parentId->toString()) : std::nullopt;
}

// The parent link stored in a row.
std::optional<std::string> parentOfRow(StoreContext& ctx, std::int64_t rowid) {
    auto q = ctx.prepare("SELECT parentId FROM Node WHERE rowid = ?1");
    q.bindInt(1, rowid);
    return q.step() ? q.text(0) : std::nullopt;
}

// More rows than this inserted at once drop every layout of the search.
constexpr std::size_t kFollowedInsertions = 64;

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

// Every board's search rows from one read of the node table, each board exactly as
// subtreePage() and the searched columns give it.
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

// The needle as a query of the text index: every run of three characters (code points) of it as
// a term of its own, all of them required. The index keeps no positions, so this finds a
// superset of the rows that hold the needle; each term is quoted, inner quotes doubled, so every
// character stands for itself.
std::string indexQuery(std::string_view needle) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < needle.size(); ++i) {
        if ((static_cast<unsigned char>(needle[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    starts.push_back(needle.size());
    std::string query;
    for (std::size_t k = 0; k + 3 < starts.size(); ++k) {
        if (!query.empty()) query += " AND ";
        query += '"';
        for (char c : needle.substr(starts[k], starts[k + 3] - starts[k])) {
            if (c == '"') query += '"';
            query += c;
        }
        query += '"';
    }
    return query;
}

// The node table's count of the changes the search's layouts depend on (rows added or removed;
// identity, parent link, depth, creation time, title or state changed), kept by the store's
// triggers.
std::int64_t changeCount(StoreContext& ctx) {
    auto q = ctx.prepare("SELECT structureVersion FROM NodeSearchState LIMIT 1");
    return q.step() ? q.integerOr(0, 0) : 0;
}

// Inside a unit of work: enters the `count` rows inserted last, after the row `lastRowBefore`,
// into the text index and counts them as one change. The store numbers a new row one above its
// highest, so they are the rows above `lastRowBefore`; should they not be (a store whose numbers
// ran out numbers new rows at random), the index is made again from every row.
void indexInsertedRows(StoreContext& ctx, std::int64_t lastRowBefore, std::int64_t count) {
    std::int64_t above = 0;
    {
        auto q = ctx.prepare("SELECT count(*) FROM Node WHERE rowid > ?1");
        q.bindInt(1, lastRowBefore);
        if (q.step()) above = q.integerOr(0, 0);
    }
    if (above == count) {
        auto q = ctx.prepare(
            "INSERT INTO NodeSearchIndex(rowid, title, content) SELECT rowid, kelvra_search_fold(title), "
            "kelvra_search_fold(content) FROM Node WHERE rowid > ?1");
        q.bindInt(1, lastRowBefore).run();
    } else {
        ctx.execute("INSERT INTO NodeSearchIndex(NodeSearchIndex) VALUES ('rebuild')");
    }
    ctx.execute("UPDATE NodeSearchState SET structureVersion = structureVersion + 1");
}

// While it lives, the connection's page cache keeps at most `kib` KiB, and its size before comes
// back at the end: reading a whole board once for its layout neither takes the cache over nor
// leaves it holding most of the store once every board is laid out.
class SmallPageCache {
public:
    SmallPageCache(StoreContext& ctx, std::int64_t kib) : ctx_(ctx) {
        auto q = ctx.prepare("PRAGMA cache_size");
        if (q.step()) before_ = q.integer(0);
        if (before_ && (*before_ > 0 || *before_ < -kib))
            ctx.execute("PRAGMA cache_size = " + std::to_string(-kib));
        else
            before_.reset();
    }
    ~SmallPageCache() {
        if (!before_) return;
        try {
            ctx_.execute("PRAGMA cache_size = " + std::to_string(*before_));
        } catch (const std::exception&) {  // the smaller cache then stays for this connection
        }
    }
    SmallPageCache(const SmallPageCache&) = delete;
    SmallPageCache& operator=(const SmallPageCache&) = delete;

private:
    StoreContext& ctx_;
    std::optional<std::int64_t> before_;
};

// The page cache a board's layout is made through, in KiB.
constexpr std::int64_t kLayoutPageCacheKiB = 1024;

// The longest way up from a row the layouts' bookkeeping follows; a longer one (a cycle of
// parent links) drops every layout.
constexpr int kMaxChainSteps = 256;

// Adds the id of a row and those on its way up: its parent id, the parent id of the first stored
// row carrying that, and so on. False when the way is longer than kMaxChainSteps.
bool addChain(StoreContext& ctx, const std::optional<std::string>& id, std::optional<std::string> parent,
              std::set<std::string>& out) {
    if (id) out.insert(*id);
    auto q = ctx.prepare("SELECT parentId FROM Node WHERE id = ?1 LIMIT 1");
    for (int step = 0; parent; ++step) {
        if (step > kMaxChainSteps) return false;
        if (!out.insert(*parent).second) break;  // the rest of the way is in already
        q.bindText(1, *parent);
        parent = q.step() ? q.text(0) : std::nullopt;
        q.reset();
    }
    return true;
}

}  // namespace

// The search's picture of one board: its page (the rows fetchSearchRows() gives, in that order)
// as flat arrays by place in the page: each row's store rowid, its parent's place, its title and
// flag, and the order of the titles; no identifiers and no explanations. About 30 bytes a row
// besides its title.
struct SqliteNodeRepository::BoardLayout {
    Uuid root;
    std::int64_t limit = 0;
    std::string locale;  // the locale of the title order
    std::vector<std::int64_t> rowids;
    std::vector<std::int32_t> parents;  // the parent's place in the page; -1 when outside it
    // The titles one after another; the title at place p ends at titleEnds[p].
    std::string titles;
    std::vector<std::uint32_t> titleEnds;
    std::vector<std::uint32_t> titleRanks;  // the place in byTitle
    std::vector<std::uint8_t> marks;        // kFlagged, kFolded
    // The places of the rows by title, as sortByRank() orders them; ties by place.
    std::vector<std::uint32_t> byTitle;
    // The places in ascending order of their rowids.
    std::vector<std::uint32_t> byRowid;
    // The folded titles of the titles that are not plain ASCII (an ASCII one is folded in place):
    // their places in ascending order, and where each ends in `foldedTitles`.
    std::vector<std::uint32_t> foldedPlaces, foldedEnds;
    std::string foldedTitles;

    static constexpr std::uint8_t kFlagged = 1, kFolded = 2;

    std::uint32_t size() const { return static_cast<std::uint32_t>(rowids.size()); }
    bool flagged(std::uint32_t p) const { return (marks[p] & kFlagged) != 0; }
    std::string_view title(std::uint32_t p) const {
        const std::uint32_t begin = p == 0 ? 0 : titleEnds[p - 1];
        return std::string_view(titles).substr(begin, titleEnds[p] - begin);
    }
    // The k-th smallest rowid.
    std::int64_t sortedRowid(std::size_t k) const { return rowids[byRowid[k]]; }
    bool titleEquals(std::uint32_t p, std::string_view needle) const {
        if (marks[p] & kFolded) return folded(p) == needle;
        return foldedEquals(title(p), needle);
    }
    bool titleContains(std::uint32_t p, std::string_view needle) const {
        if (marks[p] & kFolded) return folded(p).find(needle) != std::string_view::npos;
        return foldedContains(title(p), needle);
    }
    // The memory the layout holds, in bytes.
    std::size_t bytes() const {
        return sizeof(*this) + locale.capacity() + titles.capacity() + foldedTitles.capacity() +
               rowids.capacity() * sizeof(std::int64_t) +
               (parents.capacity() + titleEnds.capacity() + titleRanks.capacity() + byTitle.capacity() +
                byRowid.capacity() + foldedPlaces.capacity() + foldedEnds.capacity()) *
                   sizeof(std::uint32_t) +
               marks.capacity();
    }

    static std::shared_ptr<const BoardLayout> make(StoreContext& ctx, const Uuid& root, std::int64_t limit,
                                                   const TitleRankKeys& keys) {
        auto layout = std::make_shared<BoardLayout>();
        layout->root = root;
        layout->limit = limit;
        layout->locale = keys.localeName();
        const std::vector<WalkEntry> page = subtreePage(ctx, root, 0, limit);
        if (page.empty()) return layout;
        struct Read {
            Uuid id;
            std::optional<Uuid> parent;
            std::string title;
            bool flagged;
        };
        std::unordered_map<std::int64_t, Read> read;
        read.reserve(page.size());
        {
            std::string list = "[";
            for (std::size_t i = 0; i < page.size(); ++i) {
                if (i) list += ',';
                list += std::to_string(page[i].rowid);
            }
            list += ']';
            auto q = ctx.prepare(
                "SELECT rowid, id, parentId, title, state FROM Node WHERE rowid IN (SELECT value FROM "
                "json_each(?1))");
            q.bindText(1, list);
            while (q.step()) {
                auto id = q.uuid(1);
                if (!id) continue;
                auto state = q.textView(4);
                const bool flagged = state && enumFromString<NodeState>(*state).value_or(
                                                  NodeState::preview) == NodeState::flagged;
                read.emplace(q.integerOr(0, 0),
                             Read{*id, q.uuid(2), q.text(3).value_or(std::string()), flagged});
            }
        }
        std::unordered_map<Uuid, std::int32_t> placeOfId;
        placeOfId.reserve(read.size());
        std::vector<const Read*> inPage;
        inPage.reserve(read.size());
        std::size_t titleBytes = 0;
        layout->rowids.reserve(read.size());
        for (const WalkEntry& entry : page) {
            auto it = read.find(entry.rowid);
            if (it == read.end()) continue;
            placeOfId.emplace(it->second.id, static_cast<std::int32_t>(inPage.size()));
            layout->rowids.push_back(entry.rowid);
            inPage.push_back(&it->second);
            titleBytes += it->second.title.size();
        }
        const auto n = static_cast<std::uint32_t>(inPage.size());
        layout->parents.reserve(n);
        layout->titleEnds.reserve(n);
        layout->marks.reserve(n);
        layout->titles.reserve(titleBytes);
        for (std::uint32_t p = 0; p < n; ++p) {
            const Read& row = *inPage[p];
            auto found = row.parent ? placeOfId.find(*row.parent) : placeOfId.end();
            layout->parents.push_back(found == placeOfId.end() ? -1 : found->second);
            layout->titles += row.title;
            layout->titleEnds.push_back(static_cast<std::uint32_t>(layout->titles.size()));
            std::uint8_t mark = row.flagged ? kFlagged : 0;
            if (!text::isAscii(row.title)) {
                mark |= kFolded;
                layout->foldedTitles += searchFolded(row.title);
                layout->foldedPlaces.push_back(p);
                layout->foldedEnds.push_back(static_cast<std::uint32_t>(layout->foldedTitles.size()));
            }
            layout->marks.push_back(mark);
        }
        layout->foldedTitles.shrink_to_fit();
        layout->foldedPlaces.shrink_to_fit();
        layout->foldedEnds.shrink_to_fit();
        {
            std::vector<std::string> rankKeys;
            rankKeys.reserve(n);
            for (std::uint32_t p = 0; p < n; ++p) rankKeys.push_back(keys.keyOf(layout->title(p)));
            layout->byTitle.resize(n);
            for (std::uint32_t i = 0; i < n; ++i) layout->byTitle[i] = i;
            std::stable_sort(layout->byTitle.begin(), layout->byTitle.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return rankKeys[a] < rankKeys[b]; });
        }
        layout->titleRanks.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) layout->titleRanks[layout->byTitle[i]] = i;
        layout->byRowid.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) layout->byRowid[i] = i;
        std::sort(layout->byRowid.begin(), layout->byRowid.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return layout->rowids[a] < layout->rowids[b]; });
        return layout;
    }

private:
    std::string_view folded(std::uint32_t p) const {
        const auto at = static_cast<std::size_t>(
            std::lower_bound(foldedPlaces.begin(), foldedPlaces.end(), p) - foldedPlaces.begin());
        const std::uint32_t begin = at == 0 ? 0 : foldedEnds[at - 1];
        return std::string_view(foldedTitles).substr(begin, foldedEnds[at] - begin);
    }
};

namespace {

using BoardLayout = SqliteNodeRepository::BoardLayout;

// One hit of a bounded search: the board, the row's place in it and the kind of match.
struct Pick {
    std::uint32_t board;
    std::uint32_t place;
    SearchMatchType kind;
};

// The rank keys of the rows a search compares across boards, each made once.
class KeyCache {
public:
    KeyCache(const TitleRankKeys& keys, const std::vector<std::shared_ptr<const BoardLayout>>& layouts)
        : keys_(keys), layouts_(layouts) {}
    const std::string& of(std::uint32_t board, std::uint32_t place) {
        const std::uint64_t at = (std::uint64_t{board} << 32) | place;
        auto it = cache_.find(at);
        if (it == cache_.end()) {
            const BoardLayout& l = *layouts_[board];
            it = cache_.emplace(at, keys_.keyOf(l.title(place))).first;
        }
        return it->second;
    }
    // Whether x ranks before y among hits of one kind.
    bool before(std::uint32_t xb, std::uint32_t xp, std::uint32_t yb, std::uint32_t yp) {
        if (xb == yb) return layouts_[xb]->titleRanks[xp] < layouts_[yb]->titleRanks[yp];
        const int c = of(xb, xp).compare(of(yb, yp));
        if (c != 0) return c < 0;
        return xb < yb;
    }

private:
    const TitleRankKeys& keys_;
    const std::vector<std::shared_ptr<const BoardLayout>>& layouts_;
    std::unordered_map<std::uint64_t, std::string> cache_;
};

// Walks the rows of every board in rank order of their titles (the boards' own orders merged),
// each board's rows taken from its list of places in title order.
class TitleOrderWalk {
public:
    TitleOrderWalk(KeyCache& keys, std::vector<std::vector<std::uint32_t>> lists,
                   std::function<bool(std::uint32_t, std::uint32_t)> eligible)
        : keys_(keys), lists_(std::move(lists)), eligible_(std::move(eligible)), at_(lists_.size(), 0) {
        for (std::uint32_t b = 0; b < lists_.size(); ++b) advance(b);
    }
    // The next row, or nothing when every list is done.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> next() {
        if (heads_.empty()) return std::nullopt;
        std::size_t best = 0;
        for (std::size_t i = 1; i < heads_.size(); ++i) {
            const auto& [b, p] = heads_[i];
            if (keys_.before(b, p, heads_[best].first, heads_[best].second)) best = i;
        }
        const auto head = heads_[best];
        heads_.erase(heads_.begin() + static_cast<std::ptrdiff_t>(best));
        advance(head.first);
        return head;
    }

private:
    void advance(std::uint32_t b) {
        auto& list = lists_[b];
        while (at_[b] < list.size()) {
            const std::uint32_t place = list[at_[b]++];
            if (!eligible_(b, place)) continue;
            heads_.emplace_back(b, place);
            return;
        }
    }
    KeyCache& keys_;
    std::vector<std::vector<std::uint32_t>> lists_;
    std::function<bool(std::uint32_t, std::uint32_t)> eligible_;
    std::vector<std::size_t> at_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> heads_;
};

}  // namespace

SqliteNodeRepository::SqliteNodeRepository(std::shared_ptr<PersistenceController> controller)
    : controller_(std::move(controller)) {}

SqliteNodeRepository::~SqliteNodeRepository() {
    if (!background_.joinable()) return;
    {
        std::lock_guard lock(layoutMutex_);
        background_.request_stop();
    }
    layoutsWanted_.notify_all();
    background_.join();
}

void SqliteNodeRepository::create(const NodeInfo& node) {
    performOnController(*controller_, [&](StoreContext& ctx) {
        if (findNodeRow(ctx, node.id)) throw RepositoryError::duplicateId(std::string(kNodeEntity), node.id);
        const std::int64_t before = changeCount(ctx);
        auto q = ctx.prepare(kInsert);
        bindNode(q, node);
        q.run();
        std::set<std::string> touched;
        const bool known = !hasLayouts() || addChain(ctx, node.id.toString(), parentText(node), touched);
        forgetLayouts(ctx, before, touched, !known);
    });
}

void SqliteNodeRepository::bulkCreateNodes(const std::vector<NodeInfo>& nodes) {
    if (nodes.empty()) return;
    performOnController(*controller_, [&](StoreContext& ctx) {
        const std::int64_t before = changeCount(ctx);
        // The text index takes the rows in one statement after they are in: one by one, each row
        // would write the index through a step of its own.
        std::int64_t lastRow = 0;
        {
            auto q = ctx.prepare("SELECT max(rowid) FROM Node");
            if (q.step()) lastRow = q.integerOr(0, 0);
        }
        ctx.execute("INSERT INTO NodeSearchBulkInsert (active) VALUES (1)");
        insertNodes(ctx, nodes);
        ctx.execute("DELETE FROM NodeSearchBulkInsert");
        indexInsertedRows(ctx, lastRow, static_cast<std::int64_t>(nodes.size()));
        // Many rows at once are not followed one by one.
        std::set<std::string> touched;
        bool known = nodes.size() <= kFollowedInsertions;
        for (std::size_t i = 0; known && hasLayouts() && i < nodes.size(); ++i)
            known = addChain(ctx, nodes[i].id.toString(), parentText(nodes[i]), touched);
        forgetLayouts(ctx, before, touched, !known);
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

std::vector<std::vector<NodeSearchRow>> SqliteNodeRepository::fetchSearchHitsOfBoards(
    const std::vector<Uuid>& rootIds, std::int64_t limit, const NodeSearchRequest& request) {
    const std::stop_token& stop = request.stop;
    const std::string& needle = request.loweredNeedle;
    throwIfCancelled(stop);
    return performOnController(
        *controller_, [&](StoreContext& ctx) -> std::vector<std::vector<NodeSearchRow>> {
            const TitleRankKeys keys;
            {
                std::lock_guard lock(layoutMutex_);
                for (const Uuid& root : rootIds) keptBoards_[root] = limit;
            }
            std::vector<std::shared_ptr<const BoardLayout>> layouts;
            layouts.reserve(rootIds.size());
            for (const Uuid& root : rootIds) {
                throwIfCancelled(stop);
                layouts.push_back(layoutOf(ctx, root, limit, keys));
            }
            auto counts = [&](const BoardLayout& l, std::uint32_t p) {
                return request.includeFlagged || !l.flagged(p);
            };
            KeyCache keyCache(keys, layouts);
            const std::size_t wanted = request.maxHits;

            // Titles: every exact one, and in each board the first `wanted` others that contain the
            // needle in title order (no more of a board can be among the best).
            std::vector<Pick> picks;
            for (std::uint32_t b = 0; b < layouts.size(); ++b) {
                const BoardLayout& l = *layouts[b];
                for (std::uint32_t p = 0; p < l.size(); ++p) {
                    if (counts(l, p) && l.titleEquals(p, needle))
                        picks.push_back({b, p, SearchMatchType::exactTitle});
                }
                std::size_t found = 0;
                for (std::size_t i = 0; i < l.byTitle.size() && found < wanted; ++i) {
                    if (i % 256 == 255) throwIfCancelled(stop);
                    const std::uint32_t p = l.byTitle[i];
                    if (!counts(l, p) || !l.titleContains(p, needle) || l.titleEquals(p, needle)) continue;
                    picks.push_back({b, p, SearchMatchType::titleContains});
                    ++found;
                }
            }
            auto ranksBefore = [&](const Pick& x, const Pick& y) {
                if (x.kind != y.kind) return x.kind < y.kind;
                return keyCache.before(x.board, x.place, y.board, y.place);
            };
            std::sort(picks.begin(), picks.end(), ranksBefore);
            if (picks.size() > wanted) picks.resize(wanted);

            // Too few titles: explanations, read in title order, so that the first ones found are the
            // best; a needle the text index answers is looked up there once a few reads were not enough.
            if (picks.size() < wanted) {
                // Every title hit is known here (no board reached its share).
                std::set<std::pair<std::uint32_t, std::uint32_t>> titled;
                for (const Pick& pick : picks) titled.emplace(pick.board, pick.place);
                std::map<std::pair<std::uint32_t, std::uint32_t>, bool> read;  // the explanations read
                auto contentQuery = ctx.prepare("SELECT content FROM Node WHERE rowid = ?1");
                auto holds = [&](std::uint32_t b, std::uint32_t p) {
                    auto [it, fresh] = read.try_emplace({b, p}, false);
                    if (fresh) {
                        contentQuery.bindInt(1, layouts[b]->rowids[p]);
                        if (contentQuery.step()) {
                            auto content = contentQuery.textView(0);
                            it->second = content && foldedContains(*content, needle);
                        }
                        contentQuery.reset();
                    }
                    return it->second;
                };
                auto eligible = [&](std::uint32_t b, std::uint32_t p) {
                    return counts(*layouts[b], p) && !titled.contains({b, p});
                };
                std::vector<Pick> contents;
                auto collect = [&](TitleOrderWalk& walk, std::size_t budget) {
                    std::size_t reads = 0;
                    while (contents.size() + picks.size() < wanted && reads < budget) {
                        throwIfCancelled(stop);
                        auto row = walk.next();
                        if (!row) return true;
                        if (!read.contains(*row)) ++reads;
                        if (holds(row->first, row->second))
                            contents.push_back({row->first, row->second, SearchMatchType::contentContains});
                    }
                    return contents.size() + picks.size() >= wanted;
                };
                std::vector<std::vector<std::uint32_t>> all;
                for (const auto& l : layouts) all.push_back(l->byTitle);
                TitleOrderWalk everyRow(keyCache, std::move(all), eligible);
                const bool indexed = codePointCount(needle) >= kIndexedNeedleLength;
                if (!collect(everyRow, indexed ? kContentReadsBeforeIndex : SIZE_MAX) && indexed) {
                    // The rows the index may hold the needle in, per board in title order; the walk
                    // starts again over them (the explanations read stay read).
                    std::vector<std::int64_t> candidates;
                    {
                        auto q =
                            ctx.prepare("SELECT rowid FROM NodeSearchIndex WHERE NodeSearchIndex MATCH ?1");
                        q.bindText(1, indexQuery(needle));
                        while (q.step()) {
                            if (candidates.size() % 1024 == 1023) throwIfCancelled(stop);
                            candidates.push_back(q.integerOr(0, 0));
                        }
                    }
                    std::sort(candidates.begin(), candidates.end());
                    std::vector<std::vector<std::uint32_t>> lists(layouts.size());
                    for (std::uint32_t b = 0; b < layouts.size(); ++b) {
                        const BoardLayout& l = *layouts[b];
                        std::size_t i = 0, k = 0;
                        while (i < candidates.size() && k < l.size()) {
                            if (candidates[i] < l.sortedRowid(k)) {
                                ++i;
                            } else if (l.sortedRowid(k) < candidates[i]) {
                                ++k;
                            } else {
                                lists[b].push_back(l.byRowid[k]);
                                ++i, ++k;
                            }
                        }
                        std::sort(lists[b].begin(), lists[b].end(), [&](std::uint32_t x, std::uint32_t y) {
                            return l.titleRanks[x] < l.titleRanks[y];
                        });
                    }
                    contents.clear();
                    TitleOrderWalk candidateRows(keyCache, std::move(lists), eligible);
                    collect(candidateRows, SIZE_MAX);
                }
                picks.insert(picks.end(), contents.begin(), contents.end());
            }

            // The rows handed out: the hits with their explanations, and their ancestors in the page.
            std::vector<std::vector<char>> chosen(layouts.size());
            std::vector<std::int64_t> rowids, hitRowids;
            for (const Pick& pick : picks) {
                const BoardLayout& l = *layouts[pick.board];
                auto& marks = chosen[pick.board];
                if (marks.empty()) marks.assign(l.size(), 0);
                hitRowids.push_back(l.rowids[pick.place]);
                std::int32_t at = static_cast<std::int32_t>(pick.place);
                while (at >= 0 && !marks[static_cast<std::size_t>(at)]) {
                    marks[static_cast<std::size_t>(at)] = 1;
                    rowids.push_back(l.rowids[static_cast<std::size_t>(at)]);
                    at = l.parents[static_cast<std::size_t>(at)];
                }
            }
            std::unordered_map<std::int64_t, NodeSearchRow> texts;
            if (!rowids.empty()) {
                auto jsonList = [](std::vector<std::int64_t> ids) {
                    std::sort(ids.begin(), ids.end());
                    std::string list = "[";
                    for (std::size_t i = 0; i < ids.size(); ++i) {
                        if (i) list += ',';
                        list += std::to_string(ids[i]);
                    }
                    return list + "]";
                };
                auto q = ctx.prepare(
                    "SELECT rowid, id, parentId, title, state, "
                    "CASE WHEN rowid IN (SELECT value FROM json_each(?2)) THEN content END "
                    "FROM Node WHERE rowid IN (SELECT value FROM json_each(?1))");
                q.bindText(1, jsonList(rowids)).bindText(2, jsonList(hitRowids));
                while (q.step()) {
                    auto id = q.uuid(1);
                    if (!id) continue;
                    NodeSearchRow r;
                    r.id = *id;
                    r.parentId = q.uuid(2);
                    r.title = q.text(3).value_or(std::string());
                    auto state = q.textView(4);
                    r.state = state ? enumFromString<NodeState>(*state).value_or(NodeState::preview)
                                    : NodeState::preview;
                    r.content = q.text(5);
                    texts.emplace(q.integerOr(0, 0), std::move(r));
                }
            }
            std::vector<std::vector<NodeSearchRow>> out(layouts.size());
            for (std::size_t b = 0; b < layouts.size(); ++b) {
                for (std::size_t p = 0; p < chosen[b].size(); ++p) {
                    if (!chosen[b][p]) continue;
                    auto it = texts.find(layouts[b]->rowids[p]);
                    if (it != texts.end()) out[b].push_back(it->second);
                }
            }
            return out;
        });
}

std::shared_ptr<const SqliteNodeRepository::BoardLayout> SqliteNodeRepository::layoutOf(
    StoreContext& ctx, const Uuid& root, std::int64_t limit, const TitleRankKeys& keys) {
    const std::int64_t version = changeCount(ctx);
    std::shared_ptr<const BoardLayout> layout;
    std::string locale;
    {
        std::lock_guard lock(layoutMutex_);
        if (version != knownVersion_) {
            layouts_.clear();  // a change the bookkeeping did not see
            knownVersion_ = version;
        }
        if (auto it = layouts_.find(root); it != layouts_.end()) layout = it->second;
    }
    if (layout && layout->limit == limit && layout->locale == keys.localeName()) return layout;
    {
        SmallPageCache cache(ctx, kLayoutPageCacheKiB);
        layout = BoardLayout::make(ctx, root, limit, keys);
    }
    std::lock_guard lock(layoutMutex_);
    layouts_[root] = layout;
    return layout;
}

bool SqliteNodeRepository::hasLayouts() {
    std::lock_guard lock(layoutMutex_);
    return !layouts_.empty();
}

void SqliteNodeRepository::forgetLayouts(StoreContext& ctx, std::int64_t before,
                                         const std::set<std::string>& touched, bool all) {
    const std::int64_t after = changeCount(ctx);
    std::lock_guard lock(layoutMutex_);
    if (layouts_.empty() || after == before) {
        if (before == knownVersion_) knownVersion_ = after;
        return;
    }
    if (all || before != knownVersion_) {
        layouts_.clear();
    } else {
        std::erase_if(layouts_, [&](const auto& entry) { return touched.contains(entry.first.toString()); });
    }
    knownVersion_ = after;
    if (!keptBoards_.empty()) {
        workWanted_ = true;
        if (!background_.joinable()) startBackground();
        layoutsWanted_.notify_all();
    }
}

void SqliteNodeRepository::prepareSearch(const std::vector<Uuid>& rootIds, std::int64_t limit,
                                         std::stop_token stop) {
    {
        std::lock_guard lock(layoutMutex_);
        keptBoards_.clear();
        for (const Uuid& root : rootIds) keptBoards_[root] = limit;
        if (!background_.joinable()) startBackground();
    }
    const TitleRankKeys keys;
    for (const Uuid& root : rootIds) {
        throwIfCancelled(stop);
        performOnController(*controller_, [&](StoreContext& ctx) { layoutOf(ctx, root, limit, keys); });
    }
}

void SqliteNodeRepository::startBackground() {
    background_ = std::jthread([this](std::stop_token stop) { backgroundLoop(stop); });
}

void SqliteNodeRepository::backgroundLoop(std::stop_token stop) {
    std::unique_lock lock(layoutMutex_);
    while (!stop.stop_requested()) {
        std::optional<std::pair<Uuid, std::int64_t>> missing;
        for (const auto& [root, limit] : keptBoards_) {
            auto it = layouts_.find(root);
            if (it == layouts_.end() || it->second->limit != limit) {
                missing.emplace(root, limit);
                break;
            }
        }
        if (!missing) {
            backgroundBusy_ = false;
            layoutsMade_.notify_all();
            layoutsWanted_.wait(lock, stop, [&] { return workWanted_; });
            workWanted_ = false;
            continue;
        }
        backgroundBusy_ = true;
        lock.unlock();
        bool made = true;
        try {
            const TitleRankKeys keys;
            performOnController(*controller_, [&](StoreContext& ctx) {
                layoutOf(ctx, missing->first, missing->second, keys);
            });
        } catch (const std::exception&) {
            made = false;
        }
        lock.lock();
        // A board that cannot be laid out is left to the next search of it.
        if (!made) keptBoards_.erase(missing->first);
    }
    backgroundBusy_ = false;
    layoutsMade_.notify_all();
}

void SqliteNodeRepository::waitForSearchLayouts() {
    std::unique_lock lock(layoutMutex_);
    layoutsMade_.wait(lock, [&] {
        if (!background_.joinable()) return true;
        if (backgroundBusy_ || workWanted_) return false;
        for (const auto& [root, limit] : keptBoards_) {
            auto it = layouts_.find(root);
            if (it == layouts_.end() || it->second->limit != limit) return false;
        }
        return true;
    });
}

std::size_t SqliteNodeRepository::searchLayoutBytes() {
    std::lock_guard lock(layoutMutex_);
    std::size_t bytes = 0;
    for (const auto& [root, layout] : layouts_) bytes += layout->bytes();
    return bytes;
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

bool SqliteNodeRepository::anyKeepsCourseFlag(const std::vector<Uuid>& nodeIds) {
    if (nodeIds.empty()) return false;
    return performOnController(*controller_, [&](StoreContext& ctx) {
        auto q = ctx.prepare(
            "SELECT EXISTS (SELECT 1 FROM Node WHERE id IN (SELECT value FROM json_each(?1)) AND "
            "json_valid(mediaData) AND json_type(mediaData) = 'object')");
        q.bindText(1, encodeIdList(nodeIds));
        return q.step() && q.integerOr(0, 0) != 0;
    });
}

std::vector<std::string> SqliteNodeRepository::fetchVideoAddresses() {
    std::vector<std::string> addresses;
    bool more = true;
    while (more) {
        more = performOnController(*controller_, [&](StoreContext& ctx) {
            // The expressions are those of the index Node_videoAddress, word for word. Each page
            // goes on after the last address of the one before; the empty text, the least of
            // all, is no address.
            auto q = ctx.prepare(
                "SELECT DISTINCT (CASE WHEN json_valid(mediaData) "
                "THEN json_extract(mediaData, '$.videoTutorialURL') END) AS address "
                "FROM Node INDEXED BY Node_videoAddress "
                "WHERE (CASE WHEN json_valid(mediaData) THEN json_type(mediaData, '$.videoTutorialURL') END) "
                "= 'text' AND address > ?1 ORDER BY address LIMIT ?2");
            q.bindText(1, addresses.empty() ? std::string_view("") : std::string_view(addresses.back()))
                .bindInt(2, kVideoAddressPage);
            std::int64_t rows = 0;
            while (q.step()) {
                ++rows;
                if (auto address = q.textView(0)) addresses.emplace_back(*address);
            }
            return rows == kVideoAddressPage;
        });
    }
    return addresses;
}

std::vector<NodeInfo> SqliteNodeRepository::fetchNodesMakingVideos() {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        // The condition is the one of the index Node_videoProcessing, word for word.
        auto q = ctx.prepare("SELECT " NODE_COLUMNS
                             " FROM Node INDEXED BY Node_videoProcessing "
                             "WHERE (CASE WHEN json_valid(mediaData) "
                             "THEN json_extract(mediaData, '$.videoStatus') END) = 'processing'");
        std::vector<NodeInfo> out;
        RowDecoder decoder;
        while (q.step()) {
            if (auto n = decoder.toDomain(q); n && n->videoStatus == MediaStatus::processing)
                out.push_back(std::move(*n));
        }
        return out;
    });
}

void SqliteNodeRepository::update(const NodeInfo& node) {
    performOnController(*controller_, [&](StoreContext& ctx) {
        auto row = findNodeRow(ctx, node.id);
        if (!row) throw RepositoryError::notFound(std::string(kNodeEntity), node.id);
        const std::int64_t before = changeCount(ctx);
        std::set<std::string> touched;
        const bool tracking = hasLayouts();
        bool known = !tracking || addChain(ctx, std::nullopt, parentOfRow(ctx, *row), touched);
        auto q = ctx.prepare(kUpdate);
        bindNode(q, node);
        q.bindInt(18, *row);
        q.run();
        known = !tracking || (addChain(ctx, node.id.toString(), parentText(node), touched) && known);
        forgetLayouts(ctx, before, touched, !known);
    });
}

bool SqliteNodeRepository::modify(const Uuid& nodeId, const std::function<void(NodeInfo&)>& change) {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        auto row = findNodeRow(ctx, nodeId);
        if (!row) return false;
        std::optional<NodeInfo> node;
        {
            auto q = ctx.prepare("SELECT " NODE_COLUMNS " FROM Node WHERE rowid = ?1");
            q.bindInt(1, *row);
            if (q.step()) node = RowDecoder().toDomain(q);
        }
        if (!node) return false;
        const std::int64_t before = changeCount(ctx);
        std::set<std::string> touched;
        const bool tracking = hasLayouts();
        bool known = !tracking || addChain(ctx, std::nullopt, parentOfRow(ctx, *row), touched);
        change(*node);
        auto q = ctx.prepare(kUpdate);
        bindNode(q, *node);
        q.bindInt(18, *row);
        q.run();
        known = !tracking || (addChain(ctx, node->id.toString(), parentText(*node), touched) && known);
        forgetLayouts(ctx, before, touched, !known);
        return true;
    });
}

std::int64_t SqliteNodeRepository::deleteNode(const Uuid& nodeId) {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        std::vector<WalkEntry> rows = subtreeNodes(ctx, nodeId);
        const std::int64_t before = changeCount(ctx);
        // The boards above the node, and those of the rows that go.
        std::set<std::string> touched;
        const bool tracking = hasLayouts();
        bool known = !tracking || rows.empty() ||
                     addChain(ctx, nodeId.toString(), parentOfRow(ctx, rows.front().rowid), touched);
        if (tracking) {
            auto ids = ctx.prepare("SELECT id FROM Node WHERE rowid = ?1");
            for (const auto& row : rows) {
                ids.bindInt(1, row.rowid);
                if (ids.step()) {
                    if (auto id = ids.text(0)) touched.insert(std::move(*id));
                }
                ids.reset();
            }
        }
        auto q = ctx.prepare("DELETE FROM Node WHERE rowid = ?1");
        for (const auto& row : rows) {
            q.bindInt(1, row.rowid);
            q.run();
            q.reset();
        }
        forgetLayouts(ctx, before, touched, !known);
        return static_cast<std::int64_t>(rows.size());
    });
}

}  // namespace kelvra
