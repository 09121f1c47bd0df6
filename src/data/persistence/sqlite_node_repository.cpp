#include "data/persistence/sqlite_node_repository.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "data/persistence/node_subtree.h"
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

// More rows than this inserted at once are not followed one by one (any board may be touched).
constexpr std::size_t kFollowedInsertions = 64;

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

SqliteNodeRepository::SqliteNodeRepository(std::shared_ptr<PersistenceController> controller,
                                           std::shared_ptr<NodeWriteObserver> observer)
    : controller_(std::move(controller)), observer_(std::move(observer)) {}

NodeTableWrite SqliteNodeRepository::startWrite(StoreContext& ctx) const {
    NodeTableWrite write;
    if (observer_) write.changeCountBefore = nodeChangeCount(ctx);
    return write;
}

bool SqliteNodeRepository::followsWrites() const {
    return observer_ && observer_->followsNodeWrites();
}

void SqliteNodeRepository::written(StoreContext& ctx, const NodeTableWrite& write) const {
    if (observer_) observer_->nodesWritten(ctx, write);
}

void SqliteNodeRepository::create(const NodeInfo& node) {
    performOnController(*controller_, [&](StoreContext& ctx) {
        if (findNodeRow(ctx, node.id)) throw RepositoryError::duplicateId(std::string(kNodeEntity), node.id);
        NodeTableWrite write = startWrite(ctx);
        auto q = ctx.prepare(kInsert);
        bindNode(q, node);
        q.run();
        write.known = !followsWrites() || addChain(ctx, node.id.toString(), parentText(node), write.touched);
        written(ctx, write);
    });
}

void SqliteNodeRepository::bulkCreateNodes(const std::vector<NodeInfo>& nodes) {
    if (nodes.empty()) return;
    performOnController(*controller_, [&](StoreContext& ctx) {
        NodeTableWrite write = startWrite(ctx);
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
        write.known = nodes.size() <= kFollowedInsertions;
        for (std::size_t i = 0; write.known && followsWrites() && i < nodes.size(); ++i)
            write.known = addChain(ctx, nodes[i].id.toString(), parentText(nodes[i]), write.touched);
        written(ctx, write);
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

std::vector<NodeInfo> SqliteNodeRepository::fetchAllNodes() {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        auto q = ctx.prepare("SELECT " NODE_COLUMNS " FROM Node LIMIT ?1");
        q.bindInt(1, static_cast<std::int64_t>(kAllNodesLimit));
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

std::vector<std::string> SqliteNodeRepository::fetchMediaAddresses() {
    return fetchMediaAddressesExcept({});
}

std::vector<std::string> SqliteNodeRepository::fetchMediaAddressesExcept(const std::vector<Uuid>& nodeIds) {
    const std::unordered_set<Uuid> left(nodeIds.begin(), nodeIds.end());
    return performOnController(*controller_, [&](StoreContext& ctx) {
        auto q = ctx.prepare(
            "SELECT id, CASE WHEN json_type(mediaData, '$.videoTutorialURL') = 'text' "
            "THEN json_extract(mediaData, '$.videoTutorialURL') END, "
            "CASE WHEN json_type(mediaData, '$.audioNarrationURL') = 'text' "
            "THEN json_extract(mediaData, '$.audioNarrationURL') END "
            "FROM Node WHERE json_valid(mediaData)");
        std::unordered_set<std::string> seen;
        std::vector<std::string> addresses;
        while (q.step()) {
            if (!left.empty()) {
                const auto id = q.uuid(0);
                if (id && left.contains(*id)) continue;
            }
            for (int column : {1, 2}) {
                const auto address = q.textView(column);
                if (!address) continue;
                auto [it, fresh] = seen.emplace(*address);
                if (fresh) addresses.push_back(*it);
            }
        }
        return addresses;
    });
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
        NodeTableWrite write = startWrite(ctx);
        if (observer_) observer_->explanationWriteBegins();
        const bool tracking = followsWrites();
        write.known = !tracking || addChain(ctx, std::nullopt, parentOfRow(ctx, *row), write.touched);
        auto q = ctx.prepare(kUpdate);
        bindNode(q, node);
        q.bindInt(18, *row);
        q.run();
        write.known =
            !tracking || (addChain(ctx, node.id.toString(), parentText(node), write.touched) && write.known);
        written(ctx, write);
        if (observer_) observer_->explanationWritten(write, node.content);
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
        NodeTableWrite write = startWrite(ctx);
        if (observer_) observer_->explanationWriteBegins();
        const bool tracking = followsWrites();
        write.known = !tracking || addChain(ctx, std::nullopt, parentOfRow(ctx, *row), write.touched);
        change(*node);
        auto q = ctx.prepare(kUpdate);
        bindNode(q, *node);
        q.bindInt(18, *row);
        q.run();
        write.known = !tracking ||
                      (addChain(ctx, node->id.toString(), parentText(*node), write.touched) && write.known);
        written(ctx, write);
        if (observer_) observer_->explanationWritten(write, node->content);
        return true;
    });
}

std::int64_t SqliteNodeRepository::deleteNode(const Uuid& nodeId) {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        std::vector<WalkEntry> rows = subtreeNodes(ctx, nodeId);
        NodeTableWrite write = startWrite(ctx);
        // The boards above the node, and those of the rows that go.
        const bool tracking = followsWrites();
        write.known = !tracking || rows.empty() ||
                      addChain(ctx, nodeId.toString(), parentOfRow(ctx, rows.front().rowid), write.touched);
        if (tracking) {
            auto ids = ctx.prepare("SELECT id FROM Node WHERE rowid = ?1");
            for (const auto& row : rows) {
                ids.bindInt(1, row.rowid);
                if (ids.step()) {
                    if (auto id = ids.text(0)) write.touched.insert(std::move(*id));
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
        written(ctx, write);
        return static_cast<std::int64_t>(rows.size());
    });
}

std::int64_t SqliteNodeRepository::deleteSubtrees(const std::vector<Uuid>& rootIds, std::stop_token stop) {
    return performOnController(*controller_, [&](StoreContext& ctx) -> std::int64_t {
        // The index work of many rows runs for seconds in single statements: a stop ends the one
        // under way, and the whole unit with it.
        const StoreContext::StopWatch watch(ctx, stop);
        std::vector<std::int64_t> rows;
        for (const Uuid& root : rootIds) {
            throwIfCancelled(stop);
            for (const WalkEntry& entry : subtreeNodes(ctx, root)) rows.push_back(entry.rowid);
        }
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
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (i % 1024 == 0) throwIfCancelled(stop);
                insert.bindInt(1, rows[i]).run();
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
        NodeTableWrite write = startWrite(ctx);
        ctx.execute("UPDATE NodeSearchState SET structureVersion = structureVersion + 1");
        // Many rows at once are not followed one by one.
        write.known = false;
        written(ctx, write);
        return count;
    });
}

}  // namespace kelvra
