/*
 * Passes each canvas edit straight on to the edits model with its arguments unchanged; merge alone
 * adds a step of its own.
 */
#include "presentation/views/canvas/node_detail_canvas_editing.h"

#include "presentation/viewmodels/node_detail/concept_edits_model.h"

namespace kelvra {

void NodeDetailCanvasEditing::addManualChild(const Uuid& parentId, const std::string& title,
                                             std::function<void(std::optional<std::string> refusal)> done) {
    model_.addManualChild(parentId, title, std::move(done));
}

// The model's merge takes no callback, so `done` runs here as soon as the call returns; an empty
// `done` is allowed and skipped.
void NodeDetailCanvasEditing::merge(const Uuid& sourceId, const Uuid& targetId, std::function<void()> done) {
    model_.merge(sourceId, targetId);
    if (done) done();
}

void NodeDetailCanvasEditing::deleteNode(const Uuid& nodeId) {
    model_.deleteNode(nodeId);
}

void NodeDetailCanvasEditing::duplicate(const Uuid& nodeId) {
    model_.duplicate(nodeId);
}

void NodeDetailCanvasEditing::detach(const Uuid& nodeId) {
    model_.detach(nodeId);
}

void NodeDetailCanvasEditing::toggleIncludeInCourse(const Uuid& nodeId) {
    model_.toggleIncludeInCourse(nodeId);
}

}  // namespace kelvra
