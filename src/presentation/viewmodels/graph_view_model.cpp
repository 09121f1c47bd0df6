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
    std::int64_t beyondLimit = 0;  // load and reload: the board's nodes past allNodes
    NodeSequence layoutNodes;      // records of allNodes
    std::shared_ptr<const TreeLayout> layout;
    std::vector<CanvasPoint> centres;
};

// What one read-and-layout request works from.
struct GraphViewModel::Request {
    Work work = Work::relayout;
    std::optional<Uuid> board;
    std::uint64_t graphRead = 0;
    std::set<Uuid> collapsed;
    std::shared_ptr<const std::vector<NodeInfo>> current;  // what a relayout lays out
    std::shared_ptr<const BoardLibraryUseCase> boards;
    std::shared_ptr<LayoutEngine> engine;
};

// A board read and laid out ahead of its load (prepareBoard): the read under way, then its result.
struct GraphViewModel::Prepared {
    Uuid board;
    std::set<Uuid> collapsed;  // the marks it was laid out with
    std::optional<Outcome> outcome;
    bool claimed = false;           // a load waits for it
    std::vector<Done> readWaiters;  // whenPreparedRead() callers, while the read is under way
};

GraphViewModel::GraphViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_(std::move(dependencies)),
      allNodes_(std::make_shared<const std::vector<NodeInfo>>()),
      layout_(std::make_shared<const TreeLayout>()),
      layoutSlot_(deps_.pool),
      graphSlot_(deps_.pool),
      prepareSlot_(deps_.pool) {}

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

void GraphViewModel::unloadBoard() {
    graphSlot_.cancel();
    layoutSlot_.cancel();
    pending_.reset();
    dropPrepared();
    ++graphReads_;  // a read of the record under way is never shown
    for (Done& waiting : graphWaiters_) waiters_.push_back(std::move(waiting));
    graphWaiters_.clear();
    if (activeBoardId_) {
        activeBoardId_.reset();
        emit activeBoardIdChanged();
    }
    const LayoutStep step{Work::load, true, layout_};
    Changes changes;
    changes.graph = assign(currentGraph_, std::optional<KnowledgeGraphInfo>());
    assignCleared(changes);
    emit layoutWritten(step);
    announce(changes);
    emit layoutSettled(step);
    // Those who waited for the board are settled on the next turn; a load asked for meanwhile
    // waits for its own result.
    QMetaObject::invokeMethod(
        this,
        [waiting = std::exchange(waiters_, {})]() mutable {
            for (Done& done : waiting) done();
        },
        Qt::QueuedConnection);
}

void GraphViewModel::reload(Done done) {
    startLayoutWork(Work::reload, std::move(done));
}

