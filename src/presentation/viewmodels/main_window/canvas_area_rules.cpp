/*
 * Each function reaches its answer from its arguments alone, with tests whose order settles which
 * case wins when several hold. The clock is an argument too, so a toast ends on screen only when
 * the caller asks again with a later time.
 */
#include "presentation/viewmodels/main_window/canvas_area_rules.h"

#include <algorithm>
#include <cmath>

#include "presentation/viewmodels/main_window/main_router.h"
#include "shared/text.h"

namespace kelvra {

CanvasAreaContent chooseCanvasAreaContent(const std::optional<PostDetailTarget>& postDetail,
                                          MainTab activeTab, const std::optional<Uuid>& activeBoardId) {
    // `discussions` has no test of its own and falls through to the board checks, as `canvas`
    // does.
    if (postDetail) return CanvasAreaContent::postDetail;
    if (activeTab == MainTab::myPosts) return CanvasAreaContent::myPosts;
    if (!activeBoardId) return CanvasAreaContent::composer;
    return CanvasAreaContent::board;
}

bool selectedNodeIsEmptyContent(const Uuid& nodeId, const std::vector<NodeInfo>& loadedNodes) {
    const auto node = std::find_if(loadedNodes.begin(), loadedNodes.end(),
                                   [&](const NodeInfo& candidate) { return candidate.id == nodeId; });
    if (node == loadedNodes.end()) return false;
    return text::trimmed(node->content.value_or(std::string())).empty();
}

UndoToastKind chooseUndoToast(TimePoint now, const std::optional<TimePoint>& deleteExpiry,
                              const std::optional<TimePoint>& renameExpiry) {
    // With now 10, a deletion expiring at 12 and a rename at 15, the deletion shows; from 12 the
    // rename shows, until 15.
    if (deleteExpiry && now < *deleteExpiry) return UndoToastKind::conceptDeleted;
    if (renameExpiry && now < *renameExpiry) return UndoToastKind::conceptRenamed;
    return UndoToastKind::none;
}

// 1.7 is drawn as 1. NaN needs its own test because it fails every comparison and would pass
// through the clamp.
ExportProgressLook exportProgressLook(const std::optional<double>& progress) {
    if (!progress) return {false, 0, "Working…"};
    // A fraction outside 0…1 (or not a number) is drawn at the nearest end.
    const double fraction = std::isnan(*progress) ? 0.0 : std::clamp(*progress, 0.0, 1.0);
    return {true, fraction, "Exporting…"};
}

}  // namespace kelvra
