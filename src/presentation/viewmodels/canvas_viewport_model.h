#pragma once

// What the canvas shows of the loaded board's layout (GraphViewModel): the visible rectangle the
// scroll host reports, the culled set of cards near it, the selected card, the centring handshake
// with the scroll host, and each board's own view.
//
// The culled cards follow every layout before it is announced (the layout model's layoutWritten
// hook), and are announced after the layout's own changes, so that a reader never sees half a
// layout.
//
// Each board keeps its own view: every visible rectangle the scroll host reports is the loaded
// board's view (its top-left corner), kept for the run and saved to the store a second after the
// view rests and when another board is loaded. Loading a board asks the host to show that view
// again (pendingViewOrigin); a board with no view yet, in this run or stored, shows its root and
// first row. The selected card is kept in sight: selecting a card that is not wholly on screen,
// and a relayout that moves the card the user sees past the edge, ask for the least scroll that
// shows it (a centring request on the visible rectangle moved that far).
//
// Lives on the GUI thread. Every setter notifies only when the value really changes.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "domain/layout/canvas_geometry.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/node_sequence.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class BoardLibraryUseCase;

class CanvasViewportModel : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        std::shared_ptr<const BoardLibraryUseCase> boards;  // where each board's view is saved
        // The user's memory budget in megabytes, asked at every cull (the live settings value).
        std::function<std::int64_t()> memoryBudgetMB;
        // The default budget of this machine; the render cap is 300 cards at it.
        std::int64_t defaultMemoryBudgetMB = 0;  // 0: AppSettings::defaultMemoryBudget()
        QThreadPool* pool = nullptr;             // none: the global pool
    };

    // `graph` outlives this model.
    CanvasViewportModel(GraphViewModel& graph, Dependencies dependencies, QObject* parent = nullptr);
    ~CanvasViewportModel() override;

    // The nodes that get a card: those near the visible rectangle, at most renderCap() of them,
    // records of the layout model's allNodes().
    const NodeSequence& visibleNodes() const { return visibleNodes_; }
    // The visible part of the canvas, as last reported.
    const CanvasRect& visibleCanvasRect() const { return visibleCanvasRect_; }
    // The rectangle of the last cull; not announced.
    const std::optional<CanvasRect>& lastCullRect() const { return lastCullRect_; }
    const std::optional<Uuid>& selectedNodeId() const { return selectedNodeId_; }
    const std::optional<CanvasRect>& pendingCenterTarget() const { return pendingCenterTarget_; }
    bool centerImmediately() const { return centerImmediately_; }
    // The top-left corner the scroll host is to show at once: the loaded board's own view. The
    // host carries it out on its next turn and clears it.
    const std::optional<CanvasPoint>& pendingViewOrigin() const { return pendingViewOrigin_; }
    bool memoryPressureLowCap() const { return memoryPressureLowCap_; }

    // Written from outside: the selection (no check that the node exists), the centring handshake
    // with the scroll host, and the small render cap under memory pressure (switching it on culls
    // again at once).
    void setSelectedNodeId(std::optional<Uuid> id);
    void setPendingCenterTarget(std::optional<CanvasRect> target);
    void setCenterImmediately(bool immediately);
    void setPendingViewOrigin(std::optional<CanvasPoint> origin);
    void setMemoryPressureLowCap(bool on);

    // Stores the visible rectangle reported by the scroll host and culls again when it has left
    // the last cull rectangle shrunk by the hysteresis.
    void applyViewport(const CanvasRect& visibleRect);
    // Chooses visibleNodes() for the current visible rectangle: the cards meeting it grown by the
    // cull margin, in tree order, at most renderCap(); before any rectangle was reported (or for
    // one without area), the first renderCap() nodes of the layout.
    void recomputeVisible();
    // The most cards shown at once for the current budget and memory pressure.
    std::int64_t renderCap() const;
    // Asks the scroll host to centre on a node and its direct children (the rectangle around
    // their cards grown by 40). Nothing happens for a node without a position.
    void requestCenter(const Uuid& nodeId);

signals:
    // Each emitted only when the new value differs from the old one.
    void visibleNodesChanged();
    void visibleCanvasRectChanged();
    void selectedNodeIdChanged();
    void pendingCenterTargetChanged();
    void centerImmediatelyChanged();
    void pendingViewOriginChanged();
    void memoryPressureLowCapChanged();

private:
    // Culls for the current rectangle, or for `view` when given, into visibleNodes_ (noting the
    // rectangle in lastCullRect_); whether the list changed. Announces nothing.
    bool cull(const std::optional<CanvasRect>& view = std::nullopt);
    void setVisibleCanvasRect(const CanvasRect& rect);
    // The layout model's steps: a load starting, a layout written, a layout announced.
    void leaveBoard();
    void followLayout(const GraphViewModel::LayoutStep& step);
    void settleLayout(const GraphViewModel::LayoutStep& step);
    // The loaded board's view: asked of the host after a load, noted from its reports, saved.
    // Its remembered origin, or else the rectangle to centre its root on.
    struct BoardView {
        std::optional<CanvasPoint> origin;
        std::optional<CanvasRect> centre;
    };
    BoardView boardView() const;
    // The visible rectangle once the host has taken the loaded board's view, at the current size.
    std::optional<CanvasRect> plannedView() const;
    std::optional<CanvasRect> centringTargetFor(const Uuid& nodeId) const;
    void requestBoardView();
    void noteView(const CanvasRect& visibleRect);
    void saveView();
    // Asks for the least scroll that shows the selected card with the centring margin around it.
    void revealSelection();

    GraphViewModel& graph_;
    Dependencies deps_;

    NodeSequence visibleNodes_;
    std::vector<std::uint32_t> visibleAt_;  // the places of visibleNodes_ in the layout's list
    CanvasRect visibleCanvasRect_;
    std::optional<CanvasRect> lastCullRect_;
    std::optional<Uuid> selectedNodeId_;
    std::optional<CanvasRect> pendingCenterTarget_;
    bool centerImmediately_ = false;
    std::optional<CanvasPoint> pendingViewOrigin_;
    bool memoryPressureLowCap_ = false;

    // Between a layout written and its announcement: whether the culled list changed, and whether
    // the selected card was on screen before it (a load brings the board's own view instead).
    bool visibleChanged_ = false;
    bool selectionWasInSight_ = false;
    // Whether the cull was made for the loaded board's view, which the host has not taken yet.
    bool viewPlanned_ = false;

    // Each board's view in this run; the board whose view is not saved yet; whether the reports
    // are the loaded board's view (not between a load's start and the request of its view).
    std::unordered_map<Uuid, CanvasPoint> views_;
    std::optional<Uuid> unsavedView_;
    bool reportsAreTheView_ = false;
    QTimer viewSave_;
};

}  // namespace kelvra
