/*
 * Reads and writes boards through two stores, one for board records and one for nodes. A board
 * record holds only the id of its root, so work on a root reads the board first and then follows
 * rootNodeId into the node store. A missing board or root ends in an empty result or false, not in
 * an exception. Store failures pass through to the caller except in rename, which absorbs them.
 * The methods that reach the node store use nodes_ without a null check, so they need an object
 * built with one.
 */
#include "domain/usecases/board_library_use_case.h"

#include <exception>
#include <utility>

namespace kelvra {

BoardLibraryUseCase::BoardLibraryUseCase(std::shared_ptr<GraphRepository> graphs,
                                         std::shared_ptr<NodeRepository> nodes)
    : graphs_(std::move(graphs)), nodes_(std::move(nodes)) {}

std::optional<KnowledgeGraphInfo> BoardLibraryUseCase::board(const Uuid& boardId) const {
    return graphs_->fetchGraph(boardId);
}

std::vector<KnowledgeGraphInfo> BoardLibraryUseCase::boards() const {
    return graphs_->fetchAllGraphs();
}

std::optional<NodeInfo> BoardLibraryUseCase::node(const Uuid& nodeId) const {
    return nodes_->fetch(nodeId);
}

// Empty in three cases: the board is not stored, it has no root id yet, or the id leads to no
// stored node. The first two end before the node store is asked.
std::optional<NodeInfo> BoardLibraryUseCase::root(const Uuid& boardId) const {
    const std::optional<KnowledgeGraphInfo> stored = graphs_->fetchGraph(boardId);
    if (!stored || !stored->rootNodeId) return std::nullopt;
    return nodes_->fetch(*stored->rootNodeId);
}

std::vector<NodeInfo> BoardLibraryUseCase::nodes(const Uuid& rootId, std::int64_t limit) const {
    return nodes_->fetchNodes(rootId, 0, limit);
}

std::int64_t BoardLibraryUseCase::size(const Uuid& rootId) const {
    return nodes_->countNodes(rootId);
}

std::optional<ViewportState> BoardLibraryUseCase::viewport(const Uuid& boardId) const {
    return graphs_->fetchViewportState(boardId);
}

void BoardLibraryUseCase::create(const KnowledgeGraphInfo& board) const {
    graphs_->createGraph(board);
}

bool BoardLibraryUseCase::rename(const Uuid& boardId, const std::string& title) const {
    // Declared outside the try because the root id read here is needed after the board's title is
    // written.
    std::optional<KnowledgeGraphInfo> stored;
    try {
        stored = graphs_->fetchGraph(boardId);
    } catch (const std::exception&) {
        return false;  // the board can't be read: nothing is stored
    }
    if (!stored) return false;
    try {
        graphs_->updateGraphTitle(boardId, title);
    } catch (const std::exception&) {
        // The root is still renamed; the caller shows what the store holds.
    }
    if (stored->rootNodeId) {
        try {
            // The change is handed over as a function that sets the title alone, so no earlier
            // copy of the root is written back over its other fields.
            nodes_->modify(*stored->rootNodeId, [&](NodeInfo& root) { root.title = title; });
        } catch (const std::exception&) {
            // A root that can't be read or written keeps its title.
        }
    }
    // True means that the board was found and both writes were tried, not that either succeeded.
    return true;
}

void BoardLibraryUseCase::updateConfig(const Uuid& boardId, const std::optional<BoardConfig>& config,
                                       TimePoint at) const {
    graphs_->updateBoardConfig(boardId, config, at);
}

void BoardLibraryUseCase::recordRoot(const Uuid& boardId, const Uuid& rootId) const {
    // updateGraph takes a whole record, so the stored one is read first and goes back with only
    // the root id changed.
    std::optional<KnowledgeGraphInfo> stored = graphs_->fetchGraph(boardId);
    if (!stored) return;
    stored->rootNodeId = rootId;  // the update time stays as it is
    graphs_->updateGraph(*stored);
}

bool BoardLibraryUseCase::removeEmpty(const Uuid& boardId) const {
    const std::optional<KnowledgeGraphInfo> stored = graphs_->fetchGraph(boardId);
    // A board with a root is refused here, since deleting its record is meant only for a board
    // without nodes to look after.
    if (!stored || stored->rootNodeId) return false;
    return graphs_->deleteGraph(boardId);
}

bool BoardLibraryUseCase::changeRoot(const Uuid& boardId,
                                     const std::function<void(NodeInfo&)>& change) const {
    std::optional<NodeInfo> stored = root(boardId);
    if (!stored) return false;
    // The change works on a local copy. If it throws, update is not reached and the stored root
    // stays as it was.
    change(*stored);
    nodes_->update(*stored);
    return true;
}

void BoardLibraryUseCase::saveViewport(const ViewportState& state) const {
    graphs_->saveViewportState(state);
}

}  // namespace kelvra
