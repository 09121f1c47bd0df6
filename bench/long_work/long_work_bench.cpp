// Long work over a whole library's worth of boards, through the models the windows use, on a
// library of 100,000 concepts that reads like a user's (boards of 2,000, chat turns and notes;
// its document is a backup the service wrote, about 1 KB a concept):
//  - the import of the document (ExportViewModel::importWorkspace) and its undo, into an empty
//    store and beside a library twice its size;
//  - the restore of the same document as a backup (BackupsViewModel::restore) and its undo;
//  - beside them in the same run, the plain import of the same rows: the file read whole, decoded
//    whole, and its rows inserted into bare tables of the same columns in one transaction, with
//    no index.
//  - an automatic backup of the same library, written by the backup service on its own thread.
// Counters: concepts, concepts_per_s, and the process's resident memory over what it held right
// before the work: peak_RSS_MB (its high-water mark during the work) and after_RSS_MB (once the
// work has ended and handed back what it held).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QEventLoop>
#include <QThreadPool>
#include <QUndoStack>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "data/persistence/sqlite_board_fingerprints.h"
#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_quiz_repository.h"
#include "data/persistence/sqlite_unit_of_work.h"
#include "data/services/workspace/auto_backup_service.h"
#include "data/services/workspace/export_service.h"
#include "data/services/workspace/import_service.h"
#include "data/services/workspace/workspace_json.h"
#include "domain/entities/import_result.h"
#include "domain/repositories/media_cleanup_service.h"
#include "domain/usecases/delete_board_use_case.h"
#include "domain/usecases/undo_import_use_case.h"
#include "presentation/viewmodels/backups/backups_view_model.h"
#include "presentation/viewmodels/export/export_view_model.h"
#include "presentation/viewmodels/main_window/export_status_model.h"
#include "shared/files.h"
#include "shared/memory_release.h"
#include "support/bench_store.h"
#include "support/export_stubs.h"
#include "support/plain_rows.h"
#include "support/qt_bench_main.h"
#include "support/varied_library.h"

namespace kelvra::bench {
namespace {

namespace fs = std::filesystem;

// ---- resident memory

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
double statusMB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return 0;
}

// Starts the high-water mark of resident memory again from what is resident now.
void resetPeakRSS() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct MemoryFigures {
    double before = 0, peak = 0, after = 0;
    void start() {
        resetPeakRSS();
        before = statusMB("VmRSS");
    }
    void end() { peak = statusMB("VmHWM"); }
    void settled() { after = statusMB("VmRSS"); }
    void report(benchmark::State& state) const {
        state.counters["before_RSS_MB"] = before;
        state.counters["peak_RSS_MB"] = peak - before;
        state.counters["after_RSS_MB"] = after - before;
    }
};

// ---- stores

// The services of the application over one store, as the container makes them.
struct Services {
    explicit Services(std::shared_ptr<PersistenceController> store) : controller(std::move(store)) {}

    std::shared_ptr<PersistenceController> controller;
    std::shared_ptr<SqliteGraphRepository> graphs = std::make_shared<SqliteGraphRepository>(controller);
    std::shared_ptr<SqliteNodeRepository> nodes = std::make_shared<SqliteNodeRepository>(controller);
    std::shared_ptr<SqliteChatRepository> chats = std::make_shared<SqliteChatRepository>(controller);
    std::shared_ptr<SqliteNoteRepository> notes = std::make_shared<SqliteNoteRepository>(controller);
    std::shared_ptr<SqliteUnitOfWork> unitOfWork = std::make_shared<SqliteUnitOfWork>(controller);
    std::shared_ptr<ExportService> exporter = std::make_shared<ExportService>(
        graphs, nodes, chats, notes,
        ExportService::Options{.loadSettings = {}, .clock = {}, .trace = [](std::string_view) {}});
    std::shared_ptr<ImportService> importer =
        std::make_shared<ImportService>(graphs, nodes, chats, notes, unitOfWork);
    std::shared_ptr<DeleteBoardUseCase> deleter = std::make_shared<DeleteBoardUseCase>(
        graphs, nodes, chats, notes, std::make_shared<SqliteNodeVersionRepository>(controller),
        std::make_shared<SqliteQuizRepository>(controller), std::make_shared<NoMedia>(), unitOfWork);
    std::shared_ptr<UndoImportUseCase> undoImport =
        std::make_shared<UndoImportUseCase>(std::make_shared<SqliteBoardFingerprints>(controller));
    // What the application gives back once long work ends.
    std::function<void()> releaseMemory = [c = controller] {
        c->releaseMemory();
        memory::returnFreedMemory();
    };
};

std::int64_t conceptsIn(PersistenceController& store) {
    return store.runUnitOfWork([](StoreContext& ctx) {
        auto q = ctx.prepare("SELECT count(*) FROM Node");
        return q.step() ? q.integerOr(0, 0) : std::int64_t{0};
    });
}

// A backup of a library of `concepts` concepts, written by the backup service (board by board).
const fs::path& backupOf(int concepts) {
    static std::map<int, fs::path> made;
    static TempStore folder;  // holds the files for the run
    auto& file = made[concepts];
    if (file.empty()) {
        TempStore source;
        fillVariedLibrary(source.controller, concepts);
        Services services(source.controller);
        AutoBackupService backups(services.exporter, folder.folder / std::to_string(concepts));
        fs::create_directories(folder.folder / std::to_string(concepts));
        file = backups.writeSnapshot().value_or(fs::path());
    }
    return file;
}

template <class Sender, class Signal>
void waitFor(Sender* sender, Signal signal, const std::function<void()>& start) {
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    start();
    loop.exec();
}

struct ImportRun {
    explicit ImportRun(const fs::path& file) { panels.file = file; }

