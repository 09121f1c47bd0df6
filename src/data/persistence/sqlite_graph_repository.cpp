/*
 * Keeps board records in KnowledgeGraph and each board's saved view in GraphViewportState. Most
 * writes first look up the rowid by board id and then act on that row, both inside one
 * performOnController call. A missing board makes updateGraph and updateBoardConfig throw, while
 * updateGraphTitle and deleteGraph answer false. No statement here names the Node table, so a
 * board's concepts are not removed by these methods.
 */
#include "data/persistence/sqlite_graph_repository.h"

#include "data/persistence/perform_on_controller.h"
#include "data/persistence/store_coding.h"

namespace kelvra {

namespace {

constexpr std::string_view kGraphEntity = "KnowledgeGraph";

// graphFromRow reads these as columns 0 to 6 and bindGraph fills ?1 to ?7 in the same order. The
// SET list in updateGraph spells that order out by hand, so it must change along with this one.
#define GRAPH_COLUMNS "id, rootNodeId, title, createdAt, updatedAt, boardConfigData, isPurchasedCourse"

// Only the id is required. A missing title becomes empty text, a missing time kDistantPast and a
// missing course flag false, so an incomplete board still shows up in the results.
std::optional<KnowledgeGraphInfo> graphFromRow(const StoreStatement& q) {
    auto id = q.uuid(0);
    if (!id) return std::nullopt;
    KnowledgeGraphInfo g;
    g.id = *id;
    g.rootNodeId = q.uuid(1);
    g.title = q.text(2).value_or(std::string());
    g.createdAt = q.time(3).value_or(kDistantPast);
    g.updatedAt = q.time(4).value_or(kDistantPast);
    g.boardConfig = decodeBoardConfig(q.textView(5));
    g.isPurchasedCourse = q.integerOr(6, 0) != 0;
    return g;
}

// Fills ?1 to ?7 but does not run the statement, so that updateGraph can still bind its rowid to
// ?8.
void bindGraph(StoreStatement& q, const KnowledgeGraphInfo& g) {
    q.bindUuid(1, g.id)
        .bindUuid(2, g.rootNodeId)
        .bindText(3, g.title)
        .bindTime(4, g.createdAt)
        .bindTime(5, g.updatedAt)
        .bindText(6, encodeBoardConfig(g.boardConfig))
        .bindBool(7, g.isPurchasedCourse);
}

// Empty when no row carries the id; the callers turn that into an exception, a false or, in
// createGraph, leave to insert.
std::optional<std::int64_t> findGraphRow(StoreContext& ctx, const Uuid& id) {
    auto q = ctx.prepare("SELECT rowid FROM KnowledgeGraph WHERE id = ?1 LIMIT 1");
    q.bindUuid(1, id);
    if (!q.step()) return std::nullopt;
    return q.integer(0);
}

std::optional<std::int64_t> findViewportRow(StoreContext& ctx, const Uuid& graphId) {
    auto q = ctx.prepare("SELECT rowid FROM GraphViewportState WHERE graphId = ?1 LIMIT 1");
    q.bindUuid(1, graphId);
    if (!q.step()) return std::nullopt;
    return q.integer(0);
}

}  // namespace

SqliteGraphRepository::SqliteGraphRepository(std::shared_ptr<PersistenceController> controller)
    : controller_(std::move(controller)) {}

void SqliteGraphRepository::createGraph(const KnowledgeGraphInfo& graph) {
    performOnController(*controller_, [&](StoreContext& ctx) {
        // Looking first lets the caller get a duplicateId error that names the entity and the id,
        // instead of depending on how the table itself treats a repeated id.
        if (findGraphRow(ctx, graph.id))
            throw RepositoryError::duplicateId(std::string(kGraphEntity), graph.id);
        auto q =
            ctx.prepare("INSERT INTO KnowledgeGraph (" GRAPH_COLUMNS ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        bindGraph(q, graph);
        q.run();
    });
}

std::optional<KnowledgeGraphInfo> SqliteGraphRepository::fetchGraph(const Uuid& graphId) {
    return performOnController(*controller_, [&](StoreContext& ctx) -> std::optional<KnowledgeGraphInfo> {
        auto q = ctx.prepare("SELECT " GRAPH_COLUMNS " FROM KnowledgeGraph WHERE id = ?1 LIMIT 1");
        q.bindUuid(1, graphId);
        if (!q.step()) return std::nullopt;
        // A row whose id cannot be read gives the same empty result as a board that is not there.
        return graphFromRow(q);
    });
}

std::vector<KnowledgeGraphInfo> SqliteGraphRepository::fetchAllGraphs() {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        // SQLite treats NULL as the smallest value, so in this descending order boards without an
        // updatedAt come last.
        auto q = ctx.prepare("SELECT " GRAPH_COLUMNS " FROM KnowledgeGraph ORDER BY updatedAt DESC");
        std::vector<KnowledgeGraphInfo> out;
        while (q.step()) {
            if (auto g = graphFromRow(q)) out.push_back(std::move(*g));
        }
        return out;
    });
}

