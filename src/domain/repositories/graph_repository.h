#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/knowledge_graph_info.h"
#include "shared/uuid.h"

namespace kelvra {

// The store of boards and of each board's saved canvas view. It never touches nodes: a caller
// deleting a whole board removes the board's nodes and what hangs on them first. Every
// operation is one unit of store work, may block, and throws RepositoryError.
class GraphRepository {
public:
    virtual ~GraphRepository() = default;

    // Inserts the board; duplicateId ("KnowledgeGraph") when its id is stored.
    virtual void createGraph(const KnowledgeGraphInfo& graph) = 0;
    // The board with that id, or nothing.
    virtual std::optional<KnowledgeGraphInfo> fetchGraph(const Uuid& graphId) = 0;
    // Every board, most recently updated first.
    virtual std::vector<KnowledgeGraphInfo> fetchAllGraphs() = 0;
    // The number of board rows.
    virtual std::int64_t countGraphs() = 0;
    // Rewrites the stored board with the value's id; notFound ("KnowledgeGraph") when none.
    virtual void updateGraph(const KnowledgeGraphInfo& graph) = 0;
    // Rewrites only the board's configuration (nothing stored for none) and its update time, in
    // one unit of work, so a title, root or other field changed meanwhile stays as it is;
    // notFound ("KnowledgeGraph") when no board has the id.
    virtual void updateBoardConfig(const Uuid& graphId, const std::optional<BoardConfig>& config,
                                   TimePoint updatedAt) = 0;
    // Rewrites only the board's title, so every other field written meanwhile (its
    // configuration, its root) stays as it is; whether a board has the id.
    virtual bool updateGraphTitle(const Uuid& graphId, const std::string& title) = 0;
    // Deletes the board and its saved view; whether the board was stored.
    virtual bool deleteGraph(const Uuid& graphId) = 0;
    // The saved view of a board, or nothing.
    virtual std::optional<ViewportState> fetchViewportState(const Uuid& graphId) = 0;
    // Keeps one saved view per board: inserted with a fresh row id when the board has none,
    // its three distances overwritten otherwise.
    virtual void saveViewportState(const ViewportState& state) = 0;
};

}  // namespace kelvra
