#pragma once

// The board loaded on the canvas: its record, its saved view, its nodes, the nodes shown given the
// collapsed subtrees, and their layout through the shared LayoutEngine. Other features open a board
// with loadBoard(), refresh it after a change with reload(), and read the board and its nodes here.
// What part of the layout the canvas shows, and which card is selected, is CanvasViewportModel's.
//
// Lives on the GUI thread. Store reads and layouts run on the task pool: loadBoard(), reload(),
// relayout() and toggleCollapse() share one task slot, so a newer request supersedes an older one
// still under way, and a result is applied only while the board it was read for is still the
// active one. A request that supersedes another keeps what the older one would have done (a
// reload during a load still reads the board record and the saved view). The optional `done` of
// each request runs on the GUI thread once the request has been settled: its result (or the
// result of a request that superseded it) has been applied.
//
// A result is applied in three steps, so that models deriving from the layout are up to date
// before anyone hears of it: every field is written (layoutWritten), then the changed fields are
// announced, then layoutSettled.
//
// Store failures never surface: a board that cannot be read leaves `currentGraph` absent and the
// canvas empty; a saved view that cannot be read gives the default view; nodes that cannot be read
// give an empty canvas. Every setter notifies only when the value really changes.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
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
class LayoutEngine;

class GraphViewModel : public QObject {
    Q_OBJECT

public:
    // The most nodes loaded for one board: the shallowest rows, oldest first within a row.
    static constexpr std::int64_t kNodeLimit = 2000;
    // The detail panel width of a board without a saved view.
    static constexpr double kDefaultDetailPanelWidth = 280;

    using Done = std::function<void()>;

    struct Dependencies {
        std::shared_ptr<const BoardLibraryUseCase> boards;  // the board and its concepts
        std::shared_ptr<LayoutEngine> layoutEngine;         // shared with whoever else lays out
        QThreadPool* pool = nullptr;                        // none: the global pool
    };

    // What a request of the layout slot covers: lay out again, read the nodes again, or load.
    enum class Work { relayout, reload, load };
    // One applied result, as the hooks below hand it on.
    struct LayoutStep {
        Work work = Work::relayout;
        bool cleared = false;                      // no board, or a board without root
        std::shared_ptr<const TreeLayout> before;  // the layout it replaced
    };

    explicit GraphViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~GraphViewModel() override;

    // Every node loaded for the board, in the store's order (depth, then creation time).
    const std::vector<NodeInfo>& allNodes() const { return *allNodes_; }
    // How many nodes of the board lie beyond the kNodeLimit loaded (counted when a load or reload
    // fills the limit; 0 otherwise).
    std::int64_t nodesBeyondLimit() const { return nodesBeyondLimit_; }
    // The nodes not hidden under a collapsed node, in tree pre-order (root first). These and the
    // canvas's visible nodes are the records of allNodes(), not copies.
    const NodeSequence& layoutNodes() const { return layoutNodes_; }
    // The card centre of every node of layoutNodes(); an immutable snapshot.
    const TreeLayout& positions() const { return *layout_; }
    std::optional<CanvasPoint> position(const Uuid& id) const { return layout_->position(id); }
    // The union of all card rectangles.
    const CanvasRect& layoutBounds() const { return layoutBounds_; }
    // The saved view of the loaded board (the default view when none is stored).
    const std::optional<ViewportState>& viewportState() const { return viewportState_; }
    const std::set<Uuid>& collapsedNodeIds() const { return collapsedNodeIds_; }
    const std::optional<Uuid>& activeBoardId() const { return activeBoardId_; }
    const std::optional<KnowledgeGraphInfo>& currentGraph() const { return currentGraph_; }
    // The card centre of layoutNodes()[i], NaN for a node without a position: what culling scans.
    const std::vector<CanvasPoint>& layoutCentres() const { return layoutCentres_; }

