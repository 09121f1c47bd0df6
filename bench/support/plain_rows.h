#pragma once

// The baseline of the import benchmarks: a document's rows written with plain prepared inserts
// into bare tables, without the store's indexes, triggers, checks or stop points.

#include <filesystem>

struct sqlite3;

namespace kelvra {
struct WorkspaceExport;
}

namespace kelvra::bench {

// A new database at `file` (any file there is removed first) with bare Node, ChatMessage and Note
// tables, in WAL mode with full syncs as the store runs. The caller closes it.
sqlite3* openPlainStore(const std::filesystem::path& file);

// Every concept, chat turn and note of `doc` inserted in one transaction.
void insertRowsPlainly(sqlite3* db, const WorkspaceExport& doc);

}  // namespace kelvra::bench
