#pragma once
// How much of a screen a top-level window may take: the screen's free room (without panels and
// docks) less the frame the window manager puts around the window.

#include <QMargins>
#include <QSize>

class QScreen;
class QWidget;

namespace kelvra {

// The frame around `window`: measured once the window was shown; before that, room for a title
// bar and borders.
QMargins windowFrame(const QWidget& window);

// The largest size of `window` that, with its frame, fits in `screen`'s free room.
QSize windowRoom(const QScreen& screen, const QWidget& window);

}  // namespace kelvra
