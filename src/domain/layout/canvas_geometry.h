#pragma once

// Points and rectangles of the canvas plane: origin at the top left, x to the right, y downward,
// shown at scale 1. A node's position is the centre of its card.

namespace kelvra {

struct CanvasPoint {
    double x = 0;
    double y = 0;

    friend bool operator==(const CanvasPoint&, const CanvasPoint&) = default;
};

struct CanvasSize {
    double width = 0;
    double height = 0;

    friend bool operator==(const CanvasSize&, const CanvasSize&) = default;
};

struct CanvasRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    // Halves added separately, so that two huge numbers do not overflow to infinity.
    double midX() const { return x + width * 0.5; }
    double midY() const { return y + height * 0.5; }
    CanvasSize size() const { return {width, height}; }

    // No area to speak of: a width or height of zero or less, or a number that is not finite
    // (a rectangle of NaN or infinity bounds nothing the canvas could draw).
    bool isEmpty() const;
    // Grown by `dx` left and right and by `dy` above and below (negative amounts shrink it).
    CanvasRect outset(double dx, double dy) const {
        return {x - dx, y - dy, width + 2 * dx, height + 2 * dy};
    }
    // The two rectangles share some area; touching edges do not count, and an empty rectangle
    // meets nothing.
    bool intersects(const CanvasRect& other) const;
    // `other` lies wholly inside this rectangle. An empty rectangle contains nothing.
    bool contains(const CanvasRect& other) const;

    friend bool operator==(const CanvasRect&, const CanvasRect&) = default;
};

// Equal numbers, with NaN taken as equal to NaN, so that a stored NaN does not count as a change
// every time it is written again.
bool sameRect(const CanvasRect& a, const CanvasRect& b);

// Every card has the same size; its rectangle is centred on the node's position.
inline constexpr double kCardWidth = 180;
inline constexpr double kCardHeight = 60;

inline CanvasRect cardRect(CanvasPoint centre) {
    return {centre.x - kCardWidth / 2, centre.y - kCardHeight / 2, kCardWidth, kCardHeight};
}

}  // namespace kelvra
