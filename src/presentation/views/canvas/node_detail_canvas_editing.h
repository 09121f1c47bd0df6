#pragma once

#include "presentation/views/canvas/canvas_editing.h"

namespace kelvra {

class ConceptEditsModel;

// The canvas's changes of the board carried out by the concept's edits model, which reports their
// failures itself. A merge starts and returns at once (the sheet closes then); the model selects
// the target when the merged concept was open. The model must outlive it.
class NodeDetailCanvasEditing final : public CanvasEditing {
public:
    explicit NodeDetailCanvasEditing(ConceptEditsModel& model) : model_(model) {}

    void addManualChild(const Uuid& parentId, const std::string& title,
                        std::function<void(std::optional<std::string> refusal)> done) override;
    void merge(const Uuid& sourceId, const Uuid& targetId, std::function<void()> done) override;
    void deleteNode(const Uuid& nodeId) override;
    void duplicate(const Uuid& nodeId) override;
    void detach(const Uuid& nodeId) override;
    void toggleIncludeInCourse(const Uuid& nodeId) override;

private:
    ConceptEditsModel& model_;
};

}  // namespace kelvra
