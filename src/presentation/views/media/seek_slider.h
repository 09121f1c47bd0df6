#pragma once

class QSlider;

namespace kelvra {

// A click on the track of a player's position slider moves the handle to where it lands, and the
// press holds it there so that a drag goes on from it; without this, the track pages by a fixed
// step toward the click (over a short narration, all the way to its end).
void seekWhereClicked(QSlider& slider);

}  // namespace kelvra