    TempStore disk;
    Services store{disk.controller};
    OpenOnly panels;
    QThreadPool pool;
    ExportStatusModel status;
    QUndoStack stack;
    ExportViewModel model{{.exportService = store.exporter,
                           .importService = store.importer,
                           .pdfExportService = {},
                           .deleteBoardUseCase = store.deleter,
                           .onWorkspaceChanged = {},
                           .logger = {},
                           .analytics = {},
                           .panels = &panels,
                           .today = {},
                           .pool = &pool,
                           .importSizeCap = ExportViewModel::kImportSizeCap,
                           .status = &status,
                           .undoImport = store.undoImport,
                           .holdBackups = {},
                           .onBoardsRemoved = {},
                           .releaseMemory = store.releaseMemory}};

    void import() {
        waitFor(&model, &ExportViewModel::commandFinished, [&] { model.importWorkspace(&stack); });
    }
    void undo() {
        waitFor(&model, &ExportViewModel::commandFinished, [&] { stack.undo(); });
    }
    std::int64_t concepts() const { return conceptsIn(*store.controller); }
};

struct RestoreRun {
    explicit RestoreRun(const fs::path& file) : entry{file, {}, 0} {}

    TempStore disk;
    Services store{disk.controller};
    QThreadPool pool;
    QUndoStack stack;
    BackupsViewModel::BackupEntry entry;
    BackupsViewModel model{{.importService = store.importer,
                            .deleteBoardUseCase = store.deleter,
                            .backupsURL = entry.url.parent_path(),
                            .onWorkspaceChanged = {},
                            .pool = &pool,
                            .importSizeCap = ExportViewModel::kImportSizeCap,
                            .undoImport = store.undoImport,
                            .holdBackups = {},
                            .onBoardsRemoved = {},
                            .releaseMemory = store.releaseMemory,
                            .logger = {}}};

