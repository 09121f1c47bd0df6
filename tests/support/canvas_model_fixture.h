#pragma once

// A GraphViewModel and its CanvasViewportModel over the real SQLite repositories of a private in-memory
// store, behind thin wrappers that can make a read fail, hold it until the test lets it go, or hand back a
// node list of the test's own. The models' work runs on a pool of the fixture's own.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "domain/entities/errors.h"
#include "domain/layout/layout_engine.h"
#include "domain/usecases/board_library_use_case.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "support/canvas_print.h"
#include "support/node_repository_double.h"
#include "support/task_waits.h"

namespace kelvra::test::canvas {

inline const TimePoint kT0 = fromReferenceSeconds(800000000.0);

// Holds the reads that pass it while closed; tells how many are held.
class Gate {
public:
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --held_;
    }
    int held() {
        std::lock_guard lock(mutex_);
        return held_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int held_ = 0;
};

// Which reads fail, and which wait at the gate; set from the test before the read starts.
struct ReadControl {
    std::atomic<bool> failGraph{false};
    std::atomic<bool> failViewport{false};
    std::atomic<bool> failNodes{false};
    std::atomic<bool> holdNodes{false};
    Gate gate;
    std::atomic<int> graphReads{0};
    std::atomic<int> nodeReads{0};
    // When set, fetchNodes hands this back instead of reading the store.
    std::function<std::vector<NodeInfo>()> nodesOverride;
};

class ControlledGraphs final : public GraphRepository {
public:
    ControlledGraphs(std::shared_ptr<GraphRepository> inner, std::shared_ptr<ReadControl> control)
        : inner_(std::move(inner)), control_(std::move(control)) {}
    void createGraph(const KnowledgeGraphInfo& g) override { inner_->createGraph(g); }
    std::optional<KnowledgeGraphInfo> fetchGraph(const Uuid& id) override {
        ++control_->graphReads;
        if (control_->failGraph) throw RepositoryError::persistenceError("board read failed");
        return inner_->fetchGraph(id);
    }
    std::vector<KnowledgeGraphInfo> fetchAllGraphs() override { return inner_->fetchAllGraphs(); }
    std::int64_t countGraphs() override { return inner_->countGraphs(); }
    void updateGraph(const KnowledgeGraphInfo& g) override { inner_->updateGraph(g); }
    void updateBoardConfig(const Uuid& id, const std::optional<BoardConfig>& c, TimePoint t) override {
        inner_->updateBoardConfig(id, c, t);
    }
    bool updateGraphTitle(const Uuid& id, const std::string& t) override {
        return inner_->updateGraphTitle(id, t);
    }
    bool deleteGraph(const Uuid& id) override { return inner_->deleteGraph(id); }
    std::optional<ViewportState> fetchViewportState(const Uuid& id) override {
        if (control_->failViewport) throw RepositoryError::persistenceError("view read failed");
        return inner_->fetchViewportState(id);
    }
    void saveViewportState(const ViewportState& s) override { inner_->saveViewportState(s); }

private:
    std::shared_ptr<GraphRepository> inner_;
    std::shared_ptr<ReadControl> control_;
};

// The node store as `control` says: each subtree read held at its gate, failed, or answered
// with nodesOverride.
inline std::shared_ptr<NodeRepositoryDouble> controlledNodes(std::shared_ptr<NodeRepository> inner,
                                                             std::shared_ptr<ReadControl> control) {
    auto nodes = std::make_shared<NodeRepositoryDouble>(std::move(inner));
    nodes->onCall([control](const NodeRepositoryDouble::Call& call) {
        if (call.operation != "fetchNodes") return;
        ++control->nodeReads;
        if (control->holdNodes) control->gate.pass();
        if (control->failNodes) throw RepositoryError::persistenceError("node read failed");
    });
    nodes->editFetched([control](std::vector<NodeInfo>& read) {
        if (control->nodesOverride) read = control->nodesOverride();
    });
    return nodes;
}

// A stored board whose nodes are named by the test.
struct Board {
    KnowledgeGraphInfo graph;
    std::vector<NodeInfo> nodes;  // in the order they were made (creation time ascending)
    std::map<std::string, Uuid> ids;

    const Uuid& operator[](const std::string& name) const { return ids.at(name); }
    const Uuid& root() const { return *graph.rootNodeId; }
};

// One node of a board to make: its name, its parent's name (none for the root) and its depth.
struct NodeRow {
    std::string name;
    std::string parent;
    std::int64_t depth = 0;
};

class CanvasModelTest : public ::testing::Test {
protected:
    ~CanvasModelTest() override {
        control->holdNodes = false;
        control->gate.open();
        pool.waitForDone();
    }

