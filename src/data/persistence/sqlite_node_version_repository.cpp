/*
 * Stores saved node versions as rows of the NodeVersion table, running the statements of each
 * operation inside one performOnController call. Reads go through versionFromRow and writes
 * through bindVersion, which agree on a single column order. Operations on one version look it up
 * by id first and then act on its rowid, while the deletes by node take whatever rows they find
 * and report how many went.
 */
#include "data/persistence/sqlite_node_version_repository.h"

#include "data/persistence/perform_on_controller.h"

namespace kelvra {

namespace {

constexpr std::string_view kVersionEntity = "NodeVersion";

// The order is a contract: versionFromRow reads these columns by position from 0 and bindVersion
// binds them from 1, so title is column 3 there and parameter ?4 here. A new column must also
// enter the placeholders in create() and the separate list in update().
#define VERSION_COLUMNS "id, nodeId, versionNumber, title, content, changeReason, isPinned, createdAt"

// Only an unreadable id or nodeId rejects the row. The number falls back to 0, a missing or
// unknown reason to aiGeneration, and an unreadable time to a default TimePoint.
std::optional<NodeVersionInfo> versionFromRow(const StoreStatement& q) {
    auto id = q.uuid(0);
    auto nodeId = q.uuid(1);
    if (!id || !nodeId) return std::nullopt;
    NodeVersionInfo v;
    v.id = *id;
    v.nodeId = *nodeId;
    v.versionNumber = q.integerOr(2, 0);
    v.title = q.text(3);
    v.content = q.text(4);
    auto reason = q.textView(5);
    v.changeReason = reason ? enumFromString<ChangeReason>(*reason).value_or(ChangeReason::aiGeneration)
                            : ChangeReason::aiGeneration;
    v.isPinned = q.integerOr(6, 0) != 0;
    v.createdAt = q.time(7).value_or(TimePoint{});
    return v;
}

// Fills ?1 to ?8 for both the INSERT and the UPDATE; the UPDATE binds its rowid as ?9 itself.
void bindVersion(StoreStatement& q, const NodeVersionInfo& v) {
    q.bindUuid(1, v.id)
        .bindUuid(2, v.nodeId)
        .bindInt(3, v.versionNumber)
        .bindText(4, v.title)
        .bindText(5, v.content)
        .bindText(6, toString(v.changeReason))
        .bindBool(7, v.isPinned)
        .bindTime(8, v.createdAt);
}

std::optional<std::int64_t> findVersionRow(StoreContext& ctx, const Uuid& id) {
    auto q = ctx.prepare("SELECT rowid FROM NodeVersion WHERE id = ?1 LIMIT 1");
    q.bindUuid(1, id);
    if (!q.step()) return std::nullopt;
    return q.integer(0);
}

// The count is taken before another delete runs, so the list overload can add up its nodes: 3 rows
// for one and 2 for the next give 5.
std::int64_t deleteOfNode(StoreContext& ctx, const Uuid& nodeId) {
    auto q = ctx.prepare("DELETE FROM NodeVersion WHERE nodeId = ?1");
    q.bindUuid(1, nodeId).run();
    return ctx.changes();
}

}  // namespace

SqliteNodeVersionRepository::SqliteNodeVersionRepository(std::shared_ptr<PersistenceController> controller)
    : controller_(std::move(controller)) {}

void SqliteNodeVersionRepository::create(const NodeVersionInfo& version) {
    performOnController(*controller_, [&](StoreContext& ctx) {
        // Looked up in the same call as the insert, so that a repeated id surfaces as duplicateId
        // rather than as a failed statement.
        if (findVersionRow(ctx, version.id))
            throw RepositoryError::duplicateId(std::string(kVersionEntity), version.id);
        auto q = ctx.prepare("INSERT INTO NodeVersion (" VERSION_COLUMNS
                             ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        bindVersion(q, version);
        q.run();
    });
}

std::optional<NodeVersionInfo> SqliteNodeVersionRepository::fetchVersion(const Uuid& versionId) {
    return performOnController(*controller_, [&](StoreContext& ctx) -> std::optional<NodeVersionInfo> {
        auto q = ctx.prepare("SELECT " VERSION_COLUMNS " FROM NodeVersion WHERE id = ?1 LIMIT 1");
        q.bindUuid(1, versionId);
        if (!q.step()) return std::nullopt;
        return versionFromRow(q);
    });
}

// Highest version number first. Rows that versionFromRow rejects are left out, so the list can be
// shorter than the number of rows stored.
std::vector<NodeVersionInfo> SqliteNodeVersionRepository::fetchVersions(const Uuid& nodeId) {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        auto q = ctx.prepare("SELECT " VERSION_COLUMNS
                             " FROM NodeVersion WHERE nodeId = ?1 ORDER BY versionNumber DESC");
        q.bindUuid(1, nodeId);
        std::vector<NodeVersionInfo> out;
        while (q.step()) {
            if (auto v = versionFromRow(q)) out.push_back(std::move(*v));
        }
        return out;
    });
}

std::int64_t SqliteNodeVersionRepository::deleteVersions(const Uuid& nodeId) {
    return performOnController(*controller_, [&](StoreContext& ctx) { return deleteOfNode(ctx, nodeId); });
}

// An id listed twice adds nothing the second time, as its rows are already gone. An empty list
// returns before the store is touched.
std::int64_t SqliteNodeVersionRepository::deleteVersions(const std::vector<Uuid>& nodeIds) {
    if (nodeIds.empty()) return 0;
    return performOnController(*controller_, [&](StoreContext& ctx) {
        std::int64_t total = 0;
        for (const auto& id : nodeIds) total += deleteOfNode(ctx, id);
        return total;
    });
}

void SqliteNodeVersionRepository::update(const NodeVersionInfo& version) {
    performOnController(*controller_, [&](StoreContext& ctx) {
        auto row = findVersionRow(ctx, version.id);
        if (!row) throw RepositoryError::notFound(std::string(kVersionEntity), version.id);
        // Setting id writes back the value the row was found by, which lets bindVersion serve here
        // with its numbering unchanged.
        auto q = ctx.prepare(
            "UPDATE NodeVersion SET id = ?1, nodeId = ?2, versionNumber = ?3, title = ?4, content = ?5, "
            "changeReason = ?6, isPinned = ?7, createdAt = ?8 WHERE rowid = ?9");
        bindVersion(q, version);
        q.bindInt(9, *row);
        q.run();
    });
}

// A missing version is an error here, unlike in deleteVersions, where it merely counts as 0.
void SqliteNodeVersionRepository::deleteVersion(const Uuid& versionId) {
    performOnController(*controller_, [&](StoreContext& ctx) {
        auto row = findVersionRow(ctx, versionId);
        if (!row) throw RepositoryError::notFound(std::string(kVersionEntity), versionId);
        ctx.prepare("DELETE FROM NodeVersion WHERE rowid = ?1").bindInt(1, *row).run();
    });
}

}  // namespace kelvra
