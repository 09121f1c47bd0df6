#include "presentation/views/concept/node_detail_concept_model.h"

#include "presentation/viewmodels/node_detail/node_detail_view_model.h"

namespace kelvra {

NodeDetailConceptModel::NodeDetailConceptModel(NodeDetailViewModel& model, QObject* parent)
    : ConceptTabModel(parent), model_(model) {
    using M = NodeDetailViewModel;
    const auto forward = [this](void (M::*signal)(), ConceptField field) {
        connect(&model_, signal, this, [this, field] { emit changed(field); });
    };
    SelectedConcept* selected = &model_.selection();
    connect(selected, &SelectedConcept::nodeIdChanged, this, [this] { emit changed(ConceptField::nodeId); });
    connect(selected, &SelectedConcept::nodeChanged, this, [this] { emit changed(ConceptField::node); });
    forward(&M::contentChanged, ConceptField::content);
    forward(&M::streamingExplanationChanged, ConceptField::streamingExplanation);
    forward(&M::generatingChanged, ConceptField::generating);
    forward(&M::videoProviderConfiguredChanged, ConceptField::videoProviderConfigured);
    forward(&M::lastCostUsdChanged, ConceptField::lastCost);
    forward(&M::errorMessageChanged, ConceptField::errorMessage);
    forward(&M::costWarningChanged, ConceptField::costWarning);
    forward(&M::contentStaleChanged, ConceptField::contentStale);
    forward(&M::childrenStaleChanged, ConceptField::childrenStale);
    forward(&M::chatMessagesChanged, ConceptField::chatMessages);
    forward(&M::streamingChatReplyChanged, ConceptField::streamingChatReply);
    forward(&M::sendingChatChanged, ConceptField::sendingChat);
    forward(&M::chatDraftChanged, ConceptField::chatDraft);
    forward(&M::chatSkillsChanged, ConceptField::chatSkills);
    connect(selected, &SelectedConcept::skillsInstalledChanged, this,
            [this] { emit changed(ConceptField::skillsInstalled); });
    forward(&M::videoStageChanged, ConceptField::videoStage);
    forward(&M::videoErrorMessageChanged, ConceptField::videoErrorMessage);
    forward(&M::audioErrorMessageChanged, ConceptField::audioErrorMessage);
}

const std::optional<Uuid>& NodeDetailConceptModel::nodeId() const {
    return model_.nodeId();
}
const std::optional<NodeInfo>& NodeDetailConceptModel::node() const {
    return model_.node();
}
const std::optional<std::string>& NodeDetailConceptModel::content() const {
    return model_.content();
}
const std::optional<std::string>& NodeDetailConceptModel::streamingExplanation() const {
    return model_.streamingExplanation();
}
bool NodeDetailConceptModel::isGenerating() const {
    return model_.isGenerating();
}
bool NodeDetailConceptModel::isVideoProviderConfigured() const {
    return model_.isVideoProviderConfigured();
}
const std::optional<double>& NodeDetailConceptModel::lastCostUsd() const {
    return model_.lastCostUsd();
}
const std::optional<std::string>& NodeDetailConceptModel::errorMessage() const {
    return model_.errorMessage();
}
const std::optional<std::string>& NodeDetailConceptModel::costWarning() const {
    return model_.costWarning();
}
bool NodeDetailConceptModel::contentStale() const {
    return model_.contentStale();
}
bool NodeDetailConceptModel::childrenStale() const {
    return model_.childrenStale();
}
const std::vector<ChatMessage>& NodeDetailConceptModel::chatMessages() const {
    return model_.chatMessages();
}
const std::optional<std::string>& NodeDetailConceptModel::streamingChatReply() const {
    return model_.streamingChatReply();
}
bool NodeDetailConceptModel::isSendingChat() const {
    return model_.isSendingChat();
}
const std::string& NodeDetailConceptModel::chatDraft() const {
    return model_.chatDraft();
}
const std::vector<Skill>& NodeDetailConceptModel::chatSkills() const {
    return model_.chatSkills();
}
bool NodeDetailConceptModel::skillsInstalled() const {
    return model_.selection().skillsInstalled();
}

void NodeDetailConceptModel::expand(std::vector<Skill> extraSkills, bool includeVideo, bool includeAudio) {
    model_.expand(std::move(extraSkills), includeVideo, includeAudio);
}
void NodeDetailConceptModel::regenerate(std::optional<bool> includeVideo, std::optional<bool> includeAudio) {
    model_.regenerate(includeVideo, includeAudio);
}
void NodeDetailConceptModel::expandQuote(const std::string& quote) {
    model_.expandQuote(quote);
}
void NodeDetailConceptModel::stop() {
    model_.stop();
}
void NodeDetailConceptModel::dismissCostWarning() {
    model_.dismissCostWarning();
}
void NodeDetailConceptModel::refreshProviderConfigFlags() {
    model_.refreshProviderConfigFlags();
}
void NodeDetailConceptModel::updateContent(const std::string& text) {
    model_.updateContent(text);
}
void NodeDetailConceptModel::send() {
    model_.send();
}
void NodeDetailConceptModel::setChatDraft(std::string text) {
    model_.setChatDraft(std::move(text));
}
void NodeDetailConceptModel::setChatSkills(std::vector<Skill> skills) {
    model_.setChatSkills(std::move(skills));
}
void NodeDetailConceptModel::setSelectedTab(DetailTab tab) {
    model_.setSelectedTab(tab);
}

const std::optional<VideoGenerationStage>& NodeDetailConceptModel::videoStage() const {
    return model_.videoStage();
}
const std::optional<std::string>& NodeDetailConceptModel::videoErrorMessage() const {
    return model_.videoErrorMessage();
}
const std::optional<std::string>& NodeDetailConceptModel::audioErrorMessage() const {
    return model_.audioErrorMessage();
}
void NodeDetailConceptModel::cancelVideoGeneration() {
    model_.cancelVideoGeneration();
}
void NodeDetailConceptModel::cancelAudioGeneration() {
    model_.cancelAudioGeneration();
}
void NodeDetailConceptModel::removeVideo() {
    model_.removeVideo();
}
void NodeDetailConceptModel::removeAudio() {
    model_.removeAudio();
}

}  // namespace kelvra
