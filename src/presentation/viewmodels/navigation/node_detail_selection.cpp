/*
 * Forwards the main window's calls to the node detail model and passes the model's signals on
 * under the interface's names. It keeps no state besides the model reference, so every answer is
 * the model's present one.
 */
#include "presentation/viewmodels/navigation/node_detail_selection.h"

#include "presentation/viewmodels/node_detail/node_detail_view_model.h"

namespace kelvra {

NodeDetailSelection::NodeDetailSelection(NodeDetailViewModel& model, QObject* parent)
    : ConceptSelection(parent), model_(model) {
    connect(&model_, &NodeDetailViewModel::awaitingGenerateChanged, this,
            &ConceptSelection::awaitingGenerateChanged);
    connect(&model_, &NodeDetailViewModel::generatingFromPopupChanged, this,
            &ConceptSelection::generatingFromPopupChanged);
    // Both undo records feed one signal without arguments, so a listener has to read both expiry
    // times again to learn which window opened or closed.
    connect(&model_, &NodeDetailViewModel::pendingDeleteUndoChanged, this,
            &ConceptSelection::undoRecordsChanged);
    connect(&model_, &NodeDetailViewModel::pendingRenameUndoChanged, this,
            &ConceptSelection::undoRecordsChanged);
}

std::optional<TimePoint> NodeDetailSelection::deleteUndoExpiry() const {
    // Only the expiry time leaves the adapter; the record itself stays behind the interface, and
    // no record gives no time.
    if (auto undo = model_.pendingDeleteUndo()) return undo->expiresAt;
    return std::nullopt;
}

std::optional<TimePoint> NodeDetailSelection::renameUndoExpiry() const {
    if (const auto& undo = model_.pendingRenameUndo()) return undo->expiresAt;
    return std::nullopt;
}

void NodeDetailSelection::undoDelete() {
    model_.undoDelete();
}
void NodeDetailSelection::undoRename() {
    model_.undoRename();
}

void NodeDetailSelection::load(const std::optional<Uuid>& nodeId) {
    model_.load(nodeId);
}

bool NodeDetailSelection::awaitingGenerate() const {
    return model_.awaitingGenerate();
}

bool NodeDetailSelection::isGeneratingFromPopup() const {
    return model_.isGeneratingFromPopup();
}

void NodeDetailSelection::generateFromPopup(std::vector<Skill> skills, ExpansionLevel level,
                                            bool includeVideo, bool includeAudio) {
    // The level and the pop-up flag are not arguments of expand(), so both are put in the model
    // before the generation is started.
    model_.setExpansionLevel(level);
    model_.setGeneratingFromPopup(true);
    model_.expand(std::move(skills), includeVideo, includeAudio);
}

void NodeDetailSelection::setAwaitingGenerate(bool awaiting) {
    model_.setAwaitingGenerate(awaiting);
}

}  // namespace kelvra
