#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shared/uuid.h"

namespace kelvra {

// The changes of the board the canvas asks for: the structural edits of the concept's edits model
// (ConceptEditsModel), which the canvas takes as this. The canvas calls them on the GUI thread;
// each returns at once and reports its failures itself (the selection's banner). The callbacks
// run on the GUI thread.
class CanvasEditing {
public:
    virtual ~CanvasEditing() = default;

    // Adds a concept titled `title` under `parentId`; `done` gets nothing when it was added, or
    // the refusal to show the user.
    virtual void addManualChild(const Uuid& parentId, const std::string& title,
                                std::function<void(std::optional<std::string> refusal)> done) = 0;
    // Merges `sourceId` into `targetId`; `done` runs whatever the outcome (the edits model runs it
    // once the merge has started: the sheet closes then).
    virtual void merge(const Uuid& sourceId, const Uuid& targetId, std::function<void()> done) = 0;
    virtual void deleteNode(const Uuid& nodeId) = 0;
    virtual void duplicate(const Uuid& nodeId) = 0;
    virtual void detach(const Uuid& nodeId) = 0;
    virtual void toggleIncludeInCourse(const Uuid& nodeId) = 0;
};

}  // namespace kelvra
