#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/board_config.h"
#include "domain/entities/knowledge_graph_info.h"
#include "domain/entities/node_info.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "shared/date_time.h"
#include "shared/uuid.h"

namespace kelvra {

// The boards of the library with their root concepts: what the library list, the open tabs, the
// canvas, the board palette, the lock and the composers read and write of a board. Each operation
// is one or two short store calls; store failures pass on as RepositoryError unless said
// otherwise. Holds no mutable state; safe on any thread.
class BoardLibraryUseCase {
public:
    // `nodes` may be null when only board records are read and written.
    BoardLibraryUseCase(std::shared_ptr<GraphRepository> graphs, std::shared_ptr<NodeRepository> nodes);

    // ---- reading
    std::optional<KnowledgeGraphInfo> board(const Uuid& boardId) const;
    std::vector<KnowledgeGraphInfo> boards() const;
    std::optional<NodeInfo> node(const Uuid& nodeId) const;
    // The board's root concept; none when the board or its root is not stored.
    std::optional<NodeInfo> root(const Uuid& boardId) const;
    // The first `limit` nodes of the tree under `rootId`, in the store's order.
    std::vector<NodeInfo> nodes(const Uuid& rootId, std::int64_t limit) const;
    // How many nodes the tree under `rootId` holds, the root included (counted, not read).
    std::int64_t size(const Uuid& rootId) const;
    // The saved view of the board; none when none is saved.
    std::optional<ViewportState> viewport(const Uuid& boardId) const;

    // ---- writing
    void create(const KnowledgeGraphInfo& board) const;
    // Gives the board and its root concept the title. Only the titles are written, so a
    // configuration or media field written since the board was read stays. False when the board
    // cannot be read or is not stored (nothing written); a failing title write of the board or of
    // the root leaves that one as it was and the other is still written (true).
    bool rename(const Uuid& boardId, const std::string& title) const;
    // Writes only the board's configuration (none: nothing stored) and its update time.
    void updateConfig(const Uuid& boardId, const std::optional<BoardConfig>& config, TimePoint at) const;
    // Records the concept as the board's root; the board's update time stays. Nothing when the
    // board is not stored.
    void recordRoot(const Uuid& boardId, const Uuid& rootId) const;
    // Removes a board that never got a root concept (a start that made nothing); false, with
    // nothing removed, when the board is not stored or has a root.
    bool removeEmpty(const Uuid& boardId) const;
    // Applies `change` to the board's root and writes the root back; false when the board or its
    // root is not stored (nothing written).
    bool changeRoot(const Uuid& boardId, const std::function<void(NodeInfo&)>& change) const;
    void saveViewport(const ViewportState& state) const;

private:
    std::shared_ptr<GraphRepository> graphs_;
    std::shared_ptr<NodeRepository> nodes_;
};

}  // namespace kelvra
