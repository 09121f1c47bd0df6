// Quitting during the undo of an import of a whole library's worth of boards (100,000 concepts
// that read like a user's), through the model the windows use: the model goes, as it does when
// the application quits, a set time into the removal of the boards' rows, and the work ends with
// its unit of store work rolled back. Into an empty store (the text index is made again from the
// rows that stay) and beside a library twice its size (the index drops the rows that go).
// Counters: quit_s, from the model's going to the end of the work (the application's process
// ends right after); into_removal_s, how far into the removal of the rows the quit came;
// concepts, those the undo was removing. The run fails when the store then holds other concepts
// than before the undo, or a text index that does not agree with them.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QUndoStack>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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
#include "domain/repositories/media_cleanup_service.h"
#include "domain/usecases/delete_board_use_case.h"
#include "domain/usecases/undo_import_use_case.h"
#include "presentation/viewmodels/export/export_view_model.h"
#include "presentation/viewmodels/main_window/export_status_model.h"
#include "support/bench_store.h"
#include "support/export_stubs.h"
#include "support/varied_library.h"

namespace kelvra::bench {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr int kConcepts = 100000;
// How far into the removal of the rows the application quits.
constexpr std::chrono::milliseconds kQuitInto{1000};

// The store's nodes, noting when the removal of the boards' rows begins.
class RemovalWatch final : public NodeRepository {
public:
    explicit RemovalWatch(std::shared_ptr<NodeRepository> inner) : inner_(std::move(inner)) {}
    std::atomic<bool> began{false};
    SteadyClock::time_point beganAt;

    void create(const NodeInfo& node) override { inner_->create(node); }
    void bulkCreateNodes(const std::vector<NodeInfo>& nodes) override { inner_->bulkCreateNodes(nodes); }
    std::optional<NodeInfo> fetch(const Uuid& id) override { return inner_->fetch(id); }
    std::vector<NodeInfo> fetchChildren(const Uuid& id) override { return inner_->fetchChildren(id); }
    std::int64_t countNodes(const Uuid& id) override { return inner_->countNodes(id); }
    std::vector<NodeInfo> fetchNodes(const Uuid& id, std::int64_t offset, std::int64_t limit) override {
        return inner_->fetchNodes(id, offset, limit);
    }
    std::vector<NodeInfo> fetchAllNodes() override { return inner_->fetchAllNodes(); }
    void update(const NodeInfo& node) override { inner_->update(node); }
    std::int64_t deleteNode(const Uuid& id) override { return inner_->deleteNode(id); }
    std::int64_t deleteSubtrees(const std::vector<Uuid>& roots, std::stop_token stop) override {
        beganAt = SteadyClock::now();
        began = true;
        return inner_->deleteSubtrees(roots, stop);
    }

private:
    std::shared_ptr<NodeRepository> inner_;
};

struct QuitRun {
    TempStore disk;
    std::shared_ptr<PersistenceController> controller = disk.controller;
    std::shared_ptr<SqliteGraphRepository> graphs = std::make_shared<SqliteGraphRepository>(controller);
    std::shared_ptr<SqliteNodeRepository> nodes = std::make_shared<SqliteNodeRepository>(controller);
    std::shared_ptr<SqliteChatRepository> chats = std::make_shared<SqliteChatRepository>(controller);
    std::shared_ptr<SqliteNoteRepository> notes = std::make_shared<SqliteNoteRepository>(controller);
    std::shared_ptr<RemovalWatch> watch = std::make_shared<RemovalWatch>(nodes);
    std::shared_ptr<ImportService> importer = std::make_shared<ImportService>(
        graphs, nodes, chats, notes, std::make_shared<SqliteUnitOfWork>(controller));
    OpenOnly panels;
    QThreadPool pool;
    ExportStatusModel status;
    QUndoStack stack;
    std::unique_ptr<ExportViewModel> model = std::make_unique<ExportViewModel>(ExportViewModel::Dependencies{
        .exportService = {},
        .importService = importer,
        .pdfExportService = {},
        .deleteBoardUseCase = std::make_shared<DeleteBoardUseCase>(
            graphs, watch, chats, notes, std::make_shared<SqliteNodeVersionRepository>(controller),
            std::make_shared<SqliteQuizRepository>(controller), std::make_shared<NoMedia>(),
            std::make_shared<SqliteUnitOfWork>(controller)),
        .onWorkspaceChanged = {},
        .logger = {},
        .analytics = {},
        .panels = &panels,
        .today = {},
        .pool = &pool,
        .importSizeCap = ExportViewModel::kImportSizeCap,
        .status = &status,
        .undoImport =
            std::make_shared<UndoImportUseCase>(std::make_shared<SqliteBoardFingerprints>(controller)),
        .holdBackups = {},
        .onBoardsRemoved = {},
        .releaseMemory = {}});

