#pragma once
// The decisions of the canvas area and its floating pieces, as pure functions of the models'
// state: which content the region shows, whether a selected concept has an explanation, which
// undo toast is offered and what the export progress overlay shows. None touches a store.

#include <optional>
#include <vector>

#include "domain/entities/node_info.h"
#include "shared/date_time.h"
#include "shared/uuid.h"

namespace kelvra {

enum class MainTab;
struct PostDetailTarget;

enum class CanvasAreaContent {
    postDetail,  // an open community post, whatever the page
    myPosts,     // the user's own posts
    composer,    // no active board: the composer of a new board
    board,       // the active board on the canvas with its floating controls
};
CanvasAreaContent chooseCanvasAreaContent(const std::optional<PostDetailTarget>& postDetail,
                                          MainTab activeTab, const std::optional<Uuid>& activeBoardId);

// The node of that id among the loaded ones has no explanation (none, or only white space);
// false for a node that is not loaded.
bool selectedNodeIsEmptyContent(const Uuid& nodeId, const std::vector<NodeInfo>& loadedNodes);

enum class UndoToastKind { none, conceptDeleted, conceptRenamed };
// The deletion's toast while its window lasts, else the rename's, else none. A window ends at its
// expiry time (an undo pressed then restores nothing).
UndoToastKind chooseUndoToast(TimePoint now, const std::optional<TimePoint>& deleteExpiry,
                              const std::optional<TimePoint>& renameExpiry);

// What the export progress overlay shows while work runs.
struct ExportProgressLook {
    bool determinate = false;  // a filled fraction; else the spinning form
    double fraction = 0;       // 0 to 1
    const char* text = "";     // "Exporting…" with a fraction, "Working…" without
};
ExportProgressLook exportProgressLook(const std::optional<double>& progress);

}  // namespace kelvra
