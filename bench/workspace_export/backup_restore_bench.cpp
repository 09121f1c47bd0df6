// A backup of a whole library and its restore, over libraries of 20,000 and 100,000 concepts that
// read like a user's (boards of 2,000, chat turns and notes), each beside its baselines in the
// same run:
//  - the backup (AutoBackupService::writeSnapshot: the store read board by board, the document
//    written into its file as it is made) beside the plain encoder of the same rows (read before,
//    held in memory as the document's records, encoded in one piece), the store's own backup of
//    its file, a copy of the file, and the way backups used to be made (the whole document built
//    in memory, then written);
//  - how long the program's own thread waits while a backup runs on the service's worker: a change
//    recorded, and a one-concept read of the store;
//  - the restore of that backup (ImportService::importWorkspace into an empty store) beside the
//    parse of the document and the plain inserts of its rows (one transaction, a bare table of the
//    same columns, no index), and the text index made from the same rows on its own.
// Counters: MB written or read, and peak_MB: the most the work held at once (the C++ heap's peak
// plus the store's own high-water mark, over what was held before).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_unit_of_work.h"
#include "data/services/workspace/auto_backup_service.h"
#include "data/services/workspace/export_service.h"
#include "data/services/workspace/import_service.h"
#include "data/services/workspace/workspace_json.h"
#include "shared/files.h"
#include "support/bench_store.h"
#include "support/heap_meter.h"
#include "support/plain_rows.h"
#include "support/varied_library.h"

namespace {

using namespace kelvra;
namespace fs = std::filesystem;

struct Services {
    explicit Services(std::shared_ptr<PersistenceController> store) : controller(std::move(store)) {}

    std::shared_ptr<PersistenceController> controller;
    std::shared_ptr<SqliteGraphRepository> graphs = std::make_shared<SqliteGraphRepository>(controller);
    std::shared_ptr<SqliteNodeRepository> nodes = std::make_shared<SqliteNodeRepository>(controller);
    std::shared_ptr<SqliteChatRepository> chats = std::make_shared<SqliteChatRepository>(controller);
    std::shared_ptr<SqliteNoteRepository> notes = std::make_shared<SqliteNoteRepository>(controller);
    std::shared_ptr<ExportService> exporter = std::make_shared<ExportService>(
        graphs, nodes, chats, notes,
        ExportService::Options{.loadSettings = {}, .clock = {}, .trace = [](std::string_view) {}});
    std::shared_ptr<ImportService> importer = std::make_shared<ImportService>(
        graphs, nodes, chats, notes, std::make_shared<SqliteUnitOfWork>(controller));
};

// A library on disk, its backups folder and, once made, its backup document.
struct Library {
    bench::TempStore temp;
    Services services{temp.controller};
    fs::path backups = temp.folder / "backups";
    std::string document;

