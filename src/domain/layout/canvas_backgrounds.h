#pragma once

// The two backgrounds behind the canvas: a quiet grid of thin lines 24 points apart, and a field
// of particles that drift at constant speeds and wrap round the edges, joined by a line when two
// come close. The particle picture is a pure function of the time and the field's size.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "domain/layout/canvas_geometry.h"

namespace kelvra::backgrounds {

inline constexpr double kGridSpacing = 24;
// A field holds at most this many particles: a larger count is a mistake, not a wish to stall
// every frame.
inline constexpr std::int64_t kMaxParticles = 10'000;

enum class Background { grid, particles };

// The particle field only while the user wants particles and neither the system's reduce-motion
// setting nor the application's reduce-animations setting is on.
Background chooseBackground(bool particlesEnabled, bool reduceMotion, bool reduceAnimations);

// The grid lines across one side of a field `extent` long (x for the vertical lines, y for the
// horizontal ones): 0, 24, 48, … up to and including `extent`, limited to those from `from` to
// `to` (inclusive) so that a paint draws only what it shows. Empty for a negative or non-finite
// extent.
std::vector<double> gridLines(double extent, double from, double to);

// The particles at `seconds` (counted from 2001-01-01 00:00:00 UTC) in a field of `size`. Particle
// i = 1…count starts at (1000 sin 3.7i, 1000 cos 2.1i), moves at (10 sin 12.9898i + 6,
// 10 cos 78.233i + 6) points per second, and wraps round the field. Empty for a count of 0 or
// less, a side of 0 or less, or a number that is not finite; at most kMaxParticles.
std::vector<CanvasPoint> particlePositions(std::int64_t count, double seconds, const CanvasSize& size);

// The pairs (i < j, i ascending, then j) of particles strictly closer than `distance`.
std::vector<std::pair<std::size_t, std::size_t>> particleConnections(const std::vector<CanvasPoint>& points,
                                                                     double distance);

}  // namespace kelvra::backgrounds
