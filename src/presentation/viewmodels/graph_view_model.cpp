#include "presentation/viewmodels/graph_view_model.h"

#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "domain/layout/layout_engine.h"
#include "domain/layout/layout_tree.h"
#include "domain/usecases/board_library_use_case.h"
#include "shared/task.h"

namespace kelvra {

namespace {

ViewportState defaultViewport(const Uuid& boardId) {
    ViewportState v;
    v.graphId = boardId;
    v.detailPanelWidth = GraphViewModel::kDefaultDetailPanelWidth;
    return v;
}

// A stored view whose numbers are not finite (a damaged row) reads as the default for those
// numbers, so that nothing downstream scrolls to NaN; finite numbers, however large, stay.
ViewportState sanitized(ViewportState v) {
    if (!std::isfinite(v.offsetX)) v.offsetX = 0;
    if (!std::isfinite(v.offsetY)) v.offsetY = 0;
    if (!std::isfinite(v.detailPanelWidth)) v.detailPanelWidth = GraphViewModel::kDefaultDetailPanelWidth;
    return v;
}

template <class T>
bool assign(T& field, T value) {
    if (value == field) return false;
    field = std::move(value);
    return true;
}

bool assignNodes(std::shared_ptr<const std::vector<NodeInfo>>& field,
                 std::shared_ptr<const std::vector<NodeInfo>> nodes) {
    if (*nodes == *field) return false;
    field = std::move(nodes);
    return true;
}

}  // namespace

// What one request of the layout slot found, applied on the GUI thread.
struct GraphViewModel::Outcome {
    Work work = Work::relayout;
    std::optional<Uuid> boardId;  // the board it was asked for
    std::uint64_t graphRead = 0;  // load: the number of its board read
    std::optional<KnowledgeGraphInfo> graph;
    ViewportState viewport;
    bool cleared = false;  // no board, or a board without root
    std::shared_ptr<const std::vector<NodeInfo>> allNodes;
    NodeSequence layoutNodes;  // records of allNodes
    std::shared_ptr<const TreeLayout> layout;
    std::vector<CanvasPoint> centres;
};

GraphViewModel::GraphViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_(std::move(dependencies)),
      boards_(std::make_shared<const BoardLibraryUseCase>(deps_.graphs, deps_.nodes)),
      allNodes_(std::make_shared<const std::vector<NodeInfo>>()),
      layout_(std::make_shared<const TreeLayout>()),
      layoutSlot_(deps_.pool),
      graphSlot_(deps_.pool) {}

GraphViewModel::~GraphViewModel() = default;

// --- Loading -------------------------------------------------------------------------------------

void GraphViewModel::loadBoard(const Uuid& boardId, Done done) {
    emit loadStarting();
    if (boardId != activeBoardId_) {
        activeBoardId_ = boardId;
        emit activeBoardIdChanged();
    }
    // The load reads the board record itself; a refresh still under way would only be older, and
    // its callers are settled with the load.
    graphSlot_.cancel();
    for (Done& waiting : graphWaiters_) waiters_.push_back(std::move(waiting));
    graphWaiters_.clear();
    startLayoutWork(Work::load, std::move(done));
}

void GraphViewModel::reload(Done done) {
    startLayoutWork(Work::reload, std::move(done));
}

void GraphViewModel::updateNode(const NodeInfo& node) {
    const auto replace = [&](std::vector<NodeInfo>& nodes) {
        for (NodeInfo& n : nodes) {
            if (n.id != node.id) continue;
            if (n == node) return false;
            n = node;
            return true;
        }
        return false;
    };
    auto all = std::make_shared<std::vector<NodeInfo>>(*allNodes_);
    if (!replace(*all)) return;
    // The shown list refers to the records: the same places in the new list.
    layoutNodes_ = layoutNodes_.over(all);
    allNodes_ = std::move(all);
    emit nodeUpdated(node.id);
}

void GraphViewModel::relayout(Done done) {
    startLayoutWork(Work::relayout, std::move(done));
}

void GraphViewModel::toggleCollapse(const Uuid& nodeId, Done done) {
    if (!collapsedNodeIds_.erase(nodeId)) collapsedNodeIds_.insert(nodeId);
    emit collapsedNodeIdsChanged();
    startLayoutWork(Work::relayout, std::move(done));
}

void GraphViewModel::startLayoutWork(Work requested, Done done) {
    if (done) waiters_.push_back(std::move(done));
    // A request that supersedes another still under way does what that one would have done too.
    Work work = requested;
    if (pending_ && layoutSlot_.isRunning()) work = std::max(work, *pending_);

    if (work != Work::relayout && !activeBoardId_) {
        layoutSlot_.cancel();
        pending_.reset();
        const LayoutStep step{work, true, layout_};
        Changes changes;
        assignCleared(changes);
        emit layoutWritten(step);
        announce(changes);
        emit layoutSettled(step);
        QMetaObject::invokeMethod(
            this, [this] { settleWaiters(); }, Qt::QueuedConnection);
        return;
    }
    pending_ = work;
    const std::uint64_t graphRead = work == Work::load ? ++graphReads_ : 0;

    layoutSlot_.start(
        this,
        [work, board = activeBoardId_, graphRead, collapsed = collapsedNodeIds_, current = allNodes_,
         boards = boards_, engine = deps_.layoutEngine](std::stop_token stop) {
            Outcome o;
            o.work = work;
            o.boardId = board;
            o.allNodes = current;
            if (work != Work::relayout) {
                std::optional<KnowledgeGraphInfo> graph;
                try {
                    graph = boards->board(*board);
                } catch (const std::exception&) {  // a board that cannot be read shows as no board
                }
                if (work == Work::load) {
                    o.graphRead = graphRead;
                    o.graph = graph;
                    o.viewport = defaultViewport(*board);
                    try {
                        if (auto stored = boards->viewport(*board)) o.viewport = sanitized(*stored);
                    } catch (const std::exception&) {  // an unreadable saved view gives the default view
                    }
                }
                if (!graph || !graph->rootNodeId) {
                    o.cleared = true;
                    return o;
                }
                throwIfCancelled(stop);
                std::vector<NodeInfo> read;
                try {
                    read = boards->nodes(*graph->rootNodeId, kNodeLimit);
                } catch (const std::exception&) {  // unreadable nodes give an empty canvas
                }
                o.allNodes = std::make_shared<const std::vector<NodeInfo>>(std::move(read));
            }
            throwIfCancelled(stop);

            // The shown nodes: the tree from the first parentless node, in pre-order, without
            // what lies under a collapsed node.
            const std::vector<NodeInfo>& all = *o.allNodes;
            std::vector<LayoutInput> inputs;
            inputs.reserve(all.size());
            for (const NodeInfo& n : all) inputs.push_back(LayoutInput::of(n));
            const LayoutTree tree = LayoutTree::build(inputs);
            const auto order = tree.preorder([&](std::uint32_t i) { return collapsed.contains(all[i].id); });
            o.layoutNodes = NodeSequence(o.allNodes, order);

            // Every relayout computes afresh (a new sibling order has the same structure).
            engine->invalidate();
            o.layout = engine->layout(o.layoutNodes);
            o.centres.reserve(o.layoutNodes.size());
            constexpr double nan = std::numeric_limits<double>::quiet_NaN();
            for (const NodeInfo& n : o.layoutNodes)
                o.centres.push_back(o.layout->position(n.id).value_or(CanvasPoint{nan, nan}));
            return o;
        },
        [this](TaskResult<Outcome> result) {
            pending_.reset();
            // Store failures are absorbed in the work; anything else leaves the canvas as it was.
            if (result.ok()) apply(std::move(result).value());
            settleWaiters();
        });
}

void GraphViewModel::apply(Outcome o) {
    // A result read for another board than the active one is never shown.
    if (o.boardId != activeBoardId_) return;
    const LayoutStep step{o.work, o.cleared, layout_};
    Changes changes;
    if (o.work == Work::load) {
        if (o.graphRead == graphReads_) changes.graph = assign(currentGraph_, std::move(o.graph));
        changes.viewport = assign(viewportState_, std::optional<ViewportState>(std::move(o.viewport)));
    }
    if (o.cleared) {
        assignCleared(changes);
    } else {
        changes.allNodes = assignNodes(allNodes_, std::move(o.allNodes));
        assignLayout(changes, std::move(o.layoutNodes), std::move(o.layout), std::move(o.centres));
    }
    emit layoutWritten(step);
    announce(changes);
    emit layoutSettled(step);
}

void GraphViewModel::assignCleared(Changes& changes) {
    changes.allNodes = assignNodes(allNodes_, std::make_shared<const std::vector<NodeInfo>>());
    assignLayout(changes, {}, std::make_shared<const TreeLayout>(), {});
}

void GraphViewModel::settleWaiters() {
    std::vector<Done> waiting = std::move(waiters_);
    waiters_.clear();
    for (Done& done : waiting) done();
}

void GraphViewModel::refreshCurrentGraph(Done done) {
    if (!activeBoardId_) {
        if (done) QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
        return;
    }
    if (done) graphWaiters_.push_back(std::move(done));
    const Uuid board = *activeBoardId_;
    const std::uint64_t read = ++graphReads_;
    graphSlot_.start(
        this,
        [boards = boards_, board](std::stop_token) -> std::optional<KnowledgeGraphInfo> {
            try {
                return boards->board(board);
            } catch (const std::exception&) {  // a board that cannot be read shows as no board
                return std::nullopt;
            }
        },
        [this, board, read](TaskResult<std::optional<KnowledgeGraphInfo>> result) {
            if (result.ok() && activeBoardId_ == board && read == graphReads_) {
                Changes changes;
                changes.graph = assign(currentGraph_, std::move(result).value());
                announce(changes);
            }
            std::vector<Done> waiting = std::move(graphWaiters_);
            graphWaiters_.clear();
            for (Done& done : waiting) done();
        });
}

std::int64_t GraphViewModel::childCount(const Uuid& nodeId) const {
    return std::count_if(allNodes_->begin(), allNodes_->end(),
                         [&](const NodeInfo& n) { return n.parentId == nodeId; });
}

void GraphViewModel::assignLayout(Changes& changes, NodeSequence layoutNodes,
                                  std::shared_ptr<const TreeLayout> layout,
                                  std::vector<CanvasPoint> centres) {
    layoutCentres_ = std::move(centres);
    changes.layoutNodes = assign(layoutNodes_, std::move(layoutNodes));
    if (!layout->samePositions(*layout_)) {
        layout_ = std::move(layout);
        changes.positions = true;
    }
    if (!sameRect(layout_->bounds(), layoutBounds_)) {
        layoutBounds_ = layout_->bounds();
        changes.layoutBounds = true;
    }
}

void GraphViewModel::announce(const Changes& changes) {
    if (changes.graph) emit currentGraphChanged();
    if (changes.viewport) emit viewportStateChanged();
    if (changes.allNodes) emit allNodesChanged();
    if (changes.layoutNodes) emit layoutNodesChanged();
    if (changes.positions) emit positionsChanged();
    if (changes.layoutBounds) emit layoutBoundsChanged();
}

}  // namespace kelvra