    explicit Library(int concepts) {
        bench::fillVariedLibrary(temp.controller, concepts);
        fs::create_directories(backups);
    }
    const std::string& backupDocument() {
        if (document.empty()) document = services.exporter->exportWorkspace();
        return document;
    }
};

Library& library(int concepts) {
    static std::map<int, std::unique_ptr<Library>> made;
    auto& slot = made[concepts];
    if (!slot) slot = std::make_unique<Library>(concepts);
    return *slot;
}

// The most `work` holds at once, in MB, over what was held before it.
template <class Work>
double peakOf(Work&& work) {
    const bench::HeapCounting counting;
    const std::ptrdiff_t heapBefore = bench::heapInUse();
    bench::resetHeapPeak();
    sqlite3_memory_highwater(1);
    const sqlite3_int64 storeBefore = sqlite3_memory_used();
    work();
    const auto heap = bench::heapPeak() - heapBefore;
    const auto store = sqlite3_memory_highwater(0) - storeBefore;
    return static_cast<double>(heap + store) / 1e6;
}

void removeBackups(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
}

// ---- backup

void BM_Backup(benchmark::State& state) {
    Library& lib = library(static_cast<int>(state.range(0)));
    AutoBackupService service(lib.services.exporter, lib.backups);
    double peak = 0;
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        std::optional<fs::path> written;
        peak = peakOf([&] { written = service.writeSnapshot(); });
        if (!written) state.SkipWithError("no backup written");
        state.PauseTiming();
        bytes = fs::file_size(*written);
        removeBackups(lib.backups);
        state.ResumeTiming();
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_Backup)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The plain encoder: the same records, read before and held in memory, encoded in one piece.
void BM_PlainEncoderOfTheSameRows(benchmark::State& state) {
    Library& lib = library(static_cast<int>(state.range(0)));
    std::vector<ExportedMap> maps;
    for (const auto& g : lib.services.graphs->fetchAllGraphs())
        maps.push_back(ExportService::exportedMap(
            lib.services.exporter->fetchMap(g.id, std::nullopt, ExportService::Extent::whole)));
    const WorkspaceExport document = WorkspaceExport::make(std::move(maps), Clock::now(), "0");
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = WorkspaceJSON::encode(document);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_PlainEncoderOfTheSameRows)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The store's own backup of its file.
void BM_StoreBackupOfTheSameStore(benchmark::State& state) {
    Library& lib = library(static_cast<int>(state.range(0)));
    const fs::path target = lib.backups / "store-copy.sqlite";
    for (auto _ : state) {
        sqlite3* from = nullptr;
        sqlite3* to = nullptr;
        sqlite3_open_v2(lib.temp.file.c_str(), &from, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_open(target.c_str(), &to);
        sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
        if (!backup || sqlite3_backup_step(backup, -1) != SQLITE_DONE) state.SkipWithError("backup failed");
        sqlite3_backup_finish(backup);
        sqlite3_close(to);
        sqlite3_close(from);
        state.PauseTiming();
        state.counters["MB"] = static_cast<double>(fs::file_size(target)) / 1e6;
        fs::remove(target);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StoreBackupOfTheSameStore)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_FileCopyOfTheSameStore(benchmark::State& state) {
    Library& lib = library(static_cast<int>(state.range(0)));
    const fs::path target = lib.backups / "store-copy.sqlite";
    for (auto _ : state) {
        fs::copy_file(lib.temp.file, target, fs::copy_options::overwrite_existing);
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FileCopyOfTheSameStore)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// How backups were made before: the whole document built, then written.
void BM_BackupBuiltWholeThenWritten(benchmark::State& state) {
    Library& lib = library(static_cast<int>(state.range(0)));
    double peak = 0;
    for (auto _ : state) {
        peak = peakOf([&] {
            std::vector<ExportedMap> maps;
            for (const auto& g : lib.services.graphs->fetchAllGraphs())
                maps.push_back(ExportService::exportedMap(
                    lib.services.exporter->fetchMap(g.id, std::nullopt, ExportService::Extent::whole)));
            const std::string doc =
                WorkspaceJSON::encode(WorkspaceExport::make(std::move(maps), Clock::now(), "0"));
            files::writeAtomically(lib.backups / "Solvarine-backup-whole.json", doc, 0600);
        });
        state.PauseTiming();
        removeBackups(lib.backups);
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_BackupBuiltWholeThenWritten)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// While the service's worker writes a backup, this thread records changes and reads one concept
// at a time: the longest of each is what the program's own thread could wait.
void BM_WaitsWhileABackupIsWritten(benchmark::State& state) {
    Library& lib = library(static_cast<int>(state.range(0)));
    const Uuid someConcept = lib.services.nodes->fetchAllNodes().front().id;
    double longestRecord = 0, longestRead = 0;
    int rounds = 0;
    for (auto _ : state) {
        AutoBackupService service(lib.services.exporter, lib.backups);
        using Micro = std::chrono::duration<double, std::micro>;
        for (int i = 0; i < AutoBackupService::kMutationsPerSnapshot; ++i) service.recordMutation();
        rounds = 0;
        while (service.backupCount() == 0) {
            auto t0 = std::chrono::steady_clock::now();
            service.recordMutation();
            longestRecord = std::max(longestRecord, Micro(std::chrono::steady_clock::now() - t0).count());
            t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(lib.services.nodes->fetch(someConcept));
            longestRead = std::max(longestRead, Micro(std::chrono::steady_clock::now() - t0).count());
            ++rounds;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        service.waitUntilIdle();
        state.PauseTiming();
        removeBackups(lib.backups);
        state.ResumeTiming();
    }
    state.counters["longest_record_us"] = longestRecord;
    state.counters["longest_store_read_ms"] = longestRead / 1000;
    state.counters["rounds"] = rounds;
}
BENCHMARK(BM_WaitsWhileABackupIsWritten)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// ---- restore

void BM_Restore(benchmark::State& state) {
    Library& lib = library(static_cast<int>(state.range(0)));
    const std::string& document = lib.backupDocument();
    std::int64_t concepts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto empty = std::make_unique<bench::TempStore>();
        auto into = std::make_unique<Services>(empty->controller);
        state.ResumeTiming();
        concepts = into->importer->importWorkspace(document).nodesImported;
        state.PauseTiming();
        into.reset();
        empty.reset();
        state.ResumeTiming();
    }
    state.counters["concepts"] = static_cast<double>(concepts);
    state.counters["MB"] = static_cast<double>(document.size()) / 1e6;
}
BENCHMARK(BM_Restore)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ParseOfTheBackup(benchmark::State& state) {
    Library& lib = library(static_cast<int>(state.range(0)));
    const std::string& document = lib.backupDocument();
    for (auto _ : state) benchmark::DoNotOptimize(WorkspaceJSON::decode(document));
}
BENCHMARK(BM_ParseOfTheBackup)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The part of a restore that is the text index's own: the index made from every concept of a
// store holding the same library, in one statement.
void BM_TextIndexOfTheSameRows(benchmark::State& state) {
    Library& lib = library(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        lib.temp.controller->runUnitOfWork([](StoreContext& ctx) {
            ctx.execute("INSERT INTO NodeSearchIndex(NodeSearchIndex) VALUES ('rebuild')");
        });
    }
}
BENCHMARK(BM_TextIndexOfTheSameRows)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The plain inserts: the document's rows as the store would hold them, into bare tables of the
// same columns, in one transaction, with no index.
void BM_PlainInsertsOfTheBackup(benchmark::State& state) {
    Library& lib = library(static_cast<int>(state.range(0)));
    const WorkspaceExport doc = WorkspaceJSON::decode(lib.backupDocument());
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path file = lib.temp.folder / "plain.sqlite";
        sqlite3* db = bench::openPlainStore(file);
        state.ResumeTiming();
        bench::insertRowsPlainly(db, doc);
        sqlite3_close(db);
    }
}
BENCHMARK(BM_PlainInsertsOfTheBackup)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
