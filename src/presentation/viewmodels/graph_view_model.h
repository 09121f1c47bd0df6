#pragma once

// The one model of the board on the canvas. It loads a board's nodes from the store, decides
// which are shown given the collapsed subtrees, lays them out through the shared LayoutEngine,
// keeps the culled set of cards near the visible area, and holds the canvas selection and the
// pending centring request. Every canvas view reads it; other features open a board with
// loadBoard(), refresh it after a change with reload(), and select nodes.
//
// Lives on the GUI thread. Store reads and layouts run on the task pool: loadBoard(), reload(),
// relayout() and toggleCollapse() share one task slot, so a newer request supersedes an older one
// still under way, and a result is applied only while the board it was read for is still the
// active one. A request that supersedes another keeps what the older one would have done (a
// reload during a load still reads the board record and the saved view). The optional `done` of
// each request runs on the GUI thread once the request has been settled: its result (or the
// result of a request that superseded it) has been applied.
//
// Each board keeps its own view: every visible rectangle the scroll host reports is the loaded
// board's view (its top-left corner), kept for the run and saved to the store a second after the
// view rests and when another board is loaded. Loading a board asks the host to show that view
// again (pendingViewOrigin); a board with no view yet, in this run or stored, shows its root and
// first row. The selected card is kept in sight: selecting a card that is not wholly on screen,
// and a relayout that moves the card the user sees past the edge, ask for the least scroll that
// shows it (a centring request on the visible rectangle moved that far).
//
// Store failures never surface: a board that cannot be read leaves `currentGraph` absent and the
// canvas empty; a saved view that cannot be read gives the default view; nodes that cannot be read
// give an empty canvas. Every setter notifies only when the value really changes.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "domain/entities/knowledge_graph_info.h"
#include "domain/entities/node_info.h"
#include "domain/layout/canvas_geometry.h"
#include "domain/layout/tree_layout.h"
#include "presentation/tasks/task_slot.h"
#include "presentation/viewmodels/node_sequence.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class BoardLibraryUseCase;
class GraphRepository;
class LayoutEngine;
class NodeRepository;

class GraphViewModel : public QObject {
    Q_OBJECT

public:
    // The most nodes loaded for one board: the shallowest rows, oldest first within a row.
    static constexpr std::int64_t kNodeLimit = 2000;
    // The detail panel width of a board without a saved view.
    static constexpr double kDefaultDetailPanelWidth = 280;

    using Done = std::function<void()>;

    struct Dependencies {
        std::shared_ptr<NodeRepository> nodes;
        std::shared_ptr<GraphRepository> graphs;
        std::shared_ptr<LayoutEngine> layoutEngine;  // shared with whoever else lays out
        // The user's memory budget in megabytes, asked at every cull (the live settings value).
        std::function<std::int64_t()> memoryBudgetMB;
        // The default budget of this machine; the render cap is 300 cards at it.
        std::int64_t defaultMemoryBudgetMB = 0;  // 0: AppSettings::defaultMemoryBudget()
        QThreadPool* pool = nullptr;             // none: the global pool
    };

    explicit GraphViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~GraphViewModel() override;

