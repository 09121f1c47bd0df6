/*
 * Gives GraphRepository its SQLite form, holding only the shared controller, so boards and views
 * are read from the store on each call.
 */
#pragma once

#include <memory>

#include "data/persistence/persistence_controller.h"
#include "domain/repositories/graph_repository.h"

namespace kelvra {

// Boards in the store's "KnowledgeGraph" table and their saved views in "GraphViewportState".
class SqliteGraphRepository final : public GraphRepository {
public:
    explicit SqliteGraphRepository(std::shared_ptr<PersistenceController> controller);

    // Throws duplicateId when a board with this id is already stored.
    void createGraph(const KnowledgeGraphInfo& graph) override;
    std::optional<KnowledgeGraphInfo> fetchGraph(const Uuid& graphId) override;
    std::vector<KnowledgeGraphInfo> fetchAllGraphs() override;
    std::int64_t countGraphs() override;
    // Throws notFound for an unknown board, as updateBoardConfig does.
    void updateGraph(const KnowledgeGraphInfo& graph) override;
    void updateBoardConfig(const Uuid& graphId, const std::optional<BoardConfig>& config,
                           TimePoint updatedAt) override;
    // False means that no such board is stored and nothing was written; the same holds for
    // deleteGraph.
    bool updateGraphTitle(const Uuid& graphId, const std::string& title) override;
    bool deleteGraph(const Uuid& graphId) override;
    std::optional<ViewportState> fetchViewportState(const Uuid& graphId) override;
    // Does not check that the board exists.
    void saveViewportState(const ViewportState& state) override;

private:
    std::shared_ptr<PersistenceController> controller_;
};

}  // namespace kelvra
