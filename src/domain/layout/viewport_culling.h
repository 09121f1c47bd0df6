#pragma once

// Which cards the canvas turns into views, and where it scrolls to centre on a node. Only the
// cards near the visible rectangle get a view: those meeting the visible rectangle grown by a
// generous margin, at most a render cap of them, the cap following the user's memory budget. The
// canvas culls again only once the view has left the last cull rectangle shrunk by a hysteresis.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "domain/layout/canvas_geometry.h"

namespace kelvra::culling {

inline constexpr double kCullMargin = 900;
inline constexpr double kRecullHysteresis = 450;
inline constexpr double kCentringMargin = 40;
inline constexpr std::int64_t kPressureRenderCap = 60;
inline constexpr std::int64_t kRenderCapScale = 300;
inline constexpr std::int64_t kMinRenderCap = 60;
inline constexpr std::int64_t kMaxRenderCap = 800;

// The most cards shown at once: 60 under memory pressure; otherwise 300 at the default budget,
// in proportion to `budgetMB` (budget × 300 / default, truncated), kept within 60 to 800. A
// default below 1 counts as 1; a budget of zero or less gives 60, one too large to multiply 800.
std::int64_t renderCap(std::int64_t budgetMB, std::int64_t defaultBudgetMB, bool memoryPressure);

// The rectangle the cards must meet: the visible rectangle grown by the cull margin.
CanvasRect cullRectFor(const CanvasRect& visible);

// Whether a newly reported visible rectangle needs a new cull: always without a last cull
// rectangle, else unless the last one shrunk by the hysteresis still holds the visible rectangle.
bool needsRecull(const std::optional<CanvasRect>& lastCull, const CanvasRect& visible);

// Positions in `centres` (in order) of the cards meeting `cullRect`, at most `cap` of them. A
// centre that is not a number meets nothing.
std::vector<std::uint32_t> cardsMeeting(std::span<const CanvasPoint> centres, const CanvasRect& cullRect,
                                        std::size_t cap);

// The rectangle to centre on for a node and its children: the union of their cards grown by the
// centring margin; nothing without any centre.
std::optional<CanvasRect> centringTarget(std::span<const CanvasPoint> centres);

}  // namespace kelvra::culling
