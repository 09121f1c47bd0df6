/*
 * Works out a subtitle bar's geometry from the picture's width and height alone.
 */
#include "data/subtitles/subtitle_look.h"

#include <algorithm>

namespace kelvra {

SubtitleLook subtitleLook(double width, double height) {
    SubtitleLook look;
    // A height of 1080 gives b = 129.6 and barBottom = 1015.2; up to 333, b stays 40.
    const double b = std::max(40.0, 0.12 * height);
    const double t = 0.86 * width;
    look.barHeight = b;
    look.textWidth = t;
    const double barBottom = height - 0.5 * b;
    look.bar = {.x = (width - t - 16) / 2, .y = barBottom - (b + 8), .width = t + 16, .height = b + 8};
    look.text = {.x = look.bar.x + 8, .y = barBottom - 0.275 * b - 0.45 * b, .width = t, .height = 0.45 * b};
    look.fontSize = 0.45 * b;
    return look;
}

}  // namespace kelvra