void GraphViewModel::updateNode(const NodeInfo& node) {
    // The store changed after a read made ahead of its load.
    if (prepared_ && !prepared_->claimed) dropPrepared();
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

GraphViewModel::Outcome GraphViewModel::readAndLayOut(const Request& r, std::stop_token stop) {
    Outcome o;
    o.work = r.work;
    o.boardId = r.board;
    o.allNodes = r.current;
    if (r.work != Work::relayout) {
        std::optional<KnowledgeGraphInfo> graph;
        try {
            graph = r.boards->board(*r.board);
        } catch (const std::exception&) {  // a board that cannot be read shows as no board
        }
        if (r.work == Work::load) {
            o.graphRead = r.graphRead;
            o.graph = graph;
            o.viewport = defaultViewport(*r.board);
            try {
                if (auto stored = r.boards->viewport(*r.board)) o.viewport = sanitized(*stored);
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
            read = r.boards->nodes(*graph->rootNodeId, kNodeLimit);
            // A board at the limit may hold more (an import or a restore can make it larger):
            // they are counted, not read.
            if (static_cast<std::int64_t>(read.size()) >= kNodeLimit)
                o.beyondLimit = std::max<std::int64_t>(r.boards->size(*graph->rootNodeId) - kNodeLimit, 0);
        } catch (const std::exception&) {  // unreadable nodes give an empty canvas
        }
        o.allNodes = std::make_shared<const std::vector<NodeInfo>>(std::move(read));
    }
    throwIfCancelled(stop);

    // The shown nodes: the tree from the first parentless node, in pre-order, without what lies
    // under a collapsed node.
    const std::vector<NodeInfo>& all = *o.allNodes;
    std::vector<LayoutInput> inputs;
    inputs.reserve(all.size());
    for (const NodeInfo& n : all) inputs.push_back(LayoutInput::of(n));
    const LayoutTree tree = LayoutTree::build(inputs);
    const auto order = tree.preorder([&](std::uint32_t i) { return r.collapsed.contains(all[i].id); });
    o.layoutNodes = NodeSequence(o.allNodes, order);

    // Every relayout computes afresh (a new sibling order has the same structure).
    r.engine->invalidate();
    o.layout = r.engine->layout(o.layoutNodes);
    o.centres.reserve(o.layoutNodes.size());
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (const NodeInfo& n : o.layoutNodes)
        o.centres.push_back(o.layout->position(n.id).value_or(CanvasPoint{nan, nan}));
    return o;
}

void GraphViewModel::prepareBoard(const Uuid& boardId) {
    dropPrepared();
    prepared_ = std::make_unique<Prepared>();
    prepared_->board = boardId;
    prepared_->collapsed = collapsedNodeIds_;
    Request request{Work::load, boardId, 0, collapsedNodeIds_, allNodes_, deps_.boards, deps_.layoutEngine};
    prepareSlot_.start(
        this, [request = std::move(request)](std::stop_token stop) { return readAndLayOut(request, stop); },
        [this](TaskResult<Outcome> result) {
            if (!prepared_) return;
            std::vector<Done> waiting = std::move(prepared_->readWaiters);
            prepared_->readWaiters.clear();
            if (!result.ok()) {
                // Read again the usual way, as if nothing had been prepared.
                const bool claimed = prepared_->claimed;
                prepared_.reset();
                if (claimed) startLayoutWork(Work::load, {});
            } else {
                prepared_->outcome = std::move(result).value();
                if (prepared_->claimed) applyPrepared();
            }
            for (Done& done : waiting) done();
        });
}

void GraphViewModel::whenPreparedRead(Done done) {
    if (prepared_ && !prepared_->outcome) {
        prepared_->readWaiters.push_back(std::move(done));
        return;
    }
    done();
}

void GraphViewModel::dropPrepared() {
    prepareSlot_.cancel();
    if (!prepared_) return;
    // Those waiting for the read hear on a later turn: no caller of this model runs inside another.
    if (!prepared_->readWaiters.empty()) {
        QMetaObject::invokeMethod(
            this,
            [waiting = std::move(prepared_->readWaiters)] {
                for (const Done& done : waiting) done();
            },
            Qt::QueuedConnection);
    }
    prepared_.reset();
}

void GraphViewModel::applyPrepared() {
    Outcome o = std::move(*prepared_->outcome);
    prepared_.reset();
    pending_.reset();
    o.graphRead = ++graphReads_;
    apply(std::move(o));
    settleWaiters();
}

void GraphViewModel::startLayoutWork(Work requested, Done done) {
    if (done) waiters_.push_back(std::move(done));
    // A request that supersedes another still under way does what that one would have done too.
    Work work = requested;
    if (pending_ && (layoutSlot_.isRunning() || (prepared_ && prepared_->claimed)))
        work = std::max(work, *pending_);

    // A load of the prepared board takes the prepared read: at once when it is done, else when it
    // is. Any other request drops it.
    if (prepared_ && requested == Work::load && work == Work::load && activeBoardId_ == prepared_->board &&
        prepared_->collapsed == collapsedNodeIds_) {
        layoutSlot_.cancel();
        pending_ = Work::load;
        prepared_->claimed = true;
        if (prepared_->outcome) applyPrepared();
        return;
    }
    dropPrepared();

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

    Request request{work,      activeBoardId_, graphRead,         collapsedNodeIds_,
                    allNodes_, deps_.boards,   deps_.layoutEngine};
    layoutSlot_.start(
        this, [request = std::move(request)](std::stop_token stop) { return readAndLayOut(request, stop); },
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
        if (o.work != Work::relayout) changes.beyondLimit = assign(nodesBeyondLimit_, o.beyondLimit);
        assignLayout(changes, std::move(o.layoutNodes), std::move(o.layout), std::move(o.centres));
    }
    emit layoutWritten(step);
    announce(changes);
    emit layoutSettled(step);
}

void GraphViewModel::assignCleared(Changes& changes) {
    changes.allNodes = assignNodes(allNodes_, std::make_shared<const std::vector<NodeInfo>>());
    changes.beyondLimit = assign(nodesBeyondLimit_, std::int64_t{0});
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
        [boards = deps_.boards, board](std::stop_token) -> std::optional<KnowledgeGraphInfo> {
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
    if (changes.beyondLimit) emit nodesBeyondLimitChanged();
    if (changes.layoutNodes) emit layoutNodesChanged();
    if (changes.positions) emit positionsChanged();
    if (changes.layoutBounds) emit layoutBoundsChanged();
}

}  // namespace kelvra