    // Every node loaded for the board, in the store's order (depth, then creation time).
    const std::vector<NodeInfo>& allNodes() const { return *allNodes_; }
    // The nodes not hidden under a collapsed node, in tree pre-order (root first). These and the
    // visible nodes are the records of allNodes(), not copies.
    const NodeSequence& layoutNodes() const { return layoutNodes_; }
    // The card centre of every node of layoutNodes(); an immutable snapshot.
    const TreeLayout& positions() const { return *layout_; }
    std::optional<CanvasPoint> position(const Uuid& id) const { return layout_->position(id); }
    // The nodes that get a card: those near the visible rectangle, at most renderCap() of them.
    const NodeSequence& visibleNodes() const { return visibleNodes_; }
    // The union of all card rectangles.
    const CanvasRect& layoutBounds() const { return layoutBounds_; }
    // The visible part of the canvas, as last reported.
    const CanvasRect& visibleCanvasRect() const { return visibleCanvasRect_; }
    // The rectangle of the last cull; not announced.
    const std::optional<CanvasRect>& lastCullRect() const { return lastCullRect_; }
    // The saved view of the loaded board (the default view when none is stored).
    const std::optional<ViewportState>& viewportState() const { return viewportState_; }
    const std::optional<Uuid>& selectedNodeId() const { return selectedNodeId_; }
    const std::set<Uuid>& collapsedNodeIds() const { return collapsedNodeIds_; }
    const std::optional<CanvasRect>& pendingCenterTarget() const { return pendingCenterTarget_; }
    bool centerImmediately() const { return centerImmediately_; }
    // The top-left corner the scroll host is to show at once: the loaded board's own view. The
    // host carries it out on its next turn and clears it.
    const std::optional<CanvasPoint>& pendingViewOrigin() const { return pendingViewOrigin_; }
    const std::optional<Uuid>& activeBoardId() const { return activeBoardId_; }
    const std::optional<KnowledgeGraphInfo>& currentGraph() const { return currentGraph_; }
    bool memoryPressureLowCap() const { return memoryPressureLowCap_; }

    // Written from outside: the selection (no check that the node exists), the centring handshake
    // with the scroll host, and the small render cap under memory pressure (switching it on culls
    // again at once).
    void setSelectedNodeId(std::optional<Uuid> id);
    void setPendingCenterTarget(std::optional<CanvasRect> target);
    void setCenterImmediately(bool immediately);
    void setPendingViewOrigin(std::optional<CanvasPoint> origin);
    void setMemoryPressureLowCap(bool on);

    // Makes `boardId` the loaded board (at once) and reads its record, its saved view and its
    // nodes, then lays them out. Selection and collapse marks stay as they are.
    void loadBoard(const Uuid& boardId, Done done = {});
    // Reads the loaded board's nodes again and lays them out; the board record is not re-read
    // for show. Without a loaded board, or when the board or its root is gone, the canvas is
    // cleared.
    void reload(Done done = {});
    // Reads only the loaded board's record again.
    void refreshCurrentGraph(Done done = {});
    // Lays out allNodes() again with the current collapse marks, then culls.
    void relayout(Done done = {});
    // Collapses the node's subtree when it is expanded, expands it when collapsed, then lays out.
    void toggleCollapse(const Uuid& nodeId, Done done = {});
    // Puts a node's new record in place of the loaded one without reading the board again or laying
    // it out: for an edit that leaves the board's shape as it is (a new title). Announced only by
    // nodeUpdated (the lists' own signals stay quiet: nothing moved). Nothing when the node is not
    // loaded or its record is unchanged.
    void updateNode(const NodeInfo& node);
    // How many nodes of allNodes() have this parent (hidden ones included).
    std::int64_t childCount(const Uuid& nodeId) const;

    // Stores the visible rectangle reported by the scroll host and culls again when it has left
    // the last cull rectangle shrunk by the hysteresis.
    void applyViewport(const CanvasRect& visibleRect);
    // Chooses visibleNodes() for the current visible rectangle: the cards meeting it grown by the
    // cull margin, in tree order, at most renderCap(); before any rectangle was reported (or for
    // one without area), the first renderCap() nodes of layoutNodes().
    void recomputeVisible();
    // The most cards shown at once for the current budget and memory pressure.
    std::int64_t renderCap() const;
    // Asks the scroll host to centre on a node and its direct children (the rectangle around
    // their cards grown by 40). Nothing happens for a node without a position.
    void requestCenter(const Uuid& nodeId);

signals:
    // Each emitted only when the new value differs from the old one.
    void allNodesChanged();
    void layoutNodesChanged();
    void positionsChanged();
    void visibleNodesChanged();
    void layoutBoundsChanged();
    void visibleCanvasRectChanged();
    void viewportStateChanged();
    void selectedNodeIdChanged();
    void collapsedNodeIdsChanged();
    void pendingCenterTargetChanged();
    void centerImmediatelyChanged();
    void pendingViewOriginChanged();
    void activeBoardIdChanged();
    void currentGraphChanged();
    void memoryPressureLowCapChanged();
    // One node's record changed in place (updateNode): its card, and its children's shown titles.
    void nodeUpdated(const kelvra::Uuid& nodeId);

private:
    enum class Work { relayout, reload, load };
    struct Outcome;