std::int64_t SqliteGraphRepository::countGraphs() {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        auto q = ctx.prepare("SELECT count(*) FROM KnowledgeGraph");
        // count(*) without grouping yields a single row even for an empty table, so the result of
        // the step needs no test. Rows that fetchAllGraphs skips are counted too.
        q.step();
        return q.integerOr(0, 0);
    });
}

void SqliteGraphRepository::updateGraph(const KnowledgeGraphInfo& graph) {
    performOnController(*controller_, [&](StoreContext& ctx) {
        auto row = findGraphRow(ctx, graph.id);
        if (!row) throw RepositoryError::notFound(std::string(kGraphEntity), graph.id);
        // Every column is replaced, createdAt and the board config included, so the caller must
        // pass a complete record, such as one fetched and then changed.
        auto q = ctx.prepare(
            "UPDATE KnowledgeGraph SET id = ?1, rootNodeId = ?2, title = ?3, createdAt = ?4, updatedAt = ?5, "
            "boardConfigData = ?6, isPurchasedCourse = ?7 WHERE rowid = ?8");
        bindGraph(q, graph);
        q.bindInt(8, *row);
        q.run();
    });
}

void SqliteGraphRepository::updateBoardConfig(const Uuid& graphId, const std::optional<BoardConfig>& config,
                                              TimePoint updatedAt) {
    performOnController(*controller_, [&](StoreContext& ctx) {
        auto row = findGraphRow(ctx, graphId);
        if (!row) throw RepositoryError::notFound(std::string(kGraphEntity), graphId);
        // Touches two columns only, so a title changed since the caller last read the board is
        // kept.
        ctx.prepare("UPDATE KnowledgeGraph SET boardConfigData = ?1, updatedAt = ?2 WHERE rowid = ?3")
            .bindText(1, encodeBoardConfig(config))
            .bindTime(2, updatedAt)
            .bindInt(3, *row)
            .run();
    });
}

bool SqliteGraphRepository::updateGraphTitle(const Uuid& graphId, const std::string& title) {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        auto row = findGraphRow(ctx, graphId);
        if (!row) return false;
        // updatedAt stays as it was, so a new title does not move the board in the order of
        // fetchAllGraphs.
        ctx.prepare("UPDATE KnowledgeGraph SET title = ?1 WHERE rowid = ?2")
            .bindText(1, title)
            .bindInt(2, *row)
            .run();
        return true;
    });
}

bool SqliteGraphRepository::deleteGraph(const Uuid& graphId) {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        auto row = findGraphRow(ctx, graphId);
        if (!row) return false;
        ctx.prepare("DELETE FROM KnowledgeGraph WHERE rowid = ?1").bindInt(1, *row).run();
        // The view is found by board id, not by the board's rowid, and may be absent if none was
        // ever saved. When the board row itself is missing, the method has already returned and a
        // view is left in place.
        if (auto viewport = findViewportRow(ctx, graphId))
            ctx.prepare("DELETE FROM GraphViewportState WHERE rowid = ?1").bindInt(1, *viewport).run();
        return true;
    });
}

std::optional<ViewportState> SqliteGraphRepository::fetchViewportState(const Uuid& graphId) {
    return performOnController(*controller_, [&](StoreContext& ctx) -> std::optional<ViewportState> {
        auto q = ctx.prepare(
            "SELECT id, graphId, offsetX, offsetY, detailPanelWidth FROM GraphViewportState WHERE graphId = "
            "?1 LIMIT 1");
        q.bindUuid(1, graphId);
        if (!q.step()) return std::nullopt;
        auto id = q.uuid(0);
        auto graph = q.uuid(1);
        // A view row without a readable id or board id counts as no saved view, whereas missing
        // numbers below are read as 0.
        if (!id || !graph) return std::nullopt;
        ViewportState v;
        v.id = id;
        v.graphId = *graph;
        v.offsetX = q.real(2).value_or(0);
        v.offsetY = q.real(3).value_or(0);
        v.detailPanelWidth = q.real(4).value_or(0);
        return v;
    });
}

void SqliteGraphRepository::saveViewportState(const ViewportState& state) {
    performOnController(*controller_, [&](StoreContext& ctx) {
        // The first save for a board inserts a row and later ones overwrite its three numbers,
        // which keeps one view per board and leaves the row's id unchanged.
        if (auto row = findViewportRow(ctx, state.graphId)) {
            ctx.prepare(
                   "UPDATE GraphViewportState SET offsetX = ?1, offsetY = ?2, detailPanelWidth = ?3 WHERE "
                   "rowid = ?4")
                .bindReal(1, state.offsetX)
                .bindReal(2, state.offsetY)
                .bindReal(3, state.detailPanelWidth)
                .bindInt(4, *row)
                .run();
            return;
        }
        // The new row gets a random id of its own; state.id is not used in either branch.
        ctx.prepare(
               "INSERT INTO GraphViewportState (id, graphId, offsetX, offsetY, detailPanelWidth) "
               "VALUES (?1, ?2, ?3, ?4, ?5)")
            .bindUuid(1, Uuid::random())
            .bindUuid(2, state.graphId)
            .bindReal(3, state.offsetX)
            .bindReal(4, state.offsetY)
            .bindReal(5, state.detailPanelWidth)
            .run();
    });
}

}  // namespace kelvra
