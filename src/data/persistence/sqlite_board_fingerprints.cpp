#include "data/persistence/sqlite_board_fingerprints.h"

#include <string_view>

#include "data/persistence/perform_on_controller.h"

namespace kelvra {

namespace {

// The concepts of the board whose root has the id ?1: the root and every row below it, each id
// once (a cycle of parent links ends the walk).
constexpr std::string_view kSubtree =
    "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION SELECT Node.id FROM Node JOIN sub ON Node.parentId = "
    "sub.id) ";

// FNV-1a over each column of a row, each value closed by its length (an absent one by a mark of
// its own), so that no two different rows run together into the same bytes.
class RowHash {
public:
    explicit RowHash(std::uint64_t table) { mix(&table, sizeof table); }
    void add(const std::optional<std::string_view>& value) {
        if (!value) {
            const unsigned char absent = 0xFF;
            mix(&absent, 1);
            return;
        }
        mix(value->data(), value->size());
        const std::uint64_t size = value->size();
        mix(&size, sizeof size);
    }
    std::uint64_t value() const { return hash_; }

private:
    void mix(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ ^= bytes[i];
            hash_ *= 1099511628211ULL;
        }
    }
    std::uint64_t hash_ = 14695981039346656037ULL;
};

// Adds every row of the query, in whatever order the store gives them (the rows' hashes are
// summed), binding `first` to ?1; `each` sees every row. The number of rows read.
template <class Each>
std::int64_t addRows(StoreContext& ctx, std::string_view sql, const std::string& first, std::uint64_t table,
                     std::uint64_t& digest, Each each) {
    auto q = ctx.prepare(sql);
    q.bindText(1, first);
    std::int64_t rows = 0;
    while (q.step()) {
        RowHash row(table);
        for (int c = 0; c < q.columnCount(); ++c) row.add(q.textView(c));
        digest += row.value();
        each(q);
        ++rows;
    }
    return rows;
}

}  // namespace

SqliteBoardFingerprints::SqliteBoardFingerprints(std::shared_ptr<PersistenceController> controller)
    : controller_(std::move(controller)) {}

std::optional<BoardFingerprint> SqliteBoardFingerprints::fingerprint(const Uuid& graphId) {
    return performOnController(*controller_, [&](StoreContext& ctx) -> std::optional<BoardFingerprint> {
        BoardFingerprint print;
        std::optional<std::string> root;
        {
            auto q = ctx.prepare(
                "SELECT id, rootNodeId, title, createdAt, updatedAt, boardConfigData, isPurchasedCourse "
                "FROM KnowledgeGraph WHERE id = ?1 ORDER BY rowid DESC LIMIT 1");
            q.bindUuid(1, graphId);
            if (!q.step()) return std::nullopt;
            RowHash row(0);
            for (int c = 0; c < q.columnCount(); ++c) row.add(q.textView(c));
            print.digest = row.value();
            print.title = q.text(2).value_or("");
            root = q.text(1);
        }
        if (!root) return print;
        {
            auto q = ctx.prepare("SELECT title FROM Node WHERE id = ?1 ORDER BY rowid DESC LIMIT 1");
            q.bindText(1, *root);
            if (q.step()) print.rootTitle = q.text(0).value_or("");
        }
        // The concepts once, walking the tree; what hangs on them by the list of their ids.
        std::string ids = "[";
        print.concepts = addRows(ctx, std::string(kSubtree) + "SELECT * FROM Node WHERE id IN sub", *root, 1,
                                 print.digest, [&](const StoreStatement& row) {
                                     const auto id = row.textView(0);
                                     if (!id) return;
                                     if (ids.size() > 1) ids += ',';
                                     ids += '"';
                                     ids += *id;
                                     ids += '"';
                                 });
        ids += ']';
        const auto none = [](const StoreStatement&) {};
        constexpr std::string_view kOfThem = " WHERE nodeId IN (SELECT value FROM json_each(?1))";
        addRows(ctx, "SELECT * FROM Note" + std::string(kOfThem), ids, 2, print.digest, none);
        addRows(ctx, "SELECT * FROM ChatMessage" + std::string(kOfThem), ids, 3, print.digest, none);
        addRows(ctx, "SELECT id, nodeId, versionNumber, isPinned FROM NodeVersion" + std::string(kOfThem),
                ids, 4, print.digest, none);
        addRows(ctx, "SELECT * FROM Quiz" + std::string(kOfThem), ids, 5, print.digest, none);
        return print;
    });
}

}  // namespace kelvra