    // Makes `boardId` the loaded board (at once) and reads its record, its saved view and its
    // nodes, then lays them out. Selection and collapse marks stay as they are.
    void loadBoard(const Uuid& boardId, Done done = {});
    // No board is loaded any more (the last tab closed, or the board was deleted): the record and
    // the nodes are cleared at once, and work under way for the board is dropped.
    void unloadBoard();
    // Reads and lays out `boardId` on the pool ahead of its load, changing nothing: the next
    // loadBoard() of that board (with the same collapse marks) takes this read instead of reading
    // again, applied with its `done` run at once when the read is done, else as soon as it is.
    // Any other request drops it, as does a newer prepareBoard(). For the start, where the board a
    // window will show is read while the window is made and nothing writes it before its load.
    void prepareBoard(const Uuid& boardId);
    // Runs `done` on the GUI thread once no read made ahead is under way: at once when none is,
    // else when it is done or dropped.
    void whenPreparedRead(Done done);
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

signals:
    // Each emitted only when the new value differs from the old one.
    void allNodesChanged();
    void nodesBeyondLimitChanged();
    void layoutNodesChanged();
    void positionsChanged();
    void layoutBoundsChanged();
    void viewportStateChanged();
    void collapsedNodeIdsChanged();
    void activeBoardIdChanged();
    void currentGraphChanged();
    // One node's record changed in place (updateNode): its card, and its children's shown titles.
    void nodeUpdated(const kelvra::Uuid& nodeId);

    // The steps of the layout, for the viewport model (connected directly, before any view):
    // loadBoard() is about to make another board (or the same one again) the loaded board;
    void loadStarting();
    // a result's fields are written and nothing of it is announced yet;
    void layoutWritten(const kelvra::GraphViewModel::LayoutStep& step);
    // the result's changes have been announced.
    void layoutSettled(const kelvra::GraphViewModel::LayoutStep& step);

private:
    struct Outcome;
    struct Request;
    struct Prepared;

    // Which announced fields a step changed; announced together once every field is written, so
    // that a reader never sees half a layout.
    struct Changes {
        bool graph = false;
        bool viewport = false;
        bool allNodes = false;
        bool beyondLimit = false;
        bool layoutNodes = false;
        bool positions = false;
        bool layoutBounds = false;
    };

    static Outcome readAndLayOut(const Request& request, std::stop_token stop);
    void startLayoutWork(Work requested, Done done);
    // Applies the prepared read a load claimed and settles the waiting callers.
    void applyPrepared();
    void dropPrepared();
    void apply(Outcome outcome);
    void settleWaiters();
    void assignLayout(Changes& changes, NodeSequence layoutNodes, std::shared_ptr<const TreeLayout> layout,
                      std::vector<CanvasPoint> centres);
    void assignCleared(Changes& changes);
    void announce(const Changes& changes);

    Dependencies deps_;

    std::shared_ptr<const std::vector<NodeInfo>> allNodes_;
    std::int64_t nodesBeyondLimit_ = 0;
    NodeSequence layoutNodes_;
    std::shared_ptr<const TreeLayout> layout_;
    std::vector<CanvasPoint> layoutCentres_;  // the centre of layoutNodes_[i], NaN when it has none
    CanvasRect layoutBounds_;
    std::optional<ViewportState> viewportState_;
    std::set<Uuid> collapsedNodeIds_;
    std::optional<Uuid> activeBoardId_;
    std::optional<KnowledgeGraphInfo> currentGraph_;

    // The layout slot's request under way (what it covers) and the callers waiting for it.
    std::optional<Work> pending_;
    std::vector<Done> waiters_;
    std::vector<Done> graphWaiters_;  // callers of refreshCurrentGraph() still waiting
    // Every read of the board record takes a new number; only the newest one is shown, so an older
    // load finishing late never hides a newer refresh.
    std::uint64_t graphReads_ = 0;
    TaskSlot layoutSlot_;
    TaskSlot graphSlot_;
    std::unique_ptr<Prepared> prepared_;
    TaskSlot prepareSlot_;
};

}  // namespace kelvra
