#pragma once

// One board (a knowledge map) and the saved view of its canvas.

#include <optional>
#include <string>

#include "domain/entities/board_config.h"
#include "shared/date_time.h"
#include "shared/json.h"
#include "shared/uuid.h"

namespace kelvra {

// A board names its root node; its nodes are the subtree under that root.
struct KnowledgeGraphInfo {
    Uuid id;
    std::optional<Uuid> rootNodeId;  // absent while the board has no root yet
    std::string title;
    TimePoint createdAt{};
    TimePoint updatedAt{};
    std::optional<BoardConfig> boardConfig;  // absent when the board follows the global settings
    bool isPurchasedCourse = false;          // imported as an owned course; never written to JSON

    friend bool operator==(const KnowledgeGraphInfo&, const KnowledgeGraphInfo&) = default;

    // A new board with a fresh identifier rooted at `rootNodeId`, both timestamps `now`, following
    // the global settings and not a purchased course.
    static KnowledgeGraphInfo makeNew(const Uuid& rootNodeId, std::string title, TimePoint now);

    // "id", "rootNodeId", "title", "createdAt", "updatedAt", "boardConfig"; the two optional
    // keys are left out when absent.
    Json toJson() const;
    // "id", "title", "createdAt", "updatedAt" required; `isPurchasedCourse` is always false.
    static KnowledgeGraphInfo fromJson(const Json& object);
};

// Where a board's canvas was scrolled to and how wide the detail panel was.
struct ViewportState {
    std::optional<Uuid> id;  // the stored row; absent on a value never stored
    Uuid graphId;
    double offsetX = 0;
    double offsetY = 0;
    double detailPanelWidth = 0;

    friend bool operator==(const ViewportState&, const ViewportState&) = default;

    // "id" (only when present), "graphId", "offsetX", "offsetY", "detailPanelWidth".
    Json toJson() const;
    static ViewportState fromJson(const Json& object);
};

}  // namespace kelvra
