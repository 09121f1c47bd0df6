/*
 * Connects the two canvas models to the widgets that show them. Most state is pushed once by a
 * direct call and again on its change signal, so the widgets start out right whatever was emitted
 * before binding. Layout data flows from the graph to the host, edges and minimap. The visible
 * rectangle flows from the host into the viewport model and on to the minimap, while background
 * clicks and minimap presses are written back into the viewport model.
 */
#include "presentation/views/canvas/canvas_surface_binding.h"

#include <QPointer>

#include "domain/layout/placed_node.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/views/canvas/canvas_scroll_host.h"
#include "presentation/views/canvas/centring_handshake.h"
#include "presentation/views/canvas/edge_layer_view.h"
#include "presentation/views/canvas/minimap_view.h"

namespace kelvra {

namespace {

// Combines the layout nodes with their positions, so the result goes stale when either changes.
// That is why the edges and the minimap each listen to both signals.
PlacedNodes placedNodes(const GraphViewModel& model) {
    return placeNodes(model.layoutNodes(), [&model](const Uuid& id) { return model.position(id); });
}

}  // namespace

void bindCanvasSurface(GraphViewModel& graph, CanvasViewportModel& viewport, const CanvasSurface& surface) {
    // The host is used without a null check, unlike the edges and the overlay, so the caller must
    // supply one.
    CanvasScrollHost* host = surface.host;
    const auto bounds = [&graph, host] { host->setLayoutBounds(graph.layoutBounds()); };
    bounds();
    QObject::connect(&graph, &GraphViewModel::layoutBoundsChanged, host, bounds);
    QObject::connect(host, &CanvasScrollHost::visibleRectChanged, &viewport,
                     [&viewport](const CanvasRect& rect) { viewport.applyViewport(rect); });
    // The signal reports only later changes, so the first rectangle is passed by hand, after the
    // bounds have been set.
    viewport.applyViewport(host->visibleRect());
    // The board's own view first, then any centring asked for after it. A board's view is asked
    // for once its layout and bounds are in place, and is taken at once: a paint in between would
    // show the new board at the old place.
    QPointer<CanvasViewportModel> watched(&viewport);
    // The host is the context object, so the call ends with it; the viewport model needs its own
    // guard, as a queued call may outlive it. Clearing the origin may trigger this again, and the
    // first check then returns.
    const auto restore = [watched, host] {
        if (!watched || !watched->pendingViewOrigin()) return;
        host->scrollToOrigin(*watched->pendingViewOrigin());
        watched->setPendingViewOrigin(std::nullopt);
    };
    QObject::connect(&viewport, &CanvasViewportModel::pendingViewOriginChanged, host, restore);
    // An origin written before binding sends no further signal, so it is looked for once on the
    // next turn. This is queued ahead of the similar call in followCentringRequests(), and calls
    // queued to one object run in order: the saved view comes first, the centring second.
    QMetaObject::invokeMethod(host, restore, Qt::QueuedConnection);
    followCentringRequests(viewport, *host);
    QObject::connect(host, &CanvasScrollHost::backgroundClicked, &viewport,
                     [&viewport] { viewport.setSelectedNodeId(std::nullopt); });

    if (EdgeLayerView* edges = surface.edges) {
        const auto nodes = [&graph, edges] { edges->setNodes(placedNodes(graph)); };
        const auto selection = [&viewport, edges] { edges->setSelectedNodeId(viewport.selectedNodeId()); };
        nodes();
        selection();
        QObject::connect(&graph, &GraphViewModel::positionsChanged, edges, nodes);
        QObject::connect(&graph, &GraphViewModel::layoutNodesChanged, edges, nodes);
        QObject::connect(&viewport, &CanvasViewportModel::selectedNodeIdChanged, edges, selection);
    }

    if (CanvasOverlayCluster* overlay = surface.overlay) {
        MiniMapView* map = overlay->miniMap();
        // Looks at all the board's nodes, not just the laid-out ones, hence a signal of its own.
        const auto hasNodes = [&graph, overlay] { overlay->setHasNodes(!graph.allNodes().empty()); };
        const auto nodes = [&graph, map] { map->setNodes(placedNodes(graph)); };
        const auto mapBounds = [&graph, map] { map->setLayoutBounds(graph.layoutBounds()); };
        const auto selection = [&viewport, map] { map->setSelectedNodeId(viewport.selectedNodeId()); };
        const auto visible = [&viewport, map] { map->setVisibleCanvasRect(viewport.visibleCanvasRect()); };
        hasNodes();
        nodes();
        mapBounds();
        selection();
        visible();
        QObject::connect(&graph, &GraphViewModel::allNodesChanged, overlay, hasNodes);
        QObject::connect(&graph, &GraphViewModel::positionsChanged, map, nodes);
        QObject::connect(&graph, &GraphViewModel::layoutNodesChanged, map, nodes);
        QObject::connect(&graph, &GraphViewModel::layoutBoundsChanged, map, mapBounds);
        QObject::connect(&viewport, &CanvasViewportModel::selectedNodeIdChanged, map, selection);
        QObject::connect(&viewport, &CanvasViewportModel::visibleCanvasRectChanged, map, visible);
        // The request takes the same way through the viewport model as any other;
        // followCentringRequests() above passes it to the host.
        QObject::connect(
            map, &MiniMapView::centringRequested, &viewport,
            [&viewport](const CanvasRect& target) { requestImmediateCentring(viewport, target); });
    }
}

}  // namespace kelvra
