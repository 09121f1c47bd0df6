/*
 * Measures the frame as the gap between the window's outer and inner rectangles and takes it off
 * the screen's free area.
 */
#include "presentation/design/window_room.h"

#include <QScreen>
#include <QWidget>

namespace kelvra {

QMargins windowFrame(const QWidget& window) {
    // Before the window is shown there is no frame to measure, so fixed margins stand in.
    if (!window.isVisible()) return {8, 32, 8, 8};
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

QSize windowRoom(const QScreen& screen, const QWidget& window) {
    const QMargins frame = windowFrame(window);
    return screen.availableGeometry().size() -
           QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
}

}  // namespace kelvra
