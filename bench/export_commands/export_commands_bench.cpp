// The GUI thread while the export model imports a large workspace file, and one backup snapshot
// of 10 boards of 2,000 concepts: the import and the snapshot run on workers, so the event loop
// never stalls (a timer ticking every 5 ms measures the longest gap between its ticks).

#include <benchmark/benchmark.h>

#include <QDate>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_quiz_repository.h"
#include "data/persistence/sqlite_unit_of_work.h"
#include "data/services/pdf_export/pdf_export_service.h"
#include "data/services/workspace/auto_backup_service.h"
#include "data/services/workspace/export_service.h"
#include "data/services/workspace/import_service.h"
#include "domain/repositories/media_cleanup_service.h"
#include "domain/usecases/delete_board_use_case.h"
#include "presentation/viewmodels/export/export_view_model.h"
#include "presentation/viewmodels/main_window/export_status_model.h"
#include "support/bench_store.h"
#include "support/export_stubs.h"
#include "support/qt_bench_main.h"

namespace kelvra::bench {
namespace {

namespace fs = std::filesystem;

// The four repositories share one controller, so what `fill` writes through them is what
// `exporter` reads back. Members are initialized in declaration order: `controller` has to stay
// first and `exporter` last, because the default initializers in between read the members above
// them.
struct Services {
    std::shared_ptr<PersistenceController> controller;
    std::shared_ptr<SqliteGraphRepository> graphs = std::make_shared<SqliteGraphRepository>(controller);
    std::shared_ptr<SqliteNodeRepository> nodes = std::make_shared<SqliteNodeRepository>(controller);
    std::shared_ptr<SqliteChatRepository> chats = std::make_shared<SqliteChatRepository>(controller);
    std::shared_ptr<SqliteNoteRepository> notes = std::make_shared<SqliteNoteRepository>(controller);
    std::shared_ptr<ExportService> exporter = std::make_shared<ExportService>(
        graphs, nodes, chats, notes,
        ExportService::Options{.loadSettings = {}, .clock = {}, .trace = [](std::string_view) {}});

    explicit Services(std::shared_ptr<PersistenceController> c) : controller(std::move(c)) {}

