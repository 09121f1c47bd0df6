#pragma once

namespace kelvra {

class CanvasOverlayCluster;
class CanvasScrollHost;
class CanvasViewportModel;
class EdgeLayerView;
class GraphViewModel;

// The parts of the canvas surface that follow the canvas models.
struct CanvasSurface {
    CanvasScrollHost* host = nullptr;
    EdgeLayerView* edges = nullptr;           // may be absent
    CanvasOverlayCluster* overlay = nullptr;  // may be absent
};

// Keeps the surface in step with the loaded board's layout (`graph`) and what the canvas shows of
// it (`viewport`) from now on (each connection ends with its widget or the model):
// - the host's document follows the layout bounds, every new visible rectangle goes to
//   the viewport's applyViewport(), the board's own view is shown again when the model asks
//   (pendingViewOrigin), every centring request is carried out and cleared (see centring_handshake.h), and a
//   click on the empty plane clears the selection;
// - the edges draw the laid-out nodes with the selected path;
// - the overlay shows the minimap while the board has nodes; the minimap shows the laid-out
//   nodes, the selection and the visible rectangle, and a press or drag writes an immediate
//   centring request.
void bindCanvasSurface(GraphViewModel& graph, CanvasViewportModel& viewport, const CanvasSurface& surface);

}  // namespace kelvra
