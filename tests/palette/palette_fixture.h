/*
 * Lets a test follow a palette change down to the database: the view model hands a configuration
 * to the writer, which stores it on the pool through the board use case and the recording wrapper,
 * and then reports back through a counter. A test changes something, calls settleWrites() and then
 * compares what the palette shows, what the wrapper recorded and what the store holds. Setup and
 * checks go to the store directly, so they leave no trace in the record.
 */
#pragma once

// A palette over the real SQLite graph repository of a private in-memory store, behind a wrapper
// that records every configuration write, can hold the next write until the test lets it go, and
// can make board reads fail. Writes and reads run on a pool of the fixture's own; the clock is
// manual; the global settings are a record the test changes.

#include <gtest/gtest.h>

#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "domain/entities/errors.h"
#include "domain/usecases/board_library_use_case.h"
#include "presentation/viewmodels/board_config_palette_view_model.h"
#include "presentation/viewmodels/board_config_writer.h"
#include "presentation/viewmodels/global_settings_feed.h"
#include "shared/task.h"
#include "support/task_waits.h"

namespace kelvra::test::palette {

// A fixed creation time for boards. The clock starts an hour later, so the time of a palette write
// can be told from it.
inline const TimePoint kT0 = fromReferenceSeconds(800000000.0);

// One configuration write as the store saw it.
struct Write {
    Uuid boardId;
    // Empty if the board was written with no configuration at all, which differs from an empty
    // configuration.
    std::optional<BoardConfig> config;
    TimePoint at;
};

// Pool threads write while the test thread looks on, so the mutex guards the hold flags, the
// counter and the list, and the two public members are atomic.
class RecordingGraphs final : public GraphRepository {
public:
    explicit RecordingGraphs(std::shared_ptr<GraphRepository> inner) : inner_(std::move(inner)) {}

    // The next configuration write waits until release().
    void holdNextWrite() {
        std::lock_guard lock(mutex_);
        // Good for one hold per instance: released_ is never cleared, so after release() a later
        // hold would pass straight through.
        holdNext_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            // The flag is set under the lock and tested by the waiting write, so a release that
            // comes first is not lost. It is harmless when no write is held, as in the destructor.
            released_ = true;
        }
        changed_.notify_all();
    }
    int heldWrites() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    std::vector<Write> writes() {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the test can walk through it while a pool thread adds to the list.
        return writes_;
    }
    std::atomic<bool> failReads{false};
    std::atomic<int> reads{0};

    void createGraph(const KnowledgeGraphInfo& g) override { inner_->createGraph(g); }
    std::optional<KnowledgeGraphInfo> fetchGraph(const Uuid& id) override {
        // Counted before the failure check, so failed reads count as well.
        ++reads;
        if (failReads) throw RepositoryError::persistenceError("board read failed");
        return inner_->fetchGraph(id);
    }
    std::vector<KnowledgeGraphInfo> fetchAllGraphs() override { return inner_->fetchAllGraphs(); }
    std::int64_t countGraphs() override { return inner_->countGraphs(); }
    void updateGraph(const KnowledgeGraphInfo& g) override { inner_->updateGraph(g); }
    void updateBoardConfig(const Uuid& id, const std::optional<BoardConfig>& config, TimePoint at) override {
        {
            std::unique_lock lock(mutex_);
            if (holdNext_) {
                // Cleared before the wait, so only one write is held and a second one would pass
                // it. That order is kept must therefore be the writer's doing.
                holdNext_ = false;
                ++held_;
                // The wait gives up the mutex, which lets heldWrites() answer while the write is
                // blocked.
                changed_.wait(lock, [&] { return released_; });
                --held_;
            }
        }
        // Runs without the lock. If the store throws, the line that records the write is not
        // reached, so the list holds successful writes only.
        inner_->updateBoardConfig(id, config, at);
        std::lock_guard lock(mutex_);
        writes_.push_back({id, config, at});
    }
    bool updateGraphTitle(const Uuid& id, const std::string& t) override {
        return inner_->updateGraphTitle(id, t);
    }
    bool deleteGraph(const Uuid& id) override { return inner_->deleteGraph(id); }
    std::optional<ViewportState> fetchViewportState(const Uuid& id) override {
        return inner_->fetchViewportState(id);
    }
    void saveViewportState(const ViewportState& s) override { inner_->saveViewportState(s); }

private:
    std::shared_ptr<GraphRepository> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holdNext_ = false;
    bool released_ = false;
    int held_ = 0;
    std::vector<Write> writes_;
};

