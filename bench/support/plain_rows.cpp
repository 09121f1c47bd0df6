/*
 * Creates an SQLite file with three tables and fills them from an export document through three
 * prepared statements, each bound, stepped and reset once per row. The opener hands out a raw
 * connection, which the insert function then takes. All rows go in between one BEGIN and one
 * COMMIT, so the sync at commit is paid once for the document and not once per row.
 */
#include "support/plain_rows.h"

#include <sqlite3.h>

#include <chrono>
#include <optional>
#include <string>

#include "data/services/workspace/workspace_export.h"
#include "shared/date_time.h"
#include "shared/uuid.h"

namespace kelvra::bench {

sqlite3* openPlainStore(const std::filesystem::path& file) {
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(
        db,
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
        "CREATE TABLE Node (id TEXT, parentId TEXT, title TEXT, content TEXT, previewHint TEXT, "
        "state TEXT, generationLevel TEXT, generationSkillNames TEXT, iconName TEXT, linksData TEXT, "
        "mediaData TEXT, depth INTEGER, isLocked INTEGER, lockSetAt INTEGER, lastUnlockedAt INTEGER, "
        "createdAt INTEGER, updatedAt INTEGER);"
        "CREATE TABLE ChatMessage (id TEXT, nodeId TEXT, role TEXT, content TEXT, skillNames TEXT, "
        "createdAt INTEGER);"
        "CREATE TABLE Note (id TEXT, nodeId TEXT, content TEXT, updatedAt INTEGER);",
        nullptr, nullptr, nullptr);
    return db;
}

void insertRowsPlainly(sqlite3* db, const WorkspaceExport& doc) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* node = nullptr;
    sqlite3_stmt* chat = nullptr;
    sqlite3_stmt* note = nullptr;
    // The skill names, the lock flag and the two lock times are constants, so parameter numbers
    // drift from column positions: ?8 is iconName, the ninth column, and ?12 is createdAt, the
    // sixteenth.
    sqlite3_prepare_v2(
        db,
        "INSERT INTO Node VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '[]', ?8, ?9, ?10, ?11, 0, NULL, "
        "NULL, ?12, ?13)",
        -1, &node, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO ChatMessage VALUES (?1, ?2, ?3, ?4, '[]', ?5)", -1, &chat, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO Note VALUES (?1, ?2, ?3, ?4)", -1, &note, nullptr);
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which is needed because many of the
    // values are temporaries that are gone before sqlite3_step runs. An absent value becomes NULL,
    // while an empty string stays an empty text.
    auto text = [](sqlite3_stmt* q, int i, const std::optional<std::string>& v) {
        if (v) {
            sqlite3_bind_text(q, i, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(q, i);
        }
    };
    auto nanos = [](TimePoint t) {
        return static_cast<sqlite3_int64>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
    };
    auto insertNode = [&](const ExportedNode& n) {
        text(node, 1, n.id.toString());
        text(node, 2, n.parentId ? std::optional<std::string>(n.parentId->toString()) : std::nullopt);
        text(node, 3, n.title);
        text(node, 4, n.content);
        text(node, 5, n.previewHint);
        text(node, 6, n.state);
        text(node, 7, n.generationLevel);
        text(node, 8, n.icon);
        // Links are written only as a marker: "[{}]" for one or more, "[]" for an empty or absent
        // list.
        text(node, 9, std::string(n.links && !n.links->empty() ? "[{}]" : "[]"));
        text(node, 10, n.videoTutorialURL);
        sqlite3_bind_int64(node, 11, n.depth);
        sqlite3_bind_int64(node, 12, nanos(n.createdAt));
        sqlite3_bind_int64(node, 13, nanos(n.updatedAt));
        sqlite3_step(node);
        // A stepped statement must be reset before it can be bound again. Old bindings survive the
        // reset, but every parameter is set anew for each row.
        sqlite3_reset(node);
    };
    for (const ExportedMap& map : doc.maps) {
        insertNode(map.root);
        for (const ExportedNode& n : map.nodes) insertNode(n);
        for (const ExportedChatMessage& m : map.chatMessages) {
            // Turns and notes get a fresh random id, so two runs over one document write different
            // ids.
            text(chat, 1, Uuid::random().toString());
            text(chat, 2, m.nodeId.toString());
            text(chat, 3, m.role);
            text(chat, 4, m.content);
            sqlite3_bind_int64(chat, 5, nanos(m.createdAt));
            sqlite3_step(chat);
            sqlite3_reset(chat);
        }
        for (const ExportedNote& n : map.notes) {
            text(note, 1, Uuid::random().toString());
            text(note, 2, n.nodeId.toString());
            text(note, 3, n.content);
            sqlite3_bind_int64(note, 4, nanos(n.updatedAt));
            sqlite3_step(note);
            sqlite3_reset(note);
        }
    }
    // A statement left unfinalized would make a later sqlite3_close refuse to close the
    // connection.
    sqlite3_finalize(node);
    sqlite3_finalize(chat);
    sqlite3_finalize(note);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

}  // namespace kelvra::bench
