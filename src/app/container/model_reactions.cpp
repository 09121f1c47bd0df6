/*
 * Wires the concept's models to the canvas and the workspace with Qt connections, and runs the
 * steps that follow a new board. The connections have the graph or the viewport as their context
 * object, so Qt drops them when the sender or that context is destroyed. Where a board opens, the
 * workspace is told before the graph loads it.
 */
#include "app/container/model_reactions.h"

#include <QObject>

#include <optional>

#include "domain/repositories/usage_event_log.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/node_detail/concept_generation_model.h"
#include "presentation/viewmodels/node_detail/concept_media_model.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/viewmodels/workspace/workspace_tab_model.h"

namespace kelvra {

ModelReactions::ModelReactions(Models models) : models_(models) {
    // Plain pointers are taken so that the lambdas copy them and do not capture this: the
    // connections depend on the models, not on the ModelReactions object.
    ConceptGenerationModel* generation = &models_.generation;
    GraphViewModel* graph = &models_.graph;
    CanvasViewportModel* viewport = &models_.viewport;
    WorkspaceManager* workspace = &models_.workspace;
    ConceptEditsModel* edits = &models_.edits;
    // A generation changes the board and selects what it made; an edit does, and more.
    QObject::connect(generation, &ConceptGenerationModel::nodesChanged, graph, [graph] { graph->reload(); });
    QObject::connect(&models_.media, &ConceptMediaModel::nodesChanged, graph, [graph] { graph->reload(); });
    QObject::connect(generation, &ConceptGenerationModel::selectNodeRequested, viewport,
                     [viewport](std::optional<Uuid> id) { viewport->setSelectedNodeId(id); });
    QObject::connect(edits, &ConceptEditsModel::nodesChanged, graph, [graph] { graph->reload(); });
    QObject::connect(edits, &ConceptEditsModel::nodeUpdated, graph,
                     [graph](const NodeInfo& node) { graph->updateNode(node); });
    QObject::connect(edits, &ConceptEditsModel::selectNodeRequested, viewport,
                     [viewport](std::optional<Uuid> id) { viewport->setSelectedNodeId(id); });
    QObject::connect(edits, &ConceptEditsModel::openBoardRequested, graph, [graph, workspace](Uuid id) {
        workspace->open(id);
        graph->loadBoard(id);
    });
}

void ModelReactions::boardCreated(const Uuid& boardId) const {
    models_.analytics.log(AnalyticsEvent::graphCreated);
    models_.workspace.open(boardId);
    models_.graph.loadBoard(boardId);
    models_.sidebar.loadBoards();
    // Comes after open(), so that the ids passed here are read once the workspace has been told of
    // the new board.
    models_.tabs.loadTitles(models_.workspace.openBoardIds());
}

}  // namespace kelvra
