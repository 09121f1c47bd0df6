#pragma once

#include <optional>

#include "shared/uuid.h"

namespace kelvra {

// The export commands a board row offers. Each shows its own save panel, writes nothing when the
// panel is cancelled and reports success or failure through its own state: the caller does
// nothing afterwards. The export model implements them.
class BoardExports {
public:
    virtual ~BoardExports() = default;

    // The board (from `nodeId` down; from its root when none) as a linked A4 PDF.
    virtual void exportMapPDF(const Uuid& graphId, const std::optional<Uuid>& nodeId) = 0;
    // The board (from `nodeId` down; from its root when none) as Markdown.
    virtual void exportMapMarkdown(const Uuid& graphId, const std::optional<Uuid>& nodeId) = 0;
    // The board as a workspace JSON document holding one map.
    virtual void exportBoardJSON(const Uuid& graphId) = 0;
};

}  // namespace kelvra
