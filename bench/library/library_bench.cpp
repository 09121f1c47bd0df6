// The tab titles of 50 open boards, the library's list of 2,000 boards (the model's load, the
// list's first paint and one scrolled frame), over a store on disk.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QThreadPool>
#include <map>
#include <memory>

#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_quiz_repository.h"
#include "data/persistence/sqlite_unit_of_work.h"
#include "data/search/sqlite_concept_search.h"
#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "domain/repositories/preference_store.h"
#include "domain/usecases/board_library_use_case.h"
#include "presentation/design/design_environment.h"
#include "presentation/viewmodels/workspace/board_lock_gate.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/viewmodels/workspace/workspace_tab_model.h"
#include "presentation/views/library/board_list.h"
#include "support/bench_store.h"
#include "support/qt_bench_main.h"

using namespace kelvra;

namespace {

// kOpenBoards must not exceed kLibraryBoards, as the open tabs are cut from the front of the
// library's ids.
constexpr int kLibraryBoards = 2000;
constexpr int kOpenBoards = 50;

// Holds preferences in a map, so each Models starts with none stored and leaves none behind on
// disk. A key that was never set reads as nullopt, which differs from a stored empty string.
class MemoryPreferences final : public PreferenceStore {
public:
    std::optional<std::string> string(const std::string& key) const override {
        auto it = values_.find(key);
        return it == values_.end() ? std::nullopt : std::optional(it->second);
    }
    void setString(const std::string& key, const std::string& value) override { values_[key] = value; }
    void remove(const std::string& key) override { values_.erase(key); }

private:
    std::map<std::string, std::string> values_;
};

// Reports no board as unlocked in this session and answers every lock request with false before
// setLocked returns. An empty completion is accepted.
class NoLocks final : public BoardLockGate {
public:
    const std::set<Uuid>& sessionUnlockedBoardIds() const override { return none_; }
    void setLocked(bool, const Uuid&, const std::string&, Completion done) override {
        if (done) done(false);
    }

private:
    std::set<Uuid> none_;
};

// 2,000 boards, each with a root concept (every seventh locked) and three children.
struct Library {
    // The store comes first because the members below are built from its controller, and search
    // comes before nodes, which takes it. Members are initialised in the order they are declared,
    // so keep this order.
    bench::TempStore store;
    std::shared_ptr<SqliteGraphRepository> graphs = std::make_shared<SqliteGraphRepository>(store.controller);
    std::shared_ptr<SqliteConceptSearch> search = std::make_shared<SqliteConceptSearch>(store.controller);
    std::shared_ptr<SqliteNodeRepository> nodes =
        std::make_shared<SqliteNodeRepository>(store.controller, search);
    std::vector<Uuid> boardIds;

