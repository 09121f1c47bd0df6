#include "presentation/viewmodels/canvas_viewport_model.h"

#include <QThreadPool>
#include <algorithm>
#include <exception>
#include <numeric>
#include <utility>

#include "domain/entities/app_settings.h"
#include "domain/layout/scroll_geometry.h"
#include "domain/layout/viewport_culling.h"
#include "domain/usecases/board_library_use_case.h"

namespace kelvra {

namespace {

bool sameOptionalRect(const std::optional<CanvasRect>& a, const std::optional<CanvasRect>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || sameRect(*a, *b);
}

}  // namespace

CanvasViewportModel::CanvasViewportModel(GraphViewModel& graph, Dependencies dependencies, QObject* parent)
    : QObject(parent), graph_(graph), deps_(std::move(dependencies)) {
    if (deps_.defaultMemoryBudgetMB <= 0) deps_.defaultMemoryBudgetMB = AppSettings::defaultMemoryBudget();
    viewSave_.setSingleShot(true);
    viewSave_.setInterval(1000);
    connect(&viewSave_, &QTimer::timeout, this, [this] { saveView(); });
    // Direct connections made before any view's: the culled list is in step with the layout
    // before a view hears of a change.
    connect(&graph_, &GraphViewModel::loadStarting, this, &CanvasViewportModel::leaveBoard);
    connect(&graph_, &GraphViewModel::layoutWritten, this, &CanvasViewportModel::followLayout);
    connect(&graph_, &GraphViewModel::layoutSettled, this, &CanvasViewportModel::settleLayout);
    connect(&graph_, &GraphViewModel::nodeUpdated, this, [this] {
        // The culled list refers to the records: the same places in the layout's new list.
        visibleNodes_ = graph_.layoutNodes().at(visibleAt_);
    });
}

CanvasViewportModel::~CanvasViewportModel() {
    saveView();
}

// --- Following the layout ------------------------------------------------------------------------

void CanvasViewportModel::leaveBoard() {
    // The view of the board shown so far is saved now; reports from here until the new board's
    // view is asked for are not its view.
    saveView();
    reportsAreTheView_ = false;
}

void CanvasViewportModel::followLayout(const GraphViewModel::LayoutStep& step) {
    // Where the selected card lay on screen before this layout.
    const std::optional<CanvasPoint> before = step.work != GraphViewModel::Work::load && selectedNodeId_
                                                  ? step.before->position(*selectedNodeId_)
                                                  : std::nullopt;
    selectionWasInSight_ = before && cardRect(*before).intersects(visibleCanvasRect_);
    // A loaded board is culled where its view will be: the cards of the old place would be made
    // only to be replaced when the host takes the view. Until then the host's reports (the new
    // board's bounds move the old view) cull nothing.
    const bool load = step.work == GraphViewModel::Work::load && !step.cleared && graph_.activeBoardId();
    const std::optional<CanvasRect> planned = load ? plannedView() : std::nullopt;
    viewPlanned_ = planned.has_value();
    visibleChanged_ = cull(planned);
}

void CanvasViewportModel::settleLayout(const GraphViewModel::LayoutStep& step) {
    if (std::exchange(visibleChanged_, false)) emit visibleNodesChanged();
    const bool reveal = std::exchange(selectionWasInSight_, false);
    const bool planned = std::exchange(viewPlanned_, false);
    if (step.work == GraphViewModel::Work::load && graph_.activeBoardId()) {
        // The view may move as soon as it is asked for: from here on the reports are the board's.
        reportsAreTheView_ = true;
        if (!step.cleared) requestBoardView();
        // A view the host could not take as planned (a board smaller than its remembered view)
        // is culled where it is.
        if (planned && culling::needsRecull(lastCullRect_, visibleCanvasRect_)) recomputeVisible();
    } else if (reveal) {
        revealSelection();
    }
}

// --- Culling and centring ------------------------------------------------------------------------

std::int64_t CanvasViewportModel::renderCap() const {
    const std::int64_t budget = deps_.memoryBudgetMB ? deps_.memoryBudgetMB() : deps_.defaultMemoryBudgetMB;
    return culling::renderCap(budget, deps_.defaultMemoryBudgetMB, memoryPressureLowCap_);
}

bool CanvasViewportModel::cull(const std::optional<CanvasRect>& view) {
    const auto cap = static_cast<std::size_t>(renderCap());
    const NodeSequence& shown = graph_.layoutNodes();
    const CanvasRect& rect = view ? *view : visibleCanvasRect_;
    if (rect.isEmpty()) {
        // Nothing reported yet (or nothing to see): the top of the tree.
        lastCullRect_ = rect;
        visibleAt_.resize(std::min(cap, shown.size()));
        std::iota(visibleAt_.begin(), visibleAt_.end(), 0u);
    } else {
        const CanvasRect cullRect = culling::cullRectFor(rect);
        lastCullRect_ = cullRect;
        visibleAt_ = culling::cardsMeeting(graph_.layoutCentres(), cullRect, cap);
    }
    NodeSequence visible = shown.at(visibleAt_);
    if (visible == visibleNodes_) return false;
    visibleNodes_ = std::move(visible);
    return true;
}

void CanvasViewportModel::recomputeVisible() {
    if (cull()) emit visibleNodesChanged();
}

void CanvasViewportModel::applyViewport(const CanvasRect& visibleRect) {
    setVisibleCanvasRect(visibleRect);
    noteView(visibleRect);
    if (!viewPlanned_ && culling::needsRecull(lastCullRect_, visibleRect)) recomputeVisible();
}

std::optional<CanvasRect> CanvasViewportModel::centringTargetFor(const Uuid& nodeId) const {
    std::vector<CanvasPoint> centres;
    if (auto p = graph_.position(nodeId)) centres.push_back(*p);
    for (const NodeInfo& n : graph_.allNodes()) {
        if (n.parentId != nodeId) continue;
        if (auto p = graph_.position(n.id)) centres.push_back(*p);
    }
    return culling::centringTarget(centres);
}

void CanvasViewportModel::requestCenter(const Uuid& nodeId) {
    if (auto target = centringTargetFor(nodeId)) setPendingCenterTarget(target);
}

void CanvasViewportModel::revealSelection() {
    if (!selectedNodeId_ || visibleCanvasRect_.isEmpty()) return;
    const std::optional<CanvasPoint> centre = graph_.position(*selectedNodeId_);
    if (!centre) return;
    const CanvasRect wanted = cardRect(*centre).outset(culling::kCentringMargin, culling::kCentringMargin);
    if (auto origin = scrolling::revealOrigin(wanted, visibleCanvasRect_)) {
        setPendingCenterTarget(
            CanvasRect{origin->x, origin->y, visibleCanvasRect_.width, visibleCanvasRect_.height});
    }
}

// --- Each board's view ---------------------------------------------------------------------------

CanvasViewportModel::BoardView CanvasViewportModel::boardView() const {
    const Uuid board = *graph_.activeBoardId();
    if (auto seen = views_.find(board); seen != views_.end()) return {seen->second, std::nullopt};
    if (const auto& stored = graph_.viewportState(); stored && stored->id)
        return {CanvasPoint{stored->offsetX, stored->offsetY}, std::nullopt};
    // First opened: the root with its first row.
    const auto& graph = graph_.currentGraph();
    std::optional<Uuid> root = graph ? graph->rootNodeId : std::nullopt;
    if (!root || !graph_.position(*root)) {
        if (graph_.layoutNodes().empty()) return {};
        root = graph_.layoutNodes().front().id;
    }
    return {std::nullopt, centringTargetFor(*root)};
}

std::optional<CanvasRect> CanvasViewportModel::plannedView() const {
    if (visibleCanvasRect_.isEmpty()) return std::nullopt;
    const double width = visibleCanvasRect_.width;
    const double height = visibleCanvasRect_.height;
    const BoardView view = boardView();
    if (view.origin) return CanvasRect{view.origin->x, view.origin->y, width, height};
    if (view.centre)
        return CanvasRect{view.centre->midX() - width / 2, view.centre->midY() - height / 2, width, height};
    return std::nullopt;
}

void CanvasViewportModel::requestBoardView() {
    const BoardView view = boardView();
    if (view.origin) {
        views_[*graph_.activeBoardId()] = *view.origin;
        setPendingViewOrigin(*view.origin);
        return;
    }
    // First opened: the root with its first row, at once.
    if (!view.centre) return;
    setPendingCenterTarget(view.centre);
    setCenterImmediately(true);
}

void CanvasViewportModel::noteView(const CanvasRect& visibleRect) {
    const std::optional<Uuid>& board = graph_.activeBoardId();
    if (!reportsAreTheView_ || !board || visibleRect.isEmpty()) return;
    const CanvasPoint origin{visibleRect.x, visibleRect.y};
    auto [at, added] = views_.try_emplace(*board, origin);
    if (!added && at->second == origin) return;
    at->second = origin;
    unsavedView_ = board;
    viewSave_.start();
}

void CanvasViewportModel::saveView() {
    viewSave_.stop();
    if (!unsavedView_) return;
    const Uuid board = *unsavedView_;
    unsavedView_.reset();
    const auto seen = views_.find(board);
    if (seen == views_.end() || !deps_.boards) return;
    const std::optional<ViewportState>& loaded = graph_.viewportState();
    ViewportState state;
    if (loaded && loaded->graphId == board) {
        state = *loaded;
    } else {
        state.graphId = board;
        state.detailPanelWidth = GraphViewModel::kDefaultDetailPanelWidth;
    }
    state.offsetX = seen->second.x;
    state.offsetY = seen->second.y;
    QThreadPool* pool = deps_.pool ? deps_.pool : QThreadPool::globalInstance();
    pool->start([boards = deps_.boards, state] {
        try {
            boards->saveViewport(state);
        } catch (const std::exception&) {  // a view that cannot be saved is only not kept for the next run
        }
    });
}

// --- Setters: each announces only a real change ----------------------------------------------------

void CanvasViewportModel::setSelectedNodeId(std::optional<Uuid> id) {
    if (id == selectedNodeId_) return;
    selectedNodeId_ = id;
    emit selectedNodeIdChanged();
    revealSelection();
}

void CanvasViewportModel::setPendingViewOrigin(std::optional<CanvasPoint> origin) {
    if (origin == pendingViewOrigin_) return;
    pendingViewOrigin_ = origin;
    emit pendingViewOriginChanged();
}

void CanvasViewportModel::setPendingCenterTarget(std::optional<CanvasRect> target) {
    if (sameOptionalRect(target, pendingCenterTarget_)) return;
    pendingCenterTarget_ = target;
    emit pendingCenterTargetChanged();
}

void CanvasViewportModel::setCenterImmediately(bool immediately) {
    if (immediately == centerImmediately_) return;
    centerImmediately_ = immediately;
    emit centerImmediatelyChanged();
}

void CanvasViewportModel::setMemoryPressureLowCap(bool on) {
    if (on == memoryPressureLowCap_) return;
    memoryPressureLowCap_ = on;
    emit memoryPressureLowCapChanged();
    // The cap takes effect at once, not at the next scroll.
    recomputeVisible();
}

void CanvasViewportModel::setVisibleCanvasRect(const CanvasRect& rect) {
    if (sameRect(rect, visibleCanvasRect_)) return;
    visibleCanvasRect_ = rect;
    emit visibleCanvasRectChanged();
}

}  // namespace kelvra
