#include "presentation/viewmodels/navigation/node_detail_selection.h"

#include "presentation/viewmodels/node_detail/node_detail_view_model.h"

namespace kelvra {

NodeDetailSelection::NodeDetailSelection(NodeDetailViewModel& model, QObject* parent)
    : ConceptSelection(parent), model_(model) {
    connect(&model_, &NodeDetailViewModel::awaitingGenerateChanged, this, &ConceptSelection::awaitingGenerateChanged);
    connect(&model_, &NodeDetailViewModel::generatingFromPopupChanged, this,
            &ConceptSelection::generatingFromPopupChanged);
}

void NodeDetailSelection::load(const std::optional<Uuid>& nodeId) { model_.load(nodeId); }

bool NodeDetailSelection::awaitingGenerate() const { return model_.awaitingGenerate(); }

bool NodeDetailSelection::isGeneratingFromPopup() const { return model_.isGeneratingFromPopup(); }

void NodeDetailSelection::generateFromPopup(std::vector<Skill> skills, ExpansionLevel level, bool includeVideo,
                                            bool includeAudio) {
    model_.setExpansionLevel(level);
    model_.setGeneratingFromPopup(true);
    model_.expand(std::move(skills), includeVideo, includeAudio);
}

void NodeDetailSelection::setAwaitingGenerate(bool awaiting) { model_.setAwaitingGenerate(awaiting); }

}  // namespace kelvra