    void restore() {
        waitFor(&model, &BackupsViewModel::workFinished, [&] { model.restore(entry, &stack); });
    }
    void undo() {
        waitFor(&model, &BackupsViewModel::workFinished, [&] { stack.undo(); });
    }
    std::int64_t concepts() const { return conceptsIn(*store.controller); }
};

void reportRate(benchmark::State& state, std::int64_t concepts, double seconds) {
    state.counters["concepts"] = static_cast<double>(concepts);
    state.counters["concepts_per_s"] = seconds > 0 ? static_cast<double>(concepts) / seconds : 0;
    state.counters["seconds"] = seconds;
}

double secondsOf(const std::function<void()>& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// What a measured run leaves: the concepts its work was about, and what went wrong, if anything.
struct Outcome {
    std::int64_t concepts = 0;
    std::optional<std::string> failure;
};

// Measures `work` on a fresh Run over the document of `state.range(0)` concepts: `prepare`
// readies the run first, untimed, and answers what `check` is handed; `check` reads the outcome
// once the work is done, untimed too.
template <class Run, class Prepare, class Work, class Check>
void measure(benchmark::State& state, Prepare prepare, Work work, Check check) {
    const fs::path& file = backupOf(static_cast<int>(state.range(0)));
    MemoryFigures memory;
    std::int64_t concepts = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto run = std::make_unique<Run>(file);
        const std::int64_t prepared = prepare(*run);
        memory.start();
        state.ResumeTiming();
        seconds = secondsOf([&] { work(*run); });
        state.PauseTiming();
        memory.end();
        const Outcome outcome = check(*run, prepared);
        if (outcome.failure) state.SkipWithError(outcome.failure->c_str());
        concepts = outcome.concepts;
        memory.settled();
        run.reset();
        state.ResumeTiming();
    }
    reportRate(state, concepts, seconds);
    memory.report(state);
}

// Whether an undo left the store with `expected` concepts.
std::optional<std::string> leftAsBefore(std::int64_t concepts, std::int64_t expected) {
    if (concepts == expected) return std::nullopt;
    return std::string("the undo did not leave the store as before");
}

// ---- import and its undo

void BM_Import(benchmark::State& state) {
    measure<ImportRun>(
        state, [](ImportRun&) { return std::int64_t{0}; }, [](ImportRun& run) { run.import(); },
        [](ImportRun& run, std::int64_t) {
            return Outcome{run.concepts(), run.status.errorMessage()};
        });
    state.counters["file_MB"] =
        static_cast<double>(fs::file_size(backupOf(static_cast<int>(state.range(0))))) / 1e6;
}
BENCHMARK(BM_Import)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_UndoOfImport(benchmark::State& state) {
    measure<ImportRun>(
        state,
        [](ImportRun& run) {
            run.import();
            return run.concepts();
        },
        [](ImportRun& run) { run.undo(); },
        [](ImportRun& run, std::int64_t imported) {
            return Outcome{imported, leftAsBefore(run.concepts(), 0)};
        });
}
BENCHMARK(BM_UndoOfImport)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The undo of the same import in a store that already holds twice as many concepts of the
// user's: the text index drops the rows that go instead of being made again from those that stay.
void BM_UndoOfImportBesideALargerLibrary(benchmark::State& state) {
    std::int64_t before = 0;
    measure<ImportRun>(
        state,
        [&before](ImportRun& run) {
            run.import();
            run.import();  // the user's library: these two imports stay
            before = run.concepts();
            run.import();
            return run.concepts() - before;
        },
        [](ImportRun& run) { run.undo(); },
        [&before](ImportRun& run, std::int64_t imported) {
            return Outcome{imported, leftAsBefore(run.concepts(), before)};
        });
}
BENCHMARK(BM_UndoOfImportBesideALargerLibrary)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// ---- restore and its undo

void BM_Restore(benchmark::State& state) {
    measure<RestoreRun>(
        state, [](RestoreRun&) { return std::int64_t{0}; }, [](RestoreRun& run) { run.restore(); },
        [](RestoreRun& run, std::int64_t) {
            return Outcome{run.concepts(), run.model.errorMessage()};
        });
    state.counters["file_MB"] =
        static_cast<double>(fs::file_size(backupOf(static_cast<int>(state.range(0))))) / 1e6;
}
BENCHMARK(BM_Restore)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_UndoOfRestore(benchmark::State& state) {
    measure<RestoreRun>(
        state,
        [](RestoreRun& run) {
            run.restore();
            return run.concepts();
        },
        [](RestoreRun& run) { run.undo(); },
        [](RestoreRun& run, std::int64_t restored) {
            return Outcome{restored, leftAsBefore(run.concepts(), 0)};
        });
}
BENCHMARK(BM_UndoOfRestore)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- an automatic backup

// What the process may still hold once an automatic backup has ended, over what it held before.
constexpr double kBackupAfterRSSLimitMB = 16;

// The automatic backup of a library of `state.range(0)` concepts, written by the backup service
// on its own thread as ten changes to the user's content ask for it, with the memory release the
// application gives it. after_RSS_MB over kBackupAfterRSSLimitMB fails the run.
void BM_AutomaticBackup(benchmark::State& state) {
    MemoryFigures memory;
    double seconds = 0;
    const char* failure = nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        TempStore disk;
        fillVariedLibrary(disk.controller, static_cast<int>(state.range(0)));
        Services store(disk.controller);
        fs::create_directories(disk.folder / "backups");
        AutoBackupService backups(store.exporter, disk.folder / "backups",
                                  {.clock = {}, .logger = {}, .releaseMemory = store.releaseMemory});
        store.releaseMemory();  // what filling the library held is not the backup's
        memory.start();
        state.ResumeTiming();
        seconds = secondsOf([&] {
            for (int i = 0; i < AutoBackupService::kMutationsPerSnapshot; ++i) backups.recordMutation();
            backups.waitUntilIdle();
        });
        state.PauseTiming();
        memory.end();
        memory.settled();
        if (backups.backupCount() != 1) {
            failure = "no backup was written";
        } else if (memory.after - memory.before > kBackupAfterRSSLimitMB) {
            failure = "the backup did not give back the memory it held";
        }
        state.ResumeTiming();
    }
    reportRate(state, state.range(0), seconds);
    memory.report(state);
    if (failure) state.SkipWithError(failure);
}
BENCHMARK(BM_AutomaticBackup)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- the baseline: the plain import of the same rows

void plainImport(const fs::path& document, const fs::path& into) {
    const WorkspaceExport doc =
        WorkspaceJSON::decode(files::readDocument(document, ExportViewModel::kImportSizeCap));
    sqlite3* db = openPlainStore(into);
    insertRowsPlainly(db, doc);
    sqlite3_close(db);
}

void BM_PlainImportOfTheSameRows(benchmark::State& state) {
    const fs::path& file = backupOf(static_cast<int>(state.range(0)));
    MemoryFigures memory;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TempStore disk;
        memory.start();
        state.ResumeTiming();
        seconds = secondsOf([&] { plainImport(file, disk.folder / "plain.sqlite"); });
        state.PauseTiming();
        memory.end();
        memory.settled();
        state.ResumeTiming();
    }
    reportRate(state, state.range(0), seconds);
    memory.report(state);
}
BENCHMARK(BM_PlainImportOfTheSameRows)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace kelvra::bench

KELVRA_WIDGETS_BENCHMARK_MAIN();
