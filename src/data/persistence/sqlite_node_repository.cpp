#include "data/persistence/sqlite_node_repository.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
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
// each id is taken once, so a cycle of parent links ends the walk. `poll` (when given) is called
// now and then on the way; it may throw to end the walk.
std::vector<WalkEntry> subtreeNodes(StoreContext& ctx, const Uuid& rootId,
                                    const std::function<void()>& poll = {}) {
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
        if (poll && i % 64 == 63) poll();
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
                                   std::int64_t limit, const std::function<void()>& poll = {}) {
    return pageOf(subtreeNodes(ctx, rootId, poll), offset, limit);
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

// The needle as a query of the text index: runs of three characters (code points) of it that
// together cover it (one from every third character, and the last one), each a term of its own,
// all of them required. The index keeps no positions, so this finds a superset of the rows that
// hold the needle (the rows are then read to be sure), and fewer terms read less of the index than
// every run would; each term is quoted, inner quotes doubled, so every character stands for itself.
std::string indexQuery(std::string_view needle) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < needle.size(); ++i) {
        if ((static_cast<unsigned char>(needle[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    starts.push_back(needle.size());
    std::string query;
    auto term = [&](std::size_t k) {
        if (!query.empty()) query += " AND ";
        query += '"';
        for (char c : needle.substr(starts[k], starts[k + 3] - starts[k])) {
            if (c == '"') query += '"';
            query += c;
        }
        query += '"';
    };
    if (starts.size() < 4) return query;
    const std::size_t last = starts.size() - 4;  // the start of the last run
    for (std::size_t k = 0; k < last; k += 3) term(k);
    term(last);
    return query;
}

// The node table's count of the changes the search's layouts depend on (rows added or removed;
// identity, parent link, depth, creation time, title or state changed), kept by the store's
// triggers.
std::int64_t changeCount(StoreContext& ctx) {
    auto q = ctx.prepare("SELECT structureVersion FROM NodeSearchState LIMIT 1");
    return q.step() ? q.integerOr(0, 0) : 0;
}

// The most rows the node table can hold: the span of its rowids (a few reads of the table's tree).
std::size_t tableRowsAtMost(StoreContext& ctx) {
    // Each bound on its own: so each is one step down the table's tree, not a pass over it.
    auto q = ctx.prepare("SELECT (SELECT max(rowid) FROM Node) - (SELECT min(rowid) FROM Node) + 1");
    return q.step() ? static_cast<std::size_t>(std::max<std::int64_t>(q.integerOr(0, 0), 0)) : 0;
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
// The page cache a pass over the rows goes through, in KiB: rows read once do not fill the store's
// cache.
constexpr std::int64_t kScanPageCacheKiB = 1024;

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

char asciiFolded(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The code points of valid UTF-8 text (as the fold gives it), one after another.
template <class F>
void eachCodePoint(std::string_view s, const F& f) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        f(c);
        i += n;
    }
}

}  // namespace

// The search's picture of one board: its page (the rows fetchSearchRows() gives, in that order)
// as flat arrays by place in the page: each row's store rowid, its parent's place, its title and
// flag, and the order of the titles; no identifiers and no explanations. About 30 bytes a row
// besides its title.
struct SqliteNodeRepository::BoardLayout {
    // Which pairs of characters stand side by side somewhere in a set of folded texts: a pair of
    // ASCII characters as (first << 7 | second), any other as (first << 21 | second).
    struct TextPairs {
        std::vector<std::uint16_t> ascii;   // ascending, each once
        std::vector<std::uint64_t> others;  // ascending, each once

        bool holds(char32_t a, char32_t b) const {
            if (a < 0x80 && b < 0x80)
                return std::binary_search(ascii.begin(), ascii.end(), static_cast<std::uint16_t>(a << 7 | b));
            return std::binary_search(others.begin(), others.end(), std::uint64_t{a} << 21 | b);
        }
        std::size_t bytes() const { return ascii.capacity() * 2 + others.capacity() * 8; }
    };

    // Collects the pairs of texts, each folded as the search folds it.
    class PairCollector {
    public:
        void add(std::string_view text) {
            if (text::isAscii(text)) {
                for (std::size_t i = 1; i < text.size(); ++i)
                    note(asciiFolded(text[i - 1]), asciiFolded(text[i]));
                return;
            }
            const std::string folded = searchFolded(text);
            char32_t before = 0;
            bool first = true;
            eachCodePoint(folded, [&](char32_t c) {
                if (!first) note(before, c);
                first = false;
                before = c;
            });
        }
        void addTo(TextPairs& pairs) {
            for (std::uint32_t code = 0; code < 128 * 128; ++code) {
                if (ascii_[code / 64] >> (code % 64) & 1)
                    pairs.ascii.push_back(static_cast<std::uint16_t>(code));
            }
            pairs.others.insert(pairs.others.end(), others_.begin(), others_.end());
            std::sort(pairs.ascii.begin(), pairs.ascii.end());
            pairs.ascii.erase(std::unique(pairs.ascii.begin(), pairs.ascii.end()), pairs.ascii.end());
            std::sort(pairs.others.begin(), pairs.others.end());
            pairs.others.erase(std::unique(pairs.others.begin(), pairs.others.end()), pairs.others.end());
            pairs.ascii.shrink_to_fit();
            pairs.others.shrink_to_fit();
        }

    private:
        void note(char32_t a, char32_t b) {
            if (a < 0x80 && b < 0x80) {
                const std::uint32_t code = a << 7 | b;
                ascii_[code / 64] |= std::uint64_t{1} << (code % 64);
            } else {
                others_.insert(std::uint64_t{a} << 21 | b);
            }
        }
        std::vector<std::uint64_t> ascii_ = std::vector<std::uint64_t>(128 * 128 / 64);
        std::unordered_set<std::uint64_t> others_;
    };

    Uuid root;
    std::int64_t limit = 0;
    std::int64_t total = 0;  // the nodes of the whole board, within its page and beyond it
    std::string locale;      // the locale of the title order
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
    // The pairs of characters side by side in the page's folded explanations: an explanation
    // changed through the repository adds its own (kept only inside units of work, under the
    // repository's layout lock).
    mutable TextPairs contentPairs;

    static constexpr std::uint8_t kFlagged = 1, kFolded = 2;

    std::uint32_t size() const { return static_cast<std::uint32_t>(rowids.size()); }
    bool flagged(std::uint32_t p) const { return (marks[p] & kFlagged) != 0; }
    std::string_view title(std::uint32_t p) const {
        const std::uint32_t begin = p == 0 ? 0 : titleEnds[p - 1];
        return std::string_view(titles).substr(begin, titleEnds[p] - begin);
    }
    // The k-th smallest rowid.
    std::int64_t sortedRowid(std::size_t k) const { return rowids[byRowid[k]]; }
    // The memory the layout holds, in bytes.
    std::size_t bytes() const {
        return sizeof(*this) + locale.capacity() + titles.capacity() + foldedTitles.capacity() +
               rowids.capacity() * sizeof(std::int64_t) +
               (parents.capacity() + titleEnds.capacity() + titleRanks.capacity() + byTitle.capacity() +
                byRowid.capacity() + foldedPlaces.capacity() + foldedEnds.capacity()) *
                   sizeof(std::uint32_t) +
               marks.capacity() + contentPairs.bytes();
    }

    // What a layout is made of, as read from the store: the rows of the board's page in page
    // order (a row without a usable id left out).
    struct Source {
        struct Row {
            std::int64_t rowid;
            Uuid id;
            std::optional<Uuid> parent;
            std::string title;
            bool flagged;
        };
        Uuid root;
        std::int64_t limit = 0;
        std::int64_t total = 0;
        std::vector<Row> rows;
        TextPairs contentPairs;
    };

    // Inside a unit of work: the rows a layout is made of. `poll` (when given) is called now and
    // then and may throw to end the read.
    static Source read(StoreContext& ctx, const Uuid& root, std::int64_t limit,
                       const std::function<void()>& poll = {}) {
        Source source;
        source.root = root;
        source.limit = limit;
        std::vector<WalkEntry> board = subtreeNodes(ctx, root, poll);
        source.total = static_cast<std::int64_t>(board.size());
        const std::vector<WalkEntry> page = pageOf(std::move(board), 0, limit);
        if (page.empty()) return source;
        std::unordered_map<std::int64_t, Source::Row> read;
        read.reserve(page.size());
        {
            std::string list = "[";
            for (std::size_t i = 0; i < page.size(); ++i) {
                if (i) list += ',';
                list += std::to_string(page[i].rowid);
            }
            list += ']';
            auto q = ctx.prepare(
                "SELECT rowid, id, parentId, title, state, content FROM Node WHERE rowid IN (SELECT value "
                "FROM json_each(?1))");
            q.bindText(1, list);
            PairCollector pairs;
            for (std::size_t n = 0; q.step(); ++n) {
                if (poll && n % 256 == 255) poll();
                auto id = q.uuid(1);
                if (!id) continue;
                if (auto content = q.textView(5)) pairs.add(*content);
                auto state = q.textView(4);
                const bool flagged = state && enumFromString<NodeState>(*state).value_or(
                                                  NodeState::preview) == NodeState::flagged;
                const std::int64_t rowid = q.integerOr(0, 0);
                read.emplace(rowid,
                             Source::Row{rowid, *id, q.uuid(2), q.text(3).value_or(std::string()), flagged});
            }
            pairs.addTo(source.contentPairs);
        }
        source.rows.reserve(read.size());
        for (const WalkEntry& entry : page) {
            auto it = read.find(entry.rowid);
            if (it != read.end()) source.rows.push_back(std::move(it->second));
        }
        return source;
    }

    // The layout of what read() gave; needs no store.
    static std::shared_ptr<const BoardLayout> build(Source source, const TitleRankKeys& keys) {
        auto layout = std::make_shared<BoardLayout>();
        layout->root = source.root;
        layout->limit = source.limit;
        layout->total = source.total;
        layout->locale = keys.localeName();
        layout->contentPairs = std::move(source.contentPairs);
        std::unordered_map<Uuid, std::int32_t> placeOfId;
        placeOfId.reserve(source.rows.size());
        std::size_t titleBytes = 0;
        for (std::size_t p = 0; p < source.rows.size(); ++p) {
            placeOfId.emplace(source.rows[p].id, static_cast<std::int32_t>(p));
            titleBytes += source.rows[p].title.size();
        }
        const auto n = static_cast<std::uint32_t>(source.rows.size());
        layout->rowids.reserve(n);
        layout->parents.reserve(n);
        layout->titleEnds.reserve(n);
        layout->marks.reserve(n);
        layout->titles.reserve(titleBytes);
        for (std::uint32_t p = 0; p < n; ++p) {
            const Source::Row& row = source.rows[p];
            layout->rowids.push_back(row.rowid);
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

    static std::shared_ptr<const BoardLayout> make(StoreContext& ctx, const Uuid& root, std::int64_t limit,
                                                   const TitleRankKeys& keys) {
        return build(read(ctx, root, limit), keys);
    }

    // The places whose folded title contains `needle` (folded, not empty), in ascending order,
    // and among them those whose folded title equals it. Every title is searched in one pass over
    // the titles held: an ASCII title as it stands, ignoring ASCII case, any other in its folded
    // form.
    void findTitles(std::string_view needle, std::vector<std::uint32_t>& contains,
                    std::vector<std::uint32_t>& equal) const {
        contains.clear();
        equal.clear();
        if (needle.empty() || rowids.empty()) return;
        auto note = [&](std::uint32_t p, bool whole) {
            contains.push_back(p);
            if (whole) equal.push_back(p);
        };
        std::vector<std::uint32_t> folds;  // places of folded titles that hold it, ascending
        {
            const std::string_view all(foldedTitles);
            for (std::size_t at = all.find(needle); at != std::string_view::npos;) {
                const auto k = static_cast<std::uint32_t>(
                    std::upper_bound(foldedEnds.begin(), foldedEnds.end(), at) - foldedEnds.begin());
                if (at + needle.size() <= foldedEnds[k]) {
                    folds.push_back(k);
                    at = all.find(needle, foldedEnds[k]);
                } else {
                    at = all.find(needle, at + 1);
                }
            }
        }
        // A needle outside ASCII is never in an ASCII title.
        if (text::isAscii(needle)) {
            const char first = needle.front();
            const char firstUpper =
                (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
            const char* data = titles.data();
            const std::size_t size = titles.size();
            auto nextOf = [&](char c, std::size_t from) -> std::size_t {
                if (from >= size) return std::string_view::npos;
                const void* hit = std::memchr(data + from, c, size - from);
                return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data)
                           : std::string_view::npos;
            };
            std::size_t lower = nextOf(first, 0);
            std::size_t upper = firstUpper == first ? std::string_view::npos : nextOf(firstUpper, 0);
            std::size_t f = 0;    // the next of `folds` to hand out, in place order
            std::uint32_t p = 0;  // the title the position is in (positions only grow)
            while (lower != std::string_view::npos || upper != std::string_view::npos) {
                const std::size_t at = std::min(lower, upper);
                while (titleEnds[p] <= at) ++p;
                std::size_t next = at + 1;
                if ((marks[p] & kFolded) == 0 && at + needle.size() <= titleEnds[p]) {
                    std::size_t k = 1;
                    while (k < needle.size() && asciiFolded(data[at + k]) == needle[k]) ++k;
                    if (k == needle.size()) {
                        const std::uint32_t begin = p == 0 ? 0 : titleEnds[p - 1];
                        for (; f < folds.size() && foldedPlaces[folds[f]] < p; ++f) {
                            const std::uint32_t q = foldedPlaces[folds[f]];
                            note(q, folded(q).size() == needle.size());
                        }
                        note(p, at == begin && titleEnds[p] - begin == needle.size());
                        next = titleEnds[p];  // the title is in; on to the next one
                    }
                }
                if (lower != std::string_view::npos && lower < next) lower = nextOf(first, next);
                if (upper != std::string_view::npos && upper < next) upper = nextOf(firstUpper, next);
            }
            for (; f < folds.size(); ++f) {
                const std::uint32_t q = foldedPlaces[folds[f]];
                note(q, folded(q).size() == needle.size());
            }
        } else {
            for (std::uint32_t k : folds) {
                const std::uint32_t q = foldedPlaces[k];
                note(q, folded(q).size() == needle.size());
            }
        }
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
using SteadyClock = std::chrono::steady_clock;

// The node table is gone through in slices of this many rowids, with a look at the stop between
// them.
constexpr std::int64_t kRowidSlice = 16384;

// Runs `q`, whose ?3 and ?4 bound a range of rowids (`bind` binds the rest), once per slice of the
// node table's rowids in ascending order, and calls `row` for each row it gives. Ends early, and
// returns false, when `row` returns false or `until` has passed before a slice (the first always
// runs); true when every slice was run. A slice starts at a stored row, so a table of scattered rowids is no
// longer to go through than its rows.
template <class Bind, class Row>
bool eachSlice(StoreContext& ctx, StoreStatement& q, const std::stop_token& stop,
               std::optional<SteadyClock::time_point> until, const Bind& bind, const Row& row,
               std::int64_t slice = kRowidSlice) {
    auto next = ctx.prepare("SELECT rowid FROM Node WHERE rowid > ?1 ORDER BY rowid LIMIT 1");
    std::optional<std::int64_t> from;
    {
        auto first = ctx.prepare("SELECT min(rowid) FROM Node");
        if (first.step()) from = first.integer(0);
    }
    for (bool first = true; from; first = false) {
        throwIfCancelled(stop);
        if (!first && until && SteadyClock::now() >= *until) return false;
        const std::int64_t to = *from > std::numeric_limits<std::int64_t>::max() - slice
                                    ? std::numeric_limits<std::int64_t>::max()
                                    : *from + slice - 1;
        bind(q);
        q.bindInt(3, *from).bindInt(4, to);
        bool more = true;
        while (more && q.step()) more = row(q);
        q.reset();
        if (!more) return false;
        if (to == std::numeric_limits<std::int64_t>::max()) break;
        next.bindInt(1, to);
        from = next.step() ? next.integer(0) : std::nullopt;
        next.reset();
    }
    return true;
}

bool indexAnswers(std::string_view needle) {
    return codePointCount(needle) >= SqliteNodeRepository::kIndexedNeedleLength;
}

// The rows the text index may hold the needle in (a superset of the rows that hold it), as
// rowids in ascending order; when there are more than `most`, some `most + 1` of them.
std::vector<std::int64_t> indexCandidates(StoreContext& ctx, std::string_view needle,
                                          const std::stop_token& stop, std::size_t most = SIZE_MAX) {
    auto q = ctx.prepare("SELECT rowid FROM NodeSearchIndex WHERE NodeSearchIndex MATCH ?1");
    q.bindText(1, indexQuery(needle));
    std::vector<std::int64_t> rows;
    while (rows.size() <= most && q.step()) {
        if (rows.size() % 4096 == 4095) throwIfCancelled(stop);
        rows.push_back(q.integerOr(0, 0));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Runs `q`, whose ?1 takes a JSON list of rowids (`bind` binds the rest), over `rows` a batch at a
// time in their order, and calls `row` for each row it gives. Ends early, and returns false, when
// `row` returns false or `until` has passed before a batch (the first always runs); true when
// every batch was run.
template <class Bind, class Row>
bool eachBatch(StoreStatement& q, const std::vector<std::int64_t>& rows, const std::stop_token& stop,
               std::optional<SteadyClock::time_point> until, const Bind& bind, const Row& row,
               std::size_t batch = 1024) {
    for (std::size_t at = 0; at < rows.size(); at += batch) {
        throwIfCancelled(stop);
        if (at > 0 && until && SteadyClock::now() >= *until) return false;
        std::string list = "[";
        for (std::size_t i = at; i < rows.size() && i < at + batch; ++i) {
            if (i > at) list += ',';
            list += std::to_string(rows[i]);
        }
        list += ']';
        bind(q);
        q.bindText(1, list);
        bool more = true;
        while (more && q.step()) more = row(q);
        q.reset();
        if (!more) return false;
    }
    return true;
}

// The rows a brief search reads between two looks at the clock.
constexpr std::size_t kBriefBatch = 128;

// Of `candidates` (rowids, ascending; none: every row of the table), the rows whose explanation,
// folded, holds the needle, as rowids in ascending order; nothing when `until` passed before all
// were read.
std::optional<std::vector<std::int64_t>> contentHolders(
    StoreContext& ctx, const std::string& needle, const std::optional<std::vector<std::int64_t>>& candidates,
    const std::stop_token& stop, std::optional<SteadyClock::time_point> until) {
    std::vector<std::int64_t> rows;
    SmallPageCache cache(ctx, kScanPageCacheKiB);
    auto bindNeedle = [&](StoreStatement& s) { s.bindText(2, needle); };
    auto take = [&](StoreStatement& s) {
        rows.push_back(s.integerOr(0, 0));
        return true;
    };
    if (candidates) {
        auto q = ctx.prepare(
            "SELECT rowid FROM Node WHERE rowid IN (SELECT value FROM json_each(?1)) AND "
            "kelvra_search_holds(content, ?2)");
        if (!eachBatch(q, *candidates, stop, until, bindNeedle, take, until ? kBriefBatch : 1024))
            return std::nullopt;
    } else {
        auto q = ctx.prepare(
            "SELECT rowid FROM Node WHERE rowid BETWEEN ?3 AND ?4 AND kelvra_search_holds(content, ?2)");
        if (!eachSlice(ctx, q, stop, until, bindNeedle, take,
                       until ? static_cast<std::int64_t>(kBriefBatch) : kRowidSlice))
            return std::nullopt;
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// More candidate rows than this are read in title order for a while before all are read.
constexpr std::size_t kCandidatesReadInOrder = 256;
// The most candidate rows a brief search gathers (it reads them until its time is up).
constexpr std::size_t kBriefCandidates = 2048;

// What a search of laid-out boards gives: for each board the rows fetchSearchHitsOfBoards()
// describes, and whether it is all there (a search told not to go through every explanation
// stops where it would have to).
struct LayoutSearch {
    std::vector<std::vector<NodeSearchRow>> boards;
    bool complete = true;
};

// The best hits of the laid-out boards, with their ancestors. Titles are matched in memory;
// explanations are read in title order for a few rows (a needle found in many explanations is
// found there), then the rows holding the needle are found in one pass over the store. A search
// with an `until` is brief: when more than a few thousand rows could hold the needle, or the
// explanations are not read by then, it stops, and the search is incomplete.
LayoutSearch searchLayouts(StoreContext& ctx, const std::vector<std::shared_ptr<const BoardLayout>>& layouts,
                           const TitleRankKeys& keys, const NodeSearchRequest& request,
                           std::optional<SteadyClock::time_point> until) {
    const bool thorough = !until;
    const std::stop_token& stop = request.stop;
    const std::string& needle = request.loweredNeedle;
    LayoutSearch result;
    result.boards.resize(layouts.size());
    auto counts = [&](const BoardLayout& l, std::uint32_t p) {
        return request.includeFlagged || !l.flagged(p);
    };
    KeyCache keyCache(keys, layouts);
    const std::size_t wanted = request.maxHits;

    // Titles: every exact one, and in each board the first `wanted` others that contain the needle
    // in title order (no more of a board can be among the best).
    std::vector<Pick> picks;
    {
        std::vector<std::uint32_t> contains, equal, others;
        for (std::uint32_t b = 0; b < layouts.size(); ++b) {
            throwIfCancelled(stop);
            const BoardLayout& l = *layouts[b];
            l.findTitles(needle, contains, equal);
            for (std::uint32_t p : equal) {
                if (counts(l, p)) picks.push_back({b, p, SearchMatchType::exactTitle});
            }
            others.clear();
            std::set_difference(contains.begin(), contains.end(), equal.begin(), equal.end(),
                                std::back_inserter(others));
            std::erase_if(others, [&](std::uint32_t p) { return !counts(l, p); });
            auto byRank = [&](std::uint32_t x, std::uint32_t y) { return l.titleRanks[x] < l.titleRanks[y]; };
            if (others.size() > wanted) {
                std::nth_element(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(wanted),
                                 others.end(), byRank);
                others.resize(wanted);
            }
            for (std::uint32_t p : others) picks.push_back({b, p, SearchMatchType::titleContains});
        }
    }
    auto ranksBefore = [&](const Pick& x, const Pick& y) {
        if (x.kind != y.kind) return x.kind < y.kind;
        return keyCache.before(x.board, x.place, y.board, y.place);
    };
    std::sort(picks.begin(), picks.end(), ranksBefore);
    if (picks.size() > wanted) picks.resize(wanted);

    // Too few titles: explanations, best first.
    if (picks.size() < wanted) {
        // Every title hit is known here (no board reached its share).
        std::set<std::pair<std::uint32_t, std::uint32_t>> titled;
        for (const Pick& pick : picks) titled.emplace(pick.board, pick.place);
        auto eligible = [&](std::uint32_t b, std::uint32_t p) {
            return counts(*layouts[b], p) && !titled.contains({b, p});
        };
        const std::size_t need = wanted - picks.size();
        std::vector<Pick> contents;
        auto contentQuery = ctx.prepare("SELECT content FROM Node WHERE rowid = ?1");
        // Reads the explanations of the rows of `lists` (each board's places in title order) in
        // title order across the boards until `need` hold the needle or `budget` were read (or the
        // time is up); true when that settled it (enough found, or every row read).
        bool outOfTime = false;
        auto walk = [&](std::vector<std::vector<std::uint32_t>> lists, std::size_t budget) {
            contents.clear();
            TitleOrderWalk rows(keyCache, std::move(lists), eligible);
            for (std::size_t reads = 0; contents.size() < need; ++reads) {
                if (reads == budget) return false;
                // The first few reads always run (they are what a brief search at least reads).
                if (until && reads >= SqliteNodeRepository::kContentReadsBeforeIndex && reads % 16 == 0 &&
                    SteadyClock::now() >= *until) {
                    outOfTime = true;
                    return false;
                }
                throwIfCancelled(stop);
                auto row = rows.next();
                if (!row) return true;
                contentQuery.bindInt(1, layouts[row->first]->rowids[row->second]);
                if (contentQuery.step()) {
                    auto content = contentQuery.textView(0);
                    if (content && foldedContains(*content, needle))
                        contents.push_back({row->first, row->second, SearchMatchType::contentContains});
                }
                contentQuery.reset();
            }
            return true;
        };
        // Each board's places among `rows` (rowids, ascending) that count, in title order.
        auto placesOf = [&](const std::vector<std::int64_t>& rows) {
            std::vector<std::vector<std::uint32_t>> lists(layouts.size());
            for (std::uint32_t b = 0; b < layouts.size(); ++b) {
                const BoardLayout& l = *layouts[b];
                std::vector<std::uint32_t>& list = lists[b];
                std::size_t i = 0, k = 0;
                while (i < rows.size() && k < l.size()) {
                    if (rows[i] < l.sortedRowid(k)) {
                        ++i;
                    } else if (l.sortedRowid(k) < rows[i]) {
                        ++k;
                    } else {
                        if (eligible(b, l.byRowid[k])) list.push_back(l.byRowid[k]);
                        ++i, ++k;
                    }
                }
                std::sort(list.begin(), list.end(), [&](std::uint32_t x, std::uint32_t y) {
                    return l.titleRanks[x] < l.titleRanks[y];
                });
            }
            return lists;
        };
        std::vector<std::vector<std::uint32_t>> everyRow;
        for (const auto& l : layouts) everyRow.push_back(l->byTitle);
        // A needle in many explanations is found in the first few rows read in title order.
        bool settled = walk(everyRow, SqliteNodeRepository::kContentReadsBeforeIndex);
        // Out of time: the hits read so far are kept (they hold the needle) and the search is
        // incomplete.
        auto giveUp = [&] {
            result.complete = false;
            settled = true;
        };
        if (!settled && outOfTime) giveUp();
        if (!settled) {
            // The rows it can be in: the text index's candidates; for two characters, the rows of
            // the boards whose explanations may hold them side by side (every row of a board whose
            // pairs are not known); else every row. Not knowing never rules a row out.
            const std::size_t most = thorough ? SIZE_MAX : kBriefCandidates;
            std::optional<std::vector<std::int64_t>> candidates;  // none: every row of the table
            if (indexAnswers(needle)) {
                candidates = indexCandidates(ctx, needle, stop, most);
            } else {
                std::vector<char32_t> pair;
                eachCodePoint(needle, [&](char32_t c) { pair.push_back(c); });
                if (pair.size() == 2) {
                    std::vector<const BoardLayout*> holding;
                    std::size_t rows = 0;
                    for (const auto& l : layouts) {
                        if (!l->contentPairs.holds(pair[0], pair[1])) continue;
                        holding.push_back(l.get());
                        rows += l->size();
                    }
                    // More rows than a brief search reads are not gathered (some `most + 1` stand
                    // for them).
                    candidates.emplace();
                    for (const BoardLayout* l : holding) {
                        for (std::size_t k = 0; k < l->size() && candidates->size() <= most; ++k)
                            candidates->push_back(l->sortedRowid(k));
                    }
                    if (rows <= most) {
                        std::sort(candidates->begin(), candidates->end());
                        candidates->erase(std::unique(candidates->begin(), candidates->end()),
                                          candidates->end());
                    }
                }
            }
            if (candidates ? candidates->size() > most : !thorough) {
                giveUp();  // too many to read in a brief search
            } else if (candidates && candidates->size() > kCandidatesReadInOrder) {
                // Many of them: read in title order for a while first.
                settled = walk(placesOf(*candidates), std::min<std::size_t>(candidates->size() / 8, 1024));
                if (!settled && outOfTime) giveUp();
            }
            if (!settled) {
                // Candidates in most rows of the table are read in one pass over it instead (the
                // table may hold many more rows than the boards searched).
                if (candidates && candidates->size() > tableRowsAtMost(ctx) / 2) candidates.reset();
                // The rows that hold it, per board in title order, merged across the boards.
                const std::optional<std::vector<std::int64_t>> holders =
                    contentHolders(ctx, needle, candidates, stop, until);
                if (!holders) {
                    giveUp();  // out of time
                } else {
                    std::vector<std::vector<std::uint32_t>> lists = placesOf(*holders);
                    for (std::uint32_t b = 0; b < layouts.size(); ++b) {
                        if (lists[b].size() > need) lists[b].resize(need);
                    }
                    contents.clear();
                    TitleOrderWalk merged(keyCache, std::move(lists),
                                          [](std::uint32_t, std::uint32_t) { return true; });
                    while (contents.size() < need) {
                        auto row = merged.next();
                        if (!row) break;
                        contents.push_back({row->first, row->second, SearchMatchType::contentContains});
                    }
                }
            }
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
            r.state =
                state ? enumFromString<NodeState>(*state).value_or(NodeState::preview) : NodeState::preview;
            r.content = q.text(5);
            texts.emplace(q.integerOr(0, 0), std::move(r));
        }
    }
    for (std::size_t b = 0; b < layouts.size(); ++b) {
        for (std::size_t p = 0; p < chosen[b].size(); ++p) {
            if (!chosen[b][p]) continue;
            auto it = texts.find(layouts[b]->rowids[p]);
            if (it != texts.end()) result.boards[b].push_back(it->second);
        }
    }
    return result;
}

// How long a search that does not wait looks for hits of the boards not laid out yet.
constexpr auto kProvisionalBudget = std::chrono::milliseconds(4);
// How long, of that, it reads explanations of the boards laid out (the rest is left to a look
// straight in the store when that does not settle it).
constexpr auto kBriefLayoutBudget = std::chrono::milliseconds(2);
// The most rows holding the needle such a search ranks.
constexpr std::size_t kProvisionalRows = 256;
// The rows (or the text index's candidates) such a search goes through between two looks at the
// clock.
constexpr std::int64_t kProvisionalSlice = 1024;

// What a search finds of boards that are not laid out, straight from the store: the rows holding
// the needle that come first in the store (found until `until`), ranked, and for the best of them
// every searched board above them with the rows on the way up to its root.
struct Provisional {
    std::vector<std::vector<NodeSearchRow>> boards;  // by the index into the roots searched
    bool noneAnywhere = false;                       // every row was looked at, none holds the needle
};

Provisional provisionalHits(StoreContext& ctx, const std::vector<Uuid>& roots, const TitleRankKeys& keys,
                            const NodeSearchRequest& request, SteadyClock::time_point until) {
    const std::string& needle = request.loweredNeedle;
    const bool indexed = indexAnswers(needle);
    struct Row {
        std::int64_t rowid;
        NodeSearchRow row;
    };
    auto readRow = [](const StoreStatement& s) -> std::optional<Row> {
        auto id = s.uuid(1);
        if (!id) return std::nullopt;
        Row r{s.integerOr(0, 0), {}};
        r.row.id = *id;
        r.row.parentId = s.uuid(2);
        r.row.title = s.text(3).value_or(std::string());
        auto state = s.textView(4);
        r.row.state =
            state ? enumFromString<NodeState>(*state).value_or(NodeState::preview) : NodeState::preview;
        return r;
    };
    struct Found {
        Row row;
        SearchMatchType kind;
        std::string key;
    };
    std::vector<Found> found;
    std::size_t holders = 0;
    auto bindNeedle = [&](StoreStatement& s) { s.bindText(2, needle); };
    auto take = [&](StoreStatement& s) {
        ++holders;
        std::optional<Row> r = readRow(s);
        if (!r || (r->row.state == NodeState::flagged && !request.includeFlagged)) return true;
        SearchMatchType kind = SearchMatchType::contentContains;
        if (s.integerOr(5, 0) != 0)
            kind = foldedEquals(r->row.title, needle) ? SearchMatchType::exactTitle
                                                      : SearchMatchType::titleContains;
        found.push_back({std::move(*r), kind, {}});
        return found.size() < kProvisionalRows;
    };
    bool whole = false;
    {
        SmallPageCache cache(ctx, kScanPageCacheKiB);
        if (indexed) {
            // The index's candidates a batch at a time, each read as soon as it is found.
            auto fts = ctx.prepare("SELECT rowid FROM NodeSearchIndex WHERE NodeSearchIndex MATCH ?1");
            fts.bindText(1, indexQuery(needle));
            auto q = ctx.prepare(
                "SELECT rowid, id, parentId, title, state, kelvra_search_holds(title, ?2) FROM Node WHERE "
                "rowid IN (SELECT value FROM json_each(?1)) AND (kelvra_search_holds(title, ?2) OR "
                "kelvra_search_holds(content, ?2))");
            std::vector<std::int64_t> batch;
            whole = true;
            for (bool first = true, more = true; more; first = false) {
                batch.clear();
                while (batch.size() < static_cast<std::size_t>(kProvisionalSlice) && (more = fts.step()))
                    batch.push_back(fts.integerOr(0, 0));
                if (batch.empty()) break;
                if ((!first && SteadyClock::now() >= until) ||
                    !eachBatch(q, batch, request.stop, std::nullopt, bindNeedle, take)) {
                    whole = false;
                    break;
                }
            }
        } else {
            auto q = ctx.prepare(
                "SELECT rowid, id, parentId, title, state, kelvra_search_holds(title, ?2) FROM Node WHERE "
                "rowid "
                "BETWEEN ?3 AND ?4 AND (kelvra_search_holds(title, ?2) OR kelvra_search_holds(content, ?2))");
            whole = eachSlice(ctx, q, request.stop, until, bindNeedle, take, kProvisionalSlice);
        }
    }
    Provisional out;
    out.boards.resize(roots.size());
    out.noneAnywhere = whole && holders == 0;
    for (Found& f : found) f.key = keys.keyOf(f.row.row.title);
    std::stable_sort(found.begin(), found.end(), [](const Found& x, const Found& y) {
        if (x.kind != y.kind) return x.kind < y.kind;
        return x.key < y.key;
    });

    // The best of them go to every searched board above them, with the rows on the way up.
    std::unordered_map<Uuid, std::vector<std::size_t>> boardsOf;
    for (std::size_t b = 0; b < roots.size(); ++b) boardsOf[roots[b]].push_back(b);
    auto up = ctx.prepare("SELECT rowid, id, parentId, title, state FROM Node WHERE id = ?1 LIMIT 1");
    std::unordered_map<Uuid, std::optional<Row>> parents;  // the rows read on the way up, by id
    std::vector<std::vector<Row>> rows(roots.size());
    std::vector<std::unordered_set<std::int64_t>> taken(roots.size());
    std::unordered_set<std::int64_t> hits;
    for (const Found& f : found) {
        if (hits.size() >= request.maxHits) break;
        throwIfCancelled(request.stop);
        std::vector<const Row*> chain{&f.row};
        std::unordered_set<Uuid> seen{f.row.row.id};
        for (std::size_t k = 0;; ++k) {
            const Row& at = *chain[k];
            if (auto it = boardsOf.find(at.row.id); it != boardsOf.end()) {
                hits.insert(f.row.rowid);
                for (std::size_t b : it->second) {
                    for (std::size_t j = 0; j <= k; ++j) {
                        if (taken[b].insert(chain[j]->rowid).second) rows[b].push_back(*chain[j]);
                    }
                }
            }
            if (!at.row.parentId || k >= static_cast<std::size_t>(kMaxChainSteps)) break;
            const Uuid parent = *at.row.parentId;
            if (!seen.insert(parent).second) break;  // a cycle of parent links
            auto [it, fresh] = parents.try_emplace(parent);
            if (fresh) {
                up.bindUuid(1, parent);
                if (up.step()) it->second = readRow(up);
                up.reset();
            }
            if (!it->second) break;
            chain.push_back(&*it->second);
        }
    }
    // The hits with their explanations.
    auto content = ctx.prepare("SELECT content FROM Node WHERE rowid = ?1");
    for (std::size_t b = 0; b < roots.size(); ++b) {
        for (Row& r : rows[b]) {
            if (hits.contains(r.rowid)) {
                content.bindInt(1, r.rowid);
                if (content.step()) r.row.content = content.text(0);
                content.reset();
            }
            out.boards[b].push_back(std::move(r.row));
        }
    }
    return out;
}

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

std::vector<std::optional<NodeInfo>> SqliteNodeRepository::fetchEach(const std::vector<Uuid>& nodeIds) {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        auto q = ctx.prepare("SELECT " NODE_COLUMNS " FROM Node WHERE id = ?1 LIMIT 1");
        RowDecoder decoder;
        std::vector<std::optional<NodeInfo>> nodes;
        nodes.reserve(nodeIds.size());
        for (const Uuid& id : nodeIds) {
            q.bindUuid(1, id);
            nodes.push_back(q.step() ? decoder.toDomain(q) : std::nullopt);
            q.reset();
        }
        return nodes;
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

void SqliteNodeRepository::keepBoards(const std::vector<Uuid>& rootIds, std::int64_t limit) {
    // Under layoutMutex_.
    bool added = false;
    for (const Uuid& root : rootIds) {
        auto [it, fresh] = keptBoards_.try_emplace(root, limit);
        if (!fresh && it->second == limit) continue;
        it->second = limit;
        added = true;
    }
    if (!added) return;
    workWanted_ = true;
    if (!background_.joinable()) startBackground();
    layoutsWanted_.notify_all();
}

void SqliteNodeRepository::checkVersion(std::int64_t version) {
    // Under layoutMutex_.
    if (version != knownVersion_) {
        layouts_.clear();  // a change the bookkeeping did not see
        knownVersion_ = version;
    }
}

std::vector<std::vector<NodeSearchRow>> SqliteNodeRepository::fetchSearchHitsOfBoards(
    const std::vector<Uuid>& rootIds, std::int64_t limit, const NodeSearchRequest& request) {
    throwIfCancelled(request.stop);
    return performOnController(*controller_, [&](StoreContext& ctx) {
        const TitleRankKeys keys;
        {
            std::lock_guard lock(layoutMutex_);
            for (const Uuid& root : rootIds) keptBoards_[root] = limit;
        }
        std::vector<std::shared_ptr<const BoardLayout>> layouts;
        layouts.reserve(rootIds.size());
        for (const Uuid& root : rootIds) {
            throwIfCancelled(request.stop);
            layouts.push_back(layoutOf(ctx, root, limit, keys));
        }
        return searchLayouts(ctx, layouts, keys, request, std::nullopt).boards;
    });
}

NodeSearchFindings SqliteNodeRepository::fetchSearchHitsNow(const std::vector<Uuid>& rootIds,
                                                            std::int64_t limit,
                                                            const NodeSearchRequest& request) {
    throwIfCancelled(request.stop);
    const auto start = SteadyClock::now();
    const auto until = start + kProvisionalBudget;
    return performOnController(*controller_, [&](StoreContext& ctx) {
        const TitleRankKeys keys;
        std::vector<std::shared_ptr<const BoardLayout>> layouts(rootIds.size());
        std::vector<std::size_t> missing;
        {
            const std::int64_t version = changeCount(ctx);
            std::lock_guard lock(layoutMutex_);
            checkVersion(version);
            for (std::size_t b = 0; b < rootIds.size(); ++b) {
                auto it = layouts_.find(rootIds[b]);
                if (it != layouts_.end() && it->second->limit == limit &&
                    it->second->locale == keys.localeName())
                    layouts[b] = it->second;
                else
                    missing.push_back(b);
            }
            keepBoards(rootIds, limit);
            if (!missing.empty()) {
                workWanted_ = true;
                layoutsWanted_.notify_all();
            }
        }
        NodeSearchFindings findings;
        if (missing.empty()) {
            LayoutSearch laidOut = searchLayouts(ctx, layouts, keys, request, start + kBriefLayoutBudget);
            findings.boards = std::move(laidOut.boards);
            if (laidOut.complete) return findings;
        }
        // The boards laid out as far as a brief pass goes, and every board with what a brief look
        // straight in the store finds.
        if (!missing.empty()) {
            std::vector<std::shared_ptr<const BoardLayout>> ready;
            std::vector<std::size_t> readyAt;
            for (std::size_t b = 0; b < rootIds.size(); ++b) {
                if (!layouts[b]) continue;
                ready.push_back(layouts[b]);
                readyAt.push_back(b);
            }
            findings.boards.resize(rootIds.size());
            LayoutSearch laidOut = searchLayouts(ctx, ready, keys, request, start + kBriefLayoutBudget);
            for (std::size_t k = 0; k < readyAt.size(); ++k)
                findings.boards[readyAt[k]] = std::move(laidOut.boards[k]);
        }
        Provisional found = provisionalHits(ctx, rootIds, keys, request, until);
        for (std::size_t b = 0; b < rootIds.size(); ++b) {
            std::vector<NodeSearchRow>& rows = findings.boards[b];
            std::unordered_map<Uuid, std::size_t> at;
            for (std::size_t i = 0; i < rows.size(); ++i) at.emplace(rows[i].id, i);
            for (NodeSearchRow& row : found.boards[b]) {
                auto it = at.find(row.id);
                if (it == at.end()) {
                    rows.push_back(std::move(row));
                } else if (!rows[it->second].content) {
                    rows[it->second].content = std::move(row.content);
                }
            }
        }
        // No row anywhere holds the needle: nothing more can be found.
        findings.settled = found.noneAnywhere;
        return findings;
    });
}

void SqliteNodeRepository::waitForSearchReadiness(const std::vector<Uuid>& rootIds, std::int64_t limit,
                                                  std::stop_token stop) {
    std::unique_lock lock(layoutMutex_);
    keepBoards(rootIds, limit);
    layoutsMade_.wait(lock, stop, [&] {
        for (const Uuid& root : rootIds) {
            auto kept = keptBoards_.find(root);
            if (kept == keptBoards_.end()) continue;  // the background gave it up
            auto it = layouts_.find(root);
            if (it == layouts_.end() || it->second->limit != kept->second) return false;
        }
        return true;
    });
    lock.unlock();
    throwIfCancelled(stop);
}

std::shared_ptr<const SqliteNodeRepository::BoardLayout> SqliteNodeRepository::layoutOf(
    StoreContext& ctx, const Uuid& root, std::int64_t limit, const TitleRankKeys& keys) {
    const std::int64_t version = changeCount(ctx);
    std::shared_ptr<const BoardLayout> layout;
    {
        std::lock_guard lock(layoutMutex_);
        checkVersion(version);
        if (auto it = layouts_.find(root); it != layouts_.end()) layout = it->second;
    }
    if (layout && layout->limit == limit && layout->locale == keys.localeName()) return layout;
    {
        SmallPageCache cache(ctx, kLayoutPageCacheKiB);
        layout = BoardLayout::make(ctx, root, limit, keys);
    }
    std::lock_guard lock(layoutMutex_);
    layouts_[root] = layout;
    layoutsMade_.notify_all();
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

void SqliteNodeRepository::beginContentWrite() {
    std::lock_guard lock(layoutMutex_);
    ++contentWrites_;
}

void SqliteNodeRepository::noteContent(const std::set<std::string>& touched, bool known,
                                       const std::optional<std::string>& content) {
    std::lock_guard lock(layoutMutex_);
    if (layouts_.empty() || !content || content->empty()) return;
    BoardLayout::TextPairs added;
    {
        BoardLayout::PairCollector collector;
        collector.add(*content);
        collector.addTo(added);
    }
    for (auto& [root, layout] : layouts_) {
        BoardLayout::TextPairs& pairs = layout->contentPairs;
        // When the boards holding the node are not known, every board learns its pairs: a board
        // may then name pairs it does not hold, never miss one it holds.
        if (known && !touched.contains(root.toString())) continue;
        auto merged = [](auto& into, const auto& more) {
            std::decay_t<decltype(into)> both;
            both.reserve(into.size() + more.size());
            std::set_union(into.begin(), into.end(), more.begin(), more.end(), std::back_inserter(both));
            into = std::move(both);
        };
        merged(pairs.ascii, added.ascii);
        merged(pairs.others, added.others);
    }
}

void SqliteNodeRepository::prepareSearch(const std::vector<Uuid>& rootIds, std::int64_t limit,
                                         std::stop_token stop) {
    {
        std::lock_guard lock(layoutMutex_);
        keptBoards_.clear();
    }
    waitForSearchReadiness(rootIds, limit, stop);
}

void SqliteNodeRepository::startBackground() {
    background_ = std::jthread([this](std::stop_token stop) { backgroundLoop(stop); });
}

namespace {

// Thrown inside the background's unit of work when other work waits for the store.
struct GiveWay {};

// How long the store has to be free of other work before the background takes it again.
constexpr auto kQuietBeforeBackground = std::chrono::milliseconds(2);

}  // namespace

void SqliteNodeRepository::backgroundLoop(std::stop_token stop) {
    std::unique_lock lock(layoutMutex_);
    // The units of work begun when the background's last one ended.
    std::uint64_t unitsAfterOwn = controller_->unitsBegun();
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
        // Other work goes first: the store is taken only once it has been free of other units for
        // a moment, and handed back as soon as one waits (the board is then read again later).
        const std::uint64_t seen = controller_->unitsBegun();
        if (seen != unitsAfterOwn || controller_->hasWaitingUnits()) {
            unitsAfterOwn = seen;
            layoutsWanted_.wait_for(lock, stop, kQuietBeforeBackground, [] { return false; });
            continue;
        }
        lock.unlock();
        bool made = true;
        try {
            const TitleRankKeys keys;
            std::int64_t version = 0;
            std::uint64_t contentWrites = 0;
            std::optional<BoardLayout::Source> source;
            controller_->runUnitOfWork([&](StoreContext& ctx) {
                version = changeCount(ctx);
                {
                    std::lock_guard guard(layoutMutex_);
                    checkVersion(version);
                    contentWrites = contentWrites_;
                    auto it = layouts_.find(missing->first);
                    if (it != layouts_.end() && it->second->limit == missing->second)
                        return;  // made meanwhile
                }
                SmallPageCache cache(ctx, kLayoutPageCacheKiB);
                source = BoardLayout::read(ctx, missing->first, missing->second, [&] {
                    if (stop.stop_requested() || controller_->hasWaitingUnits()) throw GiveWay{};
                });
            });
            unitsAfterOwn = controller_->unitsBegun();
            if (source) {
                auto layout = BoardLayout::build(std::move(*source), keys);
                std::lock_guard guard(layoutMutex_);
                // A change since the read leaves it out; it is made again.
                if (knownVersion_ == version && contentWrites_ == contentWrites)
                    layouts_[missing->first] = std::move(layout);
                layoutsMade_.notify_all();
            }
        } catch (const GiveWay&) {
            unitsAfterOwn = controller_->unitsBegun();
        } catch (const std::exception&) {
            made = false;
        }
        lock.lock();
        // A board that cannot be laid out is left to the next search of it.
        if (!made) {
            keptBoards_.erase(missing->first);
            layoutsMade_.notify_all();
        }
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

std::int64_t SqliteNodeRepository::countNodesBeyond(const std::vector<Uuid>& rootIds, std::int64_t limit) {
    std::lock_guard lock(layoutMutex_);
    std::int64_t beyond = 0;
    for (const Uuid& root : rootIds) {
        auto it = layouts_.find(root);
        if (it != layouts_.end() && it->second->limit == limit && it->second->total > limit)
            beyond += it->second->total - limit;
    }
    return beyond;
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
        beginContentWrite();
        const bool tracking = hasLayouts();
        bool known = !tracking || addChain(ctx, std::nullopt, parentOfRow(ctx, *row), touched);
        auto q = ctx.prepare(kUpdate);
        bindNode(q, node);
        q.bindInt(18, *row);
        q.run();
        known = !tracking || (addChain(ctx, node.id.toString(), parentText(node), touched) && known);
        forgetLayouts(ctx, before, touched, !known);
        noteContent(touched, known, node.content);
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
        beginContentWrite();
        const bool tracking = hasLayouts();
        bool known = !tracking || addChain(ctx, std::nullopt, parentOfRow(ctx, *row), touched);
        change(*node);
        auto q = ctx.prepare(kUpdate);
        bindNode(q, *node);
        q.bindInt(18, *row);
        q.run();
        known = !tracking || (addChain(ctx, node->id.toString(), parentText(*node), touched) && known);
        forgetLayouts(ctx, before, touched, !known);
        noteContent(touched, known, node->content);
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

std::int64_t SqliteNodeRepository::deleteSubtrees(const std::vector<Uuid>& rootIds) {
    return performOnController(*controller_, [&](StoreContext& ctx) -> std::int64_t {
        std::vector<std::int64_t> rows;
        for (const Uuid& root : rootIds)
            for (const WalkEntry& entry : subtreeNodes(ctx, root)) rows.push_back(entry.rowid);
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        if (rows.empty()) return 0;
        std::int64_t total = 0;
        {
            auto q = ctx.prepare("SELECT count(*) FROM Node");
            if (q.step()) total = q.integerOr(0, 0);
        }
        const auto count = static_cast<std::int64_t>(rows.size());
        // Taking every row out of the index costs as much as the rows that go; making it again,
        // as much as the rows that stay.
        const bool remake = count >= total - count;

        ctx.execute("CREATE TEMP TABLE IF NOT EXISTS NodeRemoval (nodeRow INTEGER PRIMARY KEY)");
        ctx.execute("DELETE FROM temp.NodeRemoval");
        {
            auto insert = ctx.prepare("INSERT INTO temp.NodeRemoval (nodeRow) VALUES (?1)");
            for (std::int64_t row : rows) {
                insert.bindInt(1, row).run();
                insert.reset();
            }
        }
        if (!remake) {
            ctx.execute(
                "INSERT INTO NodeSearchIndex(NodeSearchIndex, rowid, title, content) SELECT 'delete', rowid, "
                "kelvra_search_fold(title), kelvra_search_fold(content) FROM Node "
                "WHERE rowid IN (SELECT nodeRow FROM temp.NodeRemoval)");
        }
        ctx.execute("INSERT INTO NodeSearchBulkDelete (active) VALUES (1)");
        ctx.execute("DELETE FROM Node WHERE rowid IN (SELECT nodeRow FROM temp.NodeRemoval)");
        ctx.execute("DELETE FROM NodeSearchBulkDelete");
        if (remake) ctx.execute("INSERT INTO NodeSearchIndex(NodeSearchIndex) VALUES ('rebuild')");
        ctx.execute("DELETE FROM temp.NodeRemoval");
        const std::int64_t before = changeCount(ctx);
        ctx.execute("UPDATE NodeSearchState SET structureVersion = structureVersion + 1");
        // Many rows at once are not followed one by one.
        forgetLayouts(ctx, before, {}, true);
        return count;
    });
}

}  // namespace kelvra