    Library() {
        const TimePoint start = bench::boardStart();
        // All 8,000 concepts and 2,000 boards are written inside one perform call instead of one
        // for each board.
        SqliteUnitOfWork(store.controller).perform([&] {
            for (int b = 0; b < kLibraryBoards; ++b) {
                std::vector<NodeInfo> board;
                // The creation times are one second apart, so no two roots tie when sorted by
                // time: board 5 is five seconds after the start. The title has spaces and a
                // newline around it, so title handling meets untidy text.
                NodeInfo root = NodeInfo::makeNew("  Topic number " + std::to_string(b) + " \n", std::nullopt,
                                                  0, start + std::chrono::seconds(b));
                // Locks boards 0, 7, 14 and so on up to 1995, which is 286 of them.
                root.isLocked = b % 7 == 0;
                root.content = std::string(400, 'x');
                // The vector takes a copy, so the lock and the content have to be set on root
                // before this line.
                board.push_back(root);
                for (int c = 0; c < 3; ++c)
                    board.push_back(
                        NodeInfo::makeNew("Child " + std::to_string(c), root.id, 1, root.createdAt));
                nodes->bulkCreateNodes(board);
                KnowledgeGraphInfo g = KnowledgeGraphInfo::makeNew(root.id, "Board " + std::to_string(b),
                                                                   start + std::chrono::seconds(b));
                graphs->createGraph(g);
                // Ids are kept in creation order; the tab benchmark opens the first 50.
                boardIds.push_back(g.id);
            }
        });
    }
};

Library& library() {
    // Filled once, on the first call, and then shared by the benchmarks of this program, so none
    // of them may add, change or delete boards. Call it outside timed code, or the filling lands
    // in the figure.
    static Library l;
    return l;
}

// Lets the started store work finish and delivers its result.
void deliver() {
    // The order matters: the workers must have finished and posted their results before the posted
    // events are sent on this thread, as no event loop is running here to deliver them later. This
    // makes one round only, so work started by a delivered result is not waited for.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

// The view models over the shared library, with preferences of their own. The sidebar is declared
// last because it is handed the workspace, the locks, the clock's repositories and the media
// service, which must exist before it and outlive it.
struct Models {
    Library& l = library();
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    WorkspaceManager workspace{std::make_shared<const BoardLibraryUseCase>(l.graphs, nullptr), preferences};
    NoLocks locks;
    SystemTimeSource clock;
    // The list of paths is empty, so no folder is named to the cleanup service.
    std::shared_ptr<FileMediaCleanupService> media =
        std::make_shared<FileMediaCleanupService>(std::vector<std::filesystem::path>{});
    SidebarViewModel sidebar{
        std::make_shared<const BoardLibraryUseCase>(l.graphs, l.nodes),
        SearchGraphUseCase(l.graphs, l.nodes, l.search),
        DeleteBoardUseCase(l.graphs, l.nodes, std::make_shared<SqliteChatRepository>(l.store.controller),
                           std::make_shared<SqliteNoteRepository>(l.store.controller, clock),
                           std::make_shared<SqliteNodeVersionRepository>(l.store.controller),
                           std::make_shared<SqliteQuizRepository>(l.store.controller, clock), media),
        workspace, locks};
};

void BM_LoadTitlesOfFiftyOpenBoards(benchmark::State& state) {
    Library& l = library();
    WorkspaceTabModel titles(std::make_shared<const BoardLibraryUseCase>(l.graphs, l.nodes));
    // The library is already filled here, before the loop, and the ids are copied out of it.
    const std::vector<Uuid> open(l.boardIds.begin(), l.boardIds.begin() + kOpenBoards);
    for (auto _ : state) {
        titles.loadTitles(open);
        // The timed part is the load together with the delivery of its result; emptying the model
        // again happens while the clock is stopped.
        deliver();
        if (titles.boardTitles().size() != kOpenBoards) state.SkipWithError("titles missing");
        state.PauseTiming();
        titles.loadTitles({});  // so the next load publishes again
        deliver();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadTitlesOfFiftyOpenBoards)->Unit(benchmark::kMillisecond);

void BM_LoadBoardsOfTwoThousand(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // New models for each pass, so each load starts from an empty sidebar. The store
        // underneath is the same one throughout, so this does not time a freshly opened database.
        // Making and destroying the models is untimed.
        auto models = std::make_unique<Models>();
        state.ResumeTiming();
        models->sidebar.loadBoards();
        deliver();
        if (models->sidebar.boards().size() != kLibraryBoards) state.SkipWithError("boards missing");
        state.PauseTiming();
        models.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadBoardsOfTwoThousand)->Unit(benchmark::kMillisecond);

// The list of 2,000 loaded boards made, shown and painted once: only the rows in view are built.
void BM_BoardListFirstPaint(benchmark::State& state) {
    Models models;
    models.sidebar.loadBoards();
    deliver();
    DesignEnvironment design;
    QImage frame(216, 480, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The row model is declared before the view, so the view is destroyed first. Both are
        // destroyed at the end of each pass, within the measured time.
        BoardListModel rows(models.sidebar);
        BoardListView list(design, rows);
        list.resize(216, 480);
        list.show();
        // Draws straight into the image at once, without waiting for a paint event.
        list.viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
}
BENCHMARK(BM_BoardListFirstPaint)->Unit(benchmark::kMillisecond);

void BM_BoardListScrollFrame(benchmark::State& state) {
    Models models;
    models.sidebar.loadBoards();
    deliver();
    DesignEnvironment design;
    BoardListModel rows(models.sidebar);
    BoardListView list(design, rows);
    list.resize(216, 480);
    list.show();
    // Lets the work that showing the list sets off settle first; otherwise it would fall into the
    // first timed frames.
    for (int i = 0; i < 50; ++i) QApplication::processEvents();
    // Sized from the viewport after it has settled, since the viewport can be smaller than the
    // list around it.
    QImage frame(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = list.verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + 120;
        // Goes back to the top once a step would pass the end, so each frame has somewhere to
        // scroll for as many passes as the run takes. With a maximum of 1000 the bar goes 0, 120,
        // 240 up to 960, and then to 0, because 1080 is too far. The jump back is timed like any
        // other frame.
        bar->setValue(next > bar->maximum() ? 0 : next);
        list.viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
}
BENCHMARK(BM_BoardListScrollFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

KELVRA_WIDGETS_BENCHMARK_MAIN()