class PaletteTest : public ::testing::Test {
protected:
    // With several threads a held write blocks just one of them, so the pool itself does not force
    // writes into order.
    PaletteTest() { pool.setMaxThreadCount(4); }
    ~PaletteTest() override {
        // A write still held would block its thread for good, and waitForDone() would never
        // return.
        graphs->release();
        pool.waitForDone();
    }

    // Stores a board with the given configuration.
    KnowledgeGraphInfo storeBoard(std::optional<BoardConfig> config = std::nullopt,
                                  std::string title = "Board") {
        KnowledgeGraphInfo g = KnowledgeGraphInfo::makeNew(Uuid::random(), std::move(title), kT0);
        g.boardConfig = std::move(config);
        // Goes past the recording wrapper, so a test starts with an empty list of writes.
        store->createGraph(g);
        return g;
    }
    std::unique_ptr<BoardConfigPaletteViewModel> open(const KnowledgeGraphInfo& g) {
        return std::make_unique<BoardConfigPaletteViewModel>(g, globals, writer);
    }
    // Waits until every write asked for has reached the store and its delivery ran.
    void settleWrites() {
        // The writer goes idle first, then the pool is drained. A held write must be released
        // before this call, or the wait runs into its five seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return writer.isIdle(); }, 5000));
        test::settle(pool);
    }
    // The board must exist: value() throws for one that was deleted.
    std::optional<BoardConfig> stored(const Uuid& id) { return store->fetchGraph(id).value().boardConfig; }
    std::vector<std::optional<BoardConfig>> writtenConfigs() {
        std::vector<std::optional<BoardConfig>> out;
        for (const Write& w : graphs->writes()) out.push_back(w.config);
        return out;
    }
    void changeGlobals(const std::function<void(AppSettings&)>& change) {
        change(settings);
        // The feed reads the settings through a closure, but palettes learn of a change only by
        // this call. A test that assigns to settings directly has to make it too.
        globals.notifyChanged();
    }

    // Later members hold pointers or references to earlier ones, the writer to the pool and the
    // clock for example, so this order also keeps destruction sound.
    TaskPool pool;
    std::shared_ptr<PersistenceController> controller = std::make_shared<PersistenceController>(true);
    std::shared_ptr<SqliteGraphRepository> store = std::make_shared<SqliteGraphRepository>(controller);
    std::shared_ptr<RecordingGraphs> graphs = std::make_shared<RecordingGraphs>(store);
    ManualTimeSource clock{kT0 + std::chrono::hours(1)};
    AppSettings settings = AppSettings::defaults();
    GlobalSettingsFeed globals{[this] { return settings; }};
    // Goes up once for each finished write, including one the store refused.
    int refreshes = 0;
    std::shared_ptr<const BoardLibraryUseCase> boards =
        std::make_shared<const BoardLibraryUseCase>(graphs, nullptr);
    BoardConfigWriter writer{BoardConfigWriter::Dependencies{
        .boards = boards,
        .afterWrite = [this] { ++refreshes; },
        .clock = &clock,
        .pool = &pool,
    }};
    BoardConfigPaletteServices services{
        .globals = &globals, .writer = &writer, .boards = boards, .pool = &pool};
};

}  // namespace kelvra::test::palette