    // Stores a board of the given nodes (the first is the root), made one second apart.
    Board storeBoard(const std::vector<NodeRow>& rows, const std::string& title = "Board") {
        Board b;
        TimePoint t = kT0;
        for (const NodeRow& s : rows) {
            std::optional<Uuid> parent;
            if (!s.parent.empty()) parent = b.ids.at(s.parent);
            NodeInfo n = NodeInfo::makeNew(s.name, parent, s.depth, t);
            t += std::chrono::seconds(1);
            b.ids[s.name] = n.id;
            b.nodes.push_back(n);
        }
        b.graph = KnowledgeGraphInfo::makeNew(b.nodes.front().id, title, kT0);
        storeGraphs->createGraph(b.graph);
        storeNodes->bulkCreateNodes(b.nodes);
        return b;
    }

    // Runs `request` with a done callback and waits until the callback ran.
    template <class Request>
    void await(Request request) {
        bool finished = false;
        request([&] { finished = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 5000));
    }
    void loadAndWait(const Uuid& board) {
        await([&](GraphViewModel::Done done) { model.loadBoard(board, std::move(done)); });
    }
    void reloadAndWait() {
        await([&](GraphViewModel::Done done) { model.reload(std::move(done)); });
    }
    void toggleAndWait(const Uuid& node) {
        await([&](GraphViewModel::Done done) { model.toggleCollapse(node, std::move(done)); });
    }

    // The titles of a list of nodes (a vector or one of the model's sequences).
    template <class Nodes>
    std::vector<std::string> titles(const Nodes& nodes) const {
        std::vector<std::string> out;
        for (const NodeInfo& n : nodes) out.push_back(n.title);
        return out;
    }

    TaskPool pool;
    std::shared_ptr<PersistenceController> controller = std::make_shared<PersistenceController>(true);
    std::shared_ptr<SqliteGraphRepository> storeGraphs = std::make_shared<SqliteGraphRepository>(controller);
    std::shared_ptr<SqliteNodeRepository> storeNodes = std::make_shared<SqliteNodeRepository>(controller);
    std::shared_ptr<ReadControl> control = std::make_shared<ReadControl>();
    std::shared_ptr<LayoutEngine> engine = std::make_shared<LayoutEngine>();
    std::atomic<std::int64_t> budgetMB{1024};
    GraphViewModel model{GraphViewModel::Dependencies{
        .boards = std::make_shared<const BoardLibraryUseCase>(
            std::make_shared<ControlledGraphs>(storeGraphs, control), controlledNodes(storeNodes, control)),
        .layoutEngine = engine,
        .pool = &pool,
    }};
    CanvasViewportModel viewport{
        model, CanvasViewportModel::Dependencies{
                   .boards = std::make_shared<const BoardLibraryUseCase>(storeGraphs, nullptr),
                   .memoryBudgetMB = [this] { return budgetMB.load(); },
                   .defaultMemoryBudgetMB = 1024,
                   .pool = &pool,
               }};
};

// Counts every change signal of the two models.
class ModelSignals {
public:
    ModelSignals(GraphViewModel& m, CanvasViewportModel& v)
        : allNodes(&m, &GraphViewModel::allNodesChanged),
          layoutNodes(&m, &GraphViewModel::layoutNodesChanged),
          positions(&m, &GraphViewModel::positionsChanged),
          visibleNodes(&v, &CanvasViewportModel::visibleNodesChanged),
          layoutBounds(&m, &GraphViewModel::layoutBoundsChanged),
          visibleRect(&v, &CanvasViewportModel::visibleCanvasRectChanged),
          viewport(&m, &GraphViewModel::viewportStateChanged),
          selection(&v, &CanvasViewportModel::selectedNodeIdChanged),
          collapsed(&m, &GraphViewModel::collapsedNodeIdsChanged),
          centreTarget(&v, &CanvasViewportModel::pendingCenterTargetChanged),
          immediately(&v, &CanvasViewportModel::centerImmediatelyChanged),
          board(&m, &GraphViewModel::activeBoardIdChanged),
          graph(&m, &GraphViewModel::currentGraphChanged),
          lowCap(&v, &CanvasViewportModel::memoryPressureLowCapChanged),
          updated(&m, &GraphViewModel::nodeUpdated) {}

    int total() const {
        int sum = 0;
        for (const QSignalSpy* s :
             {&allNodes, &layoutNodes, &positions, &visibleNodes, &layoutBounds, &visibleRect, &viewport,
              &selection, &collapsed, &centreTarget, &immediately, &board, &graph, &lowCap, &updated})
            sum += static_cast<int>(s->count());
        return sum;
    }

    QSignalSpy allNodes, layoutNodes, positions, visibleNodes, layoutBounds, visibleRect, viewport, selection,
        collapsed, centreTarget, immediately, board, graph, lowCap, updated;
};

}  // namespace kelvra::test::canvas