    void import(const fs::path& document) {
        panels.file = document;
        QEventLoop loop;
        QObject::connect(model.get(), &ExportViewModel::commandFinished, &loop, &QEventLoop::quit);
        model->importWorkspace(&stack);
        loop.exec();
    }
    // The concepts, and whether the text index holds exactly their rows.
    std::pair<std::int64_t, bool> concepts() const {
        return controller->runUnitOfWork([](StoreContext& ctx) {
            auto count = [&](const char* sql) {
                auto q = ctx.prepare(sql);
                return q.step() ? q.integerOr(0, -1) : -1;
            };
            const std::int64_t rows = count("SELECT count(*) FROM Node");
            bool agrees = count("SELECT count(*) FROM NodeSearchIndex") == rows;
            try {
                ctx.execute(
                    "INSERT INTO NodeSearchIndex(NodeSearchIndex, rank) VALUES ('integrity-check', 1)");
            } catch (const StoreError&) {
                agrees = false;  // the check's own finding
            }
            return std::pair{rows, agrees};
        });
    }
};

// A backup of a library of kConcepts concepts, written by the backup service.
const fs::path& document() {
    static TempStore folder;  // holds the file for the run
    static fs::path file;
    if (file.empty()) {
        TempStore source;
        fillVariedLibrary(source.controller, kConcepts);
        auto graphs = std::make_shared<SqliteGraphRepository>(source.controller);
        auto nodes = std::make_shared<SqliteNodeRepository>(source.controller);
        auto exporter = std::make_shared<ExportService>(
            graphs, nodes, std::make_shared<SqliteChatRepository>(source.controller),
            std::make_shared<SqliteNoteRepository>(source.controller),
            ExportService::Options{.loadSettings = {}, .clock = {}, .trace = [](std::string_view) {}});
        AutoBackupService backups(exporter, folder.folder / "backups");
        fs::create_directories(folder.folder / "backups");
        file = backups.writeSnapshot().value_or(fs::path());
    }
    return file;
}

// state.range(0): the libraries of the user's own the store holds beside the import.
void BM_QuitDuringUndoOfImport(benchmark::State& state) {
    double quitSeconds = 0, into = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto run = std::make_unique<QuitRun>();
        for (int i = 0; i < state.range(0); ++i) run->import(document());
        run->import(document());
        const auto before = run->concepts();
        run->stack.undo();
        while (!run->watch->began) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_until(run->watch->beganAt + kQuitInto);
        state.ResumeTiming();
        const auto quit = SteadyClock::now();
        run->model.reset();
        run->pool.waitForDone();
        const auto ended = SteadyClock::now();
        state.PauseTiming();
        quitSeconds = std::chrono::duration<double>(ended - quit).count();
        into = std::chrono::duration<double>(quit - run->watch->beganAt).count();
        const auto after = run->concepts();
        if (after.first != before.first || !after.second)
            state.SkipWithError("the quit did not leave the store as before the undo");
        run.reset();
        state.ResumeTiming();
    }
    state.counters["quit_s"] = quitSeconds;
    state.counters["into_removal_s"] = into;
    state.counters["concepts"] = kConcepts;
}
BENCHMARK(BM_QuitDuringUndoOfImport)
    ->ArgName("libraries_beside")
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace kelvra::bench