    // Which announced fields a step changed; announced together once every field is written, so
    // that a reader never sees half a layout.
    struct Changes {
        bool graph = false;
        bool viewport = false;
        bool allNodes = false;
        bool layoutNodes = false;
        bool positions = false;
        bool layoutBounds = false;
        bool visibleNodes = false;
    };

    void startLayoutWork(Work requested, Done done);
    void apply(Outcome outcome);
    void settleWaiters();
    // The culled nodes for the current rectangle; notes the rectangle used in lastCullRect_.
    NodeSequence cull();

    template <class T>
    static bool assign(T& field, T value) {
        if (value == field) return false;
        field = std::move(value);
        return true;
    }
    bool assignAllNodes(std::shared_ptr<const std::vector<NodeInfo>> nodes);
    void assignLayout(Changes& changes, NodeSequence layoutNodes, std::shared_ptr<const TreeLayout> layout,
                      std::vector<CanvasPoint> centres);
    void assignCleared(Changes& changes);
    void announce(const Changes& changes);
    void setVisibleCanvasRect(const CanvasRect& rect);
    void setActiveBoardId(std::optional<Uuid> id);
    // The loaded board's view: asked of the host after a load, noted from its reports, saved.
    void requestBoardView(const ViewportState& stored);
    void noteView(const CanvasRect& visibleRect);
    void saveView();
    // Asks for the least scroll that shows the selected card with the centring margin around it.
    void revealSelection();

    Dependencies deps_;
    std::shared_ptr<const BoardLibraryUseCase> boards_;  // over deps_.graphs and deps_.nodes

    std::shared_ptr<const std::vector<NodeInfo>> allNodes_;
    NodeSequence layoutNodes_;
    std::shared_ptr<const TreeLayout> layout_;
    std::vector<CanvasPoint> layoutCentres_;  // the centre of layoutNodes_[i], NaN when it has none
    NodeSequence visibleNodes_;
    CanvasRect layoutBounds_;
    CanvasRect visibleCanvasRect_;
    std::optional<ViewportState> viewportState_;
    std::optional<Uuid> selectedNodeId_;
    std::set<Uuid> collapsedNodeIds_;
    std::optional<CanvasRect> pendingCenterTarget_;
    bool centerImmediately_ = false;
    std::optional<CanvasPoint> pendingViewOrigin_;
    std::optional<CanvasRect> lastCullRect_;
    std::optional<Uuid> activeBoardId_;
    std::optional<KnowledgeGraphInfo> currentGraph_;
    bool memoryPressureLowCap_ = false;

    // The layout slot's request under way (what it covers) and the callers waiting for it.
    std::optional<Work> pending_;
    std::vector<Done> waiters_;
    std::vector<Done> graphWaiters_;  // callers of refreshCurrentGraph() still waiting
    // Every read of the board record takes a new number; only the newest one is shown, so an older
    // load finishing late never hides a newer refresh.
    std::uint64_t graphReads_ = 0;
    TaskSlot layoutSlot_;
    TaskSlot graphSlot_;

    // Each board's view in this run; the board whose view is not saved yet; whether the reports
    // are the loaded board's view (not between a load's start and the request of its view).
    std::unordered_map<Uuid, CanvasPoint> views_;
    std::optional<Uuid> unsavedView_;
    bool reportsAreTheView_ = false;
    QTimer viewSave_;
};

}  // namespace kelvra
