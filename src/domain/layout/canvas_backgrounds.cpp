/*
 * Computes what is drawn behind the canvas: the choice of background, the grid coordinates, and
 * the particles with the pairs to join. The functions keep no state between calls, so the same
 * time and size give the same particles, and their positions can be passed straight on to the
 * pairing.
 */
#include "domain/layout/canvas_backgrounds.h"

#include <algorithm>
#include <cmath>

namespace kelvra::backgrounds {

Background chooseBackground(bool particlesEnabled, bool reduceMotion, bool reduceAnimations) {
    return particlesEnabled && !reduceMotion && !reduceAnimations ? Background::particles : Background::grid;
}

std::vector<double> gridLines(double extent, double from, double to) {
    std::vector<double> lines;
    // NaN is refused here because it would slip through the comparisons below; an infinite `from`
    // or `to` is harmless, as `extent` and 0 bound the range.
    if (!std::isfinite(extent) || extent < 0 || std::isnan(from) || std::isnan(to)) return lines;
    const double last = std::min(extent, to);
    // Counted by index, so that the lines stay exact multiples of the spacing however far out.
    double k = std::max(0.0, std::ceil(from / kGridSpacing));
    // With from = 30, to = 100 and extent = 80, k starts at 2 and the lines are 48 and 72; 96 lies
    // past 80.
    for (double x = k * kGridSpacing; x <= last; x = ++k * kGridSpacing) lines.push_back(x);
    return lines;
}

std::vector<CanvasPoint> particlePositions(std::int64_t count, double seconds, const CanvasSize& size) {
    std::vector<CanvasPoint> points;
    const double w = size.width, h = size.height;
    if (count <= 0 || !(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h) ||
        !std::isfinite(seconds)) {
        return points;
    }
    count = std::min(count, kMaxParticles);
    points.reserve(static_cast<std::size_t>(count));
    for (std::int64_t n = 1; n <= count; ++n) {
        const double i = static_cast<double>(n);
        const double vx = 10 * std::sin(12.9898 * i) + 6;
        const double vy = 10 * std::cos(78.233 * i) + 6;
        const double ox = 1000 * std::sin(3.7 * i);
        const double oy = 1000 * std::cos(2.1 * i);
        // fmod keeps the sign of its first argument, so one pass can give a negative value. Adding
        // the side and wrapping again brings it into 0 ≤ x < w: for w = 100, −30 becomes 70, and
        // 250 becomes 50, then 150, then 50 again.
        points.push_back({std::fmod(std::fmod(ox + vx * seconds, w) + w, w),
                          std::fmod(std::fmod(oy + vy * seconds, h) + h, h)});
    }
    return points;
}

std::vector<std::pair<std::size_t, std::size_t>> particleConnections(const std::vector<CanvasPoint>& points,
                                                                     double distance) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    if (!(distance > 0)) return pairs;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Starting after i yields each pair once and never joins a particle to itself.
        for (std::size_t j = i + 1; j < points.size(); ++j) {
            const double dx = points[i].x - points[j].x, dy = points[i].y - points[j].y;
            if (std::sqrt(dx * dx + dy * dy) < distance) pairs.push_back({i, j});
        }
    }
    return pairs;
}

}  // namespace kelvra::backgrounds
