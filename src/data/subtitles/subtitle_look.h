#pragma once

namespace kelvra {

// A rectangle in a picture's pixels, measured from its top-left corner (y grows downward).
struct PictureRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// How a subtitle bar looks on a picture of a given size.
struct SubtitleLook {
    static constexpr double kBarAlpha = 0.55;   // black
    static constexpr double kTextAlpha = 0.95;  // white
    static constexpr double kCornerRadius = 6;
    static constexpr double kFadeSeconds = 0.15;  // fade in and fade out, linear
    static constexpr int kFramesPerSecond = 30;

    double barHeight = 0;  // B: the larger of 40 and 12 % of the picture's height
    double textWidth = 0;  // T: 86 % of the picture's width
    PictureRect bar;       // T + 16 by B + 8, centred; its lower edge half a B above the bottom
    PictureRect text;      // T by 0.45 B, 8 in from the bar's left, 0.275 B above its lower edge
    double fontSize = 0;   // 0.45 B, in pixels

    friend bool operator==(const SubtitleLook&, const SubtitleLook&) = default;
};

// The look for a picture `width` × `height` pixels. The bar's lower edge sits half a bar height
// above the picture's bottom edge, so the whole bar shows.
SubtitleLook subtitleLook(double width, double height);

}  // namespace kelvra
