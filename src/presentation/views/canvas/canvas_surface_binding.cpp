#include "presentation/views/canvas/canvas_surface_binding.h"

#include <QPointer>

#include "domain/layout/placed_node.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/views/canvas/canvas_scroll_host.h"
#include "presentation/views/canvas/centring_handshake.h"
#include "presentation/views/canvas/edge_layer_view.h"
#include "presentation/views/canvas/minimap_view.h"

namespace kelvra {

namespace {

PlacedNodes placedNodes(const GraphViewModel& model) {
    return placeNodes(model.layoutNodes(), [&model](const Uuid& id) { return model.position(id); });
}

}  // namespace

void bindCanvasSurface(GraphViewModel& model, const CanvasSurface& surface) {
    CanvasScrollHost* host = surface.host;
    const auto bounds = [&model, host] { host->setLayoutBounds(model.layoutBounds()); };
    bounds();
    QObject::connect(&model, &GraphViewModel::layoutBoundsChanged, host, bounds);
    QObject::connect(host, &CanvasScrollHost::visibleRectChanged, &model,
                     [&model](const CanvasRect& rect) { model.applyViewport(rect); });
    model.applyViewport(host->visibleRect());
    // The board's own view first, then any centring asked for after it.
    QPointer<GraphViewModel> watched(&model);
    const auto restore = [watched, host] {
        if (!watched || !watched->pendingViewOrigin()) return;
        host->scrollToOrigin(*watched->pendingViewOrigin());
        watched->setPendingViewOrigin(std::nullopt);
    };
    QObject::connect(&model, &GraphViewModel::pendingViewOriginChanged, host, restore, Qt::QueuedConnection);
    QMetaObject::invokeMethod(host, restore, Qt::QueuedConnection);
    followCentringRequests(model, *host);
    QObject::connect(host, &CanvasScrollHost::backgroundClicked, &model,
                     [&model] { model.setSelectedNodeId(std::nullopt); });

    if (EdgeLayerView* edges = surface.edges) {
        const auto nodes = [&model, edges] { edges->setNodes(placedNodes(model)); };
        const auto selection = [&model, edges] { edges->setSelectedNodeId(model.selectedNodeId()); };
        nodes();
        selection();
        QObject::connect(&model, &GraphViewModel::positionsChanged, edges, nodes);
        QObject::connect(&model, &GraphViewModel::layoutNodesChanged, edges, nodes);
        QObject::connect(&model, &GraphViewModel::selectedNodeIdChanged, edges, selection);
    }

    if (CanvasOverlayCluster* overlay = surface.overlay) {
        MiniMapView* map = overlay->miniMap();
        const auto hasNodes = [&model, overlay] { overlay->setHasNodes(!model.allNodes().empty()); };
        const auto nodes = [&model, map] { map->setNodes(placedNodes(model)); };
        const auto mapBounds = [&model, map] { map->setLayoutBounds(model.layoutBounds()); };
        const auto selection = [&model, map] { map->setSelectedNodeId(model.selectedNodeId()); };
        const auto visible = [&model, map] { map->setVisibleCanvasRect(model.visibleCanvasRect()); };
        hasNodes();
        nodes();
        mapBounds();
        selection();
        visible();
        QObject::connect(&model, &GraphViewModel::allNodesChanged, overlay, hasNodes);
        QObject::connect(&model, &GraphViewModel::positionsChanged, map, nodes);
        QObject::connect(&model, &GraphViewModel::layoutNodesChanged, map, nodes);
        QObject::connect(&model, &GraphViewModel::layoutBoundsChanged, map, mapBounds);
        QObject::connect(&model, &GraphViewModel::selectedNodeIdChanged, map, selection);
        QObject::connect(&model, &GraphViewModel::visibleCanvasRectChanged, map, visible);
        QObject::connect(map, &MiniMapView::centringRequested, &model,
                         [&model](const CanvasRect& target) { requestImmediateCentring(model, target); });
    }
}

}  // namespace kelvra
