#pragma once

// The centring handshake between the canvas model and the scroll host. A feature that wants the
// view moved writes a target rectangle into the model's pending centring target (and sets its
// "centre immediately" flag for a jump); the host carries the request out on its next turn of the
// event loop and clears both. The minimap's requests are immediate. A jump is carried out at once
// when its flag is written after its target: a board's first view is then in place before the
// window paints again, so the board never shows a frame at the old place.
//
// Every request is carried out, also one equal to the last one carried out: re-centring on the
// same concept, or pressing the same minimap point after scrolling away, moves the view back.
//
// `Model` is the canvas viewport model: pendingCenterTarget() / setPendingCenterTarget(optional rect),
// centerImmediately() / setCenterImmediately(bool), and the signals pendingCenterTargetChanged() and
// centerImmediatelyChanged().

#include <QObject>
#include <QPointer>
#include <optional>

#include "domain/layout/canvas_geometry.h"
#include "presentation/views/canvas/canvas_scroll_host.h"

namespace kelvra {

// Carries out the model's pending request, if any: takes and clears the immediate flag, centres
// (without animation when the flag was set), then clears the target. Whether there was one.
template <class Model>
bool carryOutPendingCentring(Model& model, CanvasScrollHost& host) {
    const std::optional<CanvasRect> target = model.pendingCenterTarget();
    if (!target) return false;
    const bool immediately = model.centerImmediately();
    model.setCenterImmediately(false);
    host.centreOn(*target, immediately ? CentringMotion::immediate : CentringMotion::animated);
    model.setPendingCenterTarget(std::nullopt);
    return true;
}

// Writes an immediate request, as the minimap does: the target first, then the flag.
template <class Model>
void requestImmediateCentring(Model& model, const CanvasRect& target) {
    model.setPendingCenterTarget(target);
    model.setCenterImmediately(true);
}

// Lets `host` carry out every request written into `model` from now on (and one already
// pending). A request is taken on the next turn of the event loop, so that a writer's two writes
// (target, then flag) are both seen; the flag's write, the second, carries a jump out at once.
// Ends with either object.
template <class Model>
void followCentringRequests(Model& model, CanvasScrollHost& host) {
    QPointer<Model> watched(&model);
    const auto carryOut = [watched, &host] {
        if (watched) carryOutPendingCentring(*watched, host);
    };
    QObject::connect(&model, &Model::pendingCenterTargetChanged, &host, carryOut, Qt::QueuedConnection);
    QObject::connect(&model, &Model::centerImmediatelyChanged, &host, [watched, &host] {
        if (watched && watched->centerImmediately() && watched->pendingCenterTarget())
            carryOutPendingCentring(*watched, host);
    });
    QMetaObject::invokeMethod(&host, carryOut, Qt::QueuedConnection);
}

}  // namespace kelvra
