#pragma once
// The node detail model seen through ConceptSelection, for the main window.

#include "presentation/viewmodels/navigation/concept_selection.h"

namespace kelvra {

class NodeDetailViewModel;

// The model must outlive the adapter. The undo records of deletions and renames are not part of
// the model yet: until they are, no undo toast is offered.
class NodeDetailSelection final : public ConceptSelection {
    Q_OBJECT
public:
    explicit NodeDetailSelection(NodeDetailViewModel& model, QObject* parent = nullptr);
    void load(const std::optional<Uuid>& nodeId) override;
    bool awaitingGenerate() const override;
    bool isGeneratingFromPopup() const override;
    void generateFromPopup(std::vector<Skill> skills, ExpansionLevel level, bool includeVideo,
                           bool includeAudio) override;
    void setAwaitingGenerate(bool awaiting) override;
    std::optional<TimePoint> deleteUndoExpiry() const override;
    std::optional<TimePoint> renameUndoExpiry() const override;
    void undoDelete() override;
    void undoRename() override;

private:
    NodeDetailViewModel& model_;
};

}  // namespace kelvra
