/*
 * Keeps the notes of nodes in the Note table, reading the time from the clock it was given. Both
 * upserts run through upsertAll, which requires the node to exist and then either updates its note
 * or inserts a new one. Reads and deletes accept nodes without a note and pass over them silently.
 */
#include "data/persistence/sqlite_note_repository.h"

#include <algorithm>
#include <unordered_map>

#include "data/persistence/perform_on_controller.h"
#include "data/persistence/store_coding.h"

namespace kelvra {

// The clock is held by reference, so it must outlive the repository.
SqliteNoteRepository::SqliteNoteRepository(std::shared_ptr<PersistenceController> controller,
                                           const TimeSource& clock)
    : controller_(std::move(controller)), clock_(clock) {}

// No value means either that the node has no note row or that the row's content does not read as
// text.
std::optional<std::string> SqliteNoteRepository::fetchNote(const Uuid& nodeId) {
    return performOnController(*controller_, [&](StoreContext& ctx) -> std::optional<std::string> {
        auto q = ctx.prepare("SELECT content FROM Note WHERE nodeId = ?1 LIMIT 1");
        q.bindUuid(1, nodeId);
        if (!q.step()) return std::nullopt;
        return q.text(0);
    });
}

std::vector<NoteRecord> SqliteNoteRepository::fetchNotes(const std::vector<Uuid>& nodeIds) {
    if (nodeIds.empty()) return {};
    // Where each node first stands in the list: the notes come back in that order.
    std::unordered_map<Uuid, std::size_t> position;
    position.reserve(nodeIds.size());
    // emplace keeps the first entry for a repeated id: for the list A, B, A the positions are A 0
    // and B 1.
    for (std::size_t i = 0; i < nodeIds.size(); ++i) position.emplace(nodeIds[i], i);
    struct Read {
        std::size_t position;
        NoteRecord note;
    };
    std::vector<Read> read = performOnController(*controller_, [&](StoreContext& ctx) {
        // One statement for the whole list, however long.
        auto q = ctx.prepare(
            "SELECT nodeId, content, updatedAt FROM Note WHERE nodeId IN (SELECT value FROM json_each(?1)) "
            "ORDER BY rowid");
        // The ids travel as one JSON array in a single parameter, which json_each unfolds into
        // rows, so the statement's text and parameter count do not grow with the list.
        q.bindText(1, encodeIdList(nodeIds));
        std::vector<Read> rows;
        while (q.step()) {
            auto nodeId = q.uuid(0);
            auto content = q.text(1);
            auto updatedAt = q.time(2);
            // An incomplete row is dropped, so callers must match the notes by node id and not by
            // index.
            if (!nodeId || !content || !updatedAt) continue;
            auto at = position.find(*nodeId);
            if (at == position.end()) continue;  // a stored id in another letter case
            rows.push_back({at->second, {*nodeId, std::move(*content), *updatedAt}});
        }
        return rows;
    });
    // The rows arrive in rowid order. If B was stored before A and the list is A, B, they come
    // with positions 1, 0 and are turned round here; the stable sort keeps rowid order between
    // rows of the same node.
    std::stable_sort(read.begin(), read.end(),
                     [](const Read& a, const Read& b) { return a.position < b.position; });
    std::vector<NoteRecord> out;
    out.reserve(read.size());
    for (auto& r : read) out.push_back(std::move(r.note));
    return out;
}

void SqliteNoteRepository::upsert(const Uuid& nodeId, const std::string& content) {
    upsertAll({{nodeId, content}});
}

void SqliteNoteRepository::upsertAll(const std::vector<std::pair<Uuid, std::string>>& notes) {
    if (notes.empty()) return;
    const TimePoint now = clock_.now();
    performOnController(*controller_, [&](StoreContext& ctx) {
        // The four statements are prepared once and reused for each note, so every one must be
        // reset before its next binding: SQLite refuses to bind a statement that has been stepped
        // and not reset.
        auto node = ctx.prepare("SELECT 1 FROM Node WHERE id = ?1 LIMIT 1");
        auto find = ctx.prepare("SELECT rowid FROM Note WHERE nodeId = ?1 LIMIT 1");
        auto update = ctx.prepare("UPDATE Note SET content = ?1, updatedAt = ?2 WHERE rowid = ?3");
        auto insert =
            ctx.prepare("INSERT INTO Note (id, nodeId, content, updatedAt) VALUES (?1, ?2, ?3, ?4)");
        for (const auto& [nodeId, content] : notes) {
            // Checked in the same unit as the write: a concept deleted meanwhile gets no note.
            node.bindUuid(1, nodeId);
            const bool stored = node.step();
            node.reset();
            // The throw leaves the loop, so the notes after this one are not reached.
            if (!stored) throw RepositoryError::notFound("Node", nodeId);
            std::optional<std::int64_t> row;
            find.bindUuid(1, nodeId);
            // Looked up anew on each turn, so a node listed twice gets its row from the first
            // entry and an update from the second, and the later content stands.
            if (find.step()) row = find.integer(0);
            find.reset();
            if (row) {
                update.bindText(1, content).bindTime(2, now).bindInt(3, *row).run();
                update.reset();
            } else {
                insert.bindUuid(1, Uuid::random())
                    .bindUuid(2, nodeId)
                    .bindText(3, content)
                    .bindTime(4, now)
                    .run();
                insert.reset();
            }
        }
    });
}

// Removes at most one row and does nothing when there is none. The subquery carries the LIMIT
// because SQLite accepts LIMIT directly on a DELETE only in builds that enable it.
void SqliteNoteRepository::deleteNote(const Uuid& nodeId) {
    performOnController(*controller_, [&](StoreContext& ctx) {
        ctx.prepare("DELETE FROM Note WHERE rowid = (SELECT rowid FROM Note WHERE nodeId = ?1 LIMIT 1)")
            .bindUuid(1, nodeId)
            .run();
    });
}

void SqliteNoteRepository::deleteNotes(const std::vector<Uuid>& nodeIds) {
    if (nodeIds.empty()) return;
    performOnController(*controller_, [&](StoreContext& ctx) {
        // Unlike deleteNote, this removes every row of each node.
        auto q = ctx.prepare("DELETE FROM Note WHERE nodeId = ?1");
        for (const auto& id : nodeIds) {
            q.bindUuid(1, id).run();
            q.reset();
        }
    });
}

}  // namespace kelvra