    // Stores each board as its concepts plus one graph row that takes its id and title from the
    // board's first concept, so a generated board must not be empty.
    void fill(int boards) {
        for (int b = 0; b < boards; ++b) {
            auto board = makeBushyBoard(b, boardStart());
            nodes->bulkCreateNodes(board);
            graphs->createGraph(
                KnowledgeGraphInfo::makeNew(board.front().id, board.front().title, boardStart()));
        }
    }
};

// Runs the event loop with a 5 ms ticker until `done`; returns the longest gap between ticks.
double longestGapWhile(const std::function<bool()>& done) {
    // The clock starts before the ticker, and `last` begins at 0, so the wait for the first tick
    // counts as a gap too. With ticks at 5, 10 and 48 ms the gaps are 5, 5 and 38, and the result
    // is 38.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    QEventLoop loop;
    QTimer poll;
    // `done` runs on the thread of the event loop, between ticks, so a slow predicate lengthens
    // the measured gap itself. Nothing else ends the loop: a `done` that never turns true keeps
    // the benchmark waiting forever.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    poll.start(1);
    loop.exec();
    return static_cast<double>(longest);
}

// A workspace document of about 10 MB: five boards of 2,000 concepts with 600 bytes each.
const fs::path& tenMegabyteDocument() {
    // A static local, so the document is built on the first call and later calls return the same
    // path.
    static const fs::path file = [] {
        Services source(std::make_shared<PersistenceController>(true));
        source.fill(5);
        const fs::path path = fs::temp_directory_path() / "kelvra-bench-import.json";
        // The stream is a temporary, flushed and closed at the end of this statement, so the file
        // is complete before its path is handed out. Opening it truncates what an earlier run left
        // under the same name.
        std::ofstream(path, std::ios::binary) << source.exporter->exportWorkspace();
        return path;
    }();
    return file;
}

void BM_ImportLargeWorkspaceKeepsTheEventLoopFree(benchmark::State& state) {
    const fs::path& file = tenMegabyteDocument();
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new store for each iteration, made while timing is paused, so that boards imported by
        // one iteration do not add to the work of the next.
        Services store(std::make_shared<PersistenceController>(true));
        OpenOnly panels;
        panels.file = file;
        QThreadPool pool;
        auto deleter = std::make_shared<DeleteBoardUseCase>(
            store.graphs, store.nodes, store.chats, store.notes,
            std::make_shared<SqliteNodeVersionRepository>(store.controller),
            std::make_shared<SqliteQuizRepository>(store.controller), std::make_shared<NoMedia>());
        ExportStatusModel status;
        // The model is given plain pointers to `panels`, `pool` and `status`. They are declared
        // before it and therefore destroyed after it; moving one below the model would leave it
        // with a dangling pointer during its destruction.
        ExportViewModel model({.exportService = store.exporter,
                               .importService = std::make_shared<ImportService>(
                                   store.graphs, store.nodes, store.chats, store.notes,
                                   std::make_shared<SqliteUnitOfWork>(store.controller)),
                               .pdfExportService = std::make_shared<PDFExportService>(),
                               .deleteBoardUseCase = deleter,
                               .onWorkspaceChanged = {},
                               .logger = {},
                               .analytics = {},
                               .panels = &panels,
                               .today = {},
                               .pool = &pool,
                               .importSizeCap = ExportViewModel::kImportSizeCap,
                               .status = &status,
                               .undoImport = {},
                               .holdBackups = {},
                               .onBoardsRemoved = {},
                               .releaseMemory = {}});
        bool finished = false;
        // Connected before the import starts, so the signal cannot be missed; without it
        // `finished` stays false and the wait below does not end.
        QObject::connect(&model, &ExportViewModel::commandFinished, [&] { finished = true; });
        state.ResumeTiming();
        model.importWorkspace(nullptr);
        worst = std::max(worst, longestGapWhile([&] { return finished; }));
        state.PauseTiming();
        // An import that failed early would show a short gap and look like a good result, so its
        // message fails the run instead.
        if (status.errorMessage()) state.SkipWithError(status.errorMessage()->c_str());
        // The signal may arrive while a worker is still returning, so the pool is drained before
        // the objects of this iteration go away.
        pool.waitForDone();
        state.ResumeTiming();
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    state.counters["longest_gui_gap_ms"] = worst;
    // `worst` is the maximum over all iterations, so a single stall fails the run; exactly 50 ms
    // still passes.
    if (worst > 50) state.SkipWithError("the GUI event loop stalled for more than 50 ms");
}
BENCHMARK(BM_ImportLargeWorkspaceKeepsTheEventLoopFree)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BackupSnapshotOfTenBoardsOf2000(benchmark::State& state) {
    TempStore disk;
    Services store(disk.controller);
    store.fill(kBoards);
    const fs::path folder = disk.folder / "backups";
    fs::create_directories(folder);
    AutoBackupService service(store.exporter, folder);
    double worst = 0, slowest = 0;
    for (auto _ : state) {
        // Ten recorded changes from the GUI thread; the snapshot is written on the service's worker
        // and appears under its name once whole.
        QElapsedTimer took;
        took.start();
        // Read before the changes are recorded, while the sequence still names the previous
        // snapshot. At sequence 4 the suffix is "-5.json"; the hyphen keeps a name ending in
        // "-15.json" from matching.
        const std::string suffix = "-" + std::to_string(service.sequence() + 1) + ".json";
        for (int i = 0; i < AutoBackupService::kMutationsPerSnapshot; ++i) service.recordMutation();
        worst = std::max(worst, longestGapWhile([&] {
                             // Looks for the finished file by its name, since the loop has no
                             // signal to wait for here. The scan runs on the measured thread at
                             // each poll, so its cost is part of the gap.
                             for (const auto& e : fs::directory_iterator(folder))
                                 if (e.path().filename().string().ends_with(suffix)) return true;
                             return false;
                         }));
        // Covers recording the changes, writing the snapshot and the delay until the next poll
        // notices the file.
        slowest = std::max(slowest, static_cast<double>(took.elapsed()));
        // The file can be visible before the worker has finished, so this waits for it before the
        // next iteration reads the sequence again. It comes after `took` is read and does not
        // count toward `snapshot_ms`.
        service.waitUntilIdle();
    }
    state.counters["longest_gui_gap_ms"] = worst;
    state.counters["snapshot_ms"] = slowest;
    if (slowest > 2000) state.SkipWithError("a snapshot took more than 2 s");
    if (worst > 50) state.SkipWithError("the GUI event loop stalled for more than 50 ms");
}
BENCHMARK(BM_BackupSnapshotOfTenBoardsOf2000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kelvra::bench

KELVRA_WIDGETS_BENCHMARK_MAIN();
