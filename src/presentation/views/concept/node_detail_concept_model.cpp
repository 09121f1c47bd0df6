/*
 * Answers the Concept tab's reads and calls from five models and turns their change signals into
 * the one signal `changed`, which names the field to read again. No value is copied or kept here,
 * so a getter called from a `changed` handler asks the owning model at that moment. Commands go
 * the other way, each to one model, and what they alter comes back through the connections made
 * once in the constructor. Every getter has a matching field there; a getter added without one
 * would give listeners no sign that its value moved.
 */
#include "presentation/views/concept/node_detail_concept_model.h"

#include "presentation/viewmodels/node_detail/concept_chat_model.h"
#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/node_detail/concept_generation_model.h"
#include "presentation/viewmodels/node_detail/concept_media_model.h"
#include "presentation/viewmodels/node_detail/node_detail_view_model.h"

namespace kelvra {

// Keeps references only, so the five models must live as long as this object is used. The
// connections need no such care: each has `this` as its context and ends when the sender or this
// object is destroyed.
NodeDetailConceptModel::NodeDetailConceptModel(NodeDetailViewModel& model, ConceptGenerationModel& generation,
                                               ConceptChatModel& chat, ConceptMediaModel& media,
                                               ConceptEditsModel& edits, QObject* parent)
    : ConceptTabModel(parent),
      model_(model),
      generation_(generation),
      chat_(chat),
      media_(media),
      edits_(edits) {
    using M = NodeDetailViewModel;
    // Turns one signal without arguments into `changed`: `forward(&M::contentChanged,
    // ConceptField::content)` makes each contentChanged emit `changed(ConceptField::content)`. The
    // inner lambda takes the field by value because it runs long after this call has returned.
    const auto forward = [this](void (M::*signal)(), ConceptField field) {
        connect(&model_, signal, this, [this, field] { emit changed(field); });
    };
    const auto forwardMedia = [this](void (ConceptMediaModel::*signal)(), ConceptField field) {
        connect(&media_, signal, this, [this, field] { emit changed(field); });
    };
    SelectedConcept* selected = &model_.selection();
    // The selection is an object with signals of its own, which the helper's pointer type does not
    // fit, so it is connected by hand. The connections hold to the object that selection() returns
    // now. Its id and its node are told as separate fields, although both getters read them
    // through `model_`.
    connect(selected, &SelectedConcept::nodeIdChanged, this, [this] { emit changed(ConceptField::nodeId); });
    connect(selected, &SelectedConcept::nodeChanged, this, [this] { emit changed(ConceptField::node); });
    forward(&M::contentChanged, ConceptField::content);
    // The same helper for another sender: a pointer to a member signal is tied to its class, so
    // each model type needs its own.
    const auto forwardGeneration = [this](void (ConceptGenerationModel::*signal)(), ConceptField field) {
        connect(&generation_, signal, this, [this, field] { emit changed(field); });
    };
    forwardGeneration(&ConceptGenerationModel::streamingExplanationChanged,
                      ConceptField::streamingExplanation);
    forwardGeneration(&ConceptGenerationModel::generatingChanged, ConceptField::generating);
    forwardMedia(&ConceptMediaModel::videoProviderConfiguredChanged, ConceptField::videoProviderConfigured);
    forwardGeneration(&ConceptGenerationModel::lastCostUsdChanged, ConceptField::lastCost);
    // The general error message belongs to the node detail model, whereas the video and audio
    // errors further down come from the media model. They are three separate fields, so a change
    // of one does not announce the others.
    forward(&M::errorMessageChanged, ConceptField::errorMessage);
    forwardGeneration(&ConceptGenerationModel::costWarningChanged, ConceptField::costWarning);
    forward(&M::contentStaleChanged, ConceptField::contentStale);
    forward(&M::childrenStaleChanged, ConceptField::childrenStale);
    const auto forwardChat = [this](void (ConceptChatModel::*signal)(), ConceptField field) {
        connect(&chat_, signal, this, [this, field] { emit changed(field); });
    };
    forwardChat(&ConceptChatModel::chatMessagesChanged, ConceptField::chatMessages);
    forwardChat(&ConceptChatModel::streamingChatReplyChanged, ConceptField::streamingChatReply);
    forwardChat(&ConceptChatModel::sendingChatChanged, ConceptField::sendingChat);
    forwardChat(&ConceptChatModel::chatDraftChanged, ConceptField::chatDraft);
    forwardChat(&ConceptChatModel::chatSkillsChanged, ConceptField::chatSkills);
    // Sits among the chat fields but comes from the selection, as skillsInstalled() does;
    // connecting it to the chat model would miss the change.
    connect(selected, &SelectedConcept::skillsInstalledChanged, this,
            [this] { emit changed(ConceptField::skillsInstalled); });
    forwardMedia(&ConceptMediaModel::videoStageChanged, ConceptField::videoStage);
    forwardMedia(&ConceptMediaModel::videoErrorMessageChanged, ConceptField::videoErrorMessage);
    forwardMedia(&ConceptMediaModel::audioErrorMessageChanged, ConceptField::audioErrorMessage);
}

// Passes on a reference rather than a copy, like the other getters that return one. A caller that
// needs the old value after a model change has to copy it first.
const std::optional<Uuid>& NodeDetailConceptModel::nodeId() const {
    return model_.nodeId();
}
const std::optional<NodeInfo>& NodeDetailConceptModel::node() const {
    return model_.node();
}
const std::optional<std::string>& NodeDetailConceptModel::content() const {
    return model_.content();
}
// Kept apart from content(), with a signal of its own. The optional is passed on whole, so no text
// (nullopt) stays distinct from a text that is still empty.
const std::optional<std::string>& NodeDetailConceptModel::streamingExplanation() const {
    return generation_.streamingExplanation();
}
bool NodeDetailConceptModel::isGenerating() const {
    return generation_.isGenerating();
}
bool NodeDetailConceptModel::isVideoProviderConfigured() const {
    return media_.isVideoProviderConfigured();
}
const std::optional<double>& NodeDetailConceptModel::lastCostUsd() const {
    return generation_.lastCostUsd();
}
const std::optional<std::string>& NodeDetailConceptModel::errorMessage() const {
    return model_.errorMessage();
}
const std::optional<std::string>& NodeDetailConceptModel::costWarning() const {
    return generation_.costWarning();
}
bool NodeDetailConceptModel::contentStale() const {
    return model_.contentStale();
}
bool NodeDetailConceptModel::childrenStale() const {
    return model_.childrenStale();
}
const std::vector<ChatMessage>& NodeDetailConceptModel::chatMessages() const {
    return chat_.chatMessages();
}
const std::optional<std::string>& NodeDetailConceptModel::streamingChatReply() const {
    return chat_.streamingChatReply();
}
bool NodeDetailConceptModel::isSendingChat() const {
    return chat_.isSendingChat();
}
const std::string& NodeDetailConceptModel::chatDraft() const {
    return chat_.chatDraft();
}
const std::vector<Skill>& NodeDetailConceptModel::chatSkills() const {
    return chat_.chatSkills();
}
bool NodeDetailConceptModel::skillsInstalled() const {
    return model_.selection().skillsInstalled();
}

// The list is taken by value and moved on, so a caller that moves its list in causes no copy on
// the way.
void NodeDetailConceptModel::expand(std::vector<Skill> extraSkills, bool includeVideo, bool includeAudio) {
    generation_.expand(std::move(extraSkills), includeVideo, includeAudio);
}
// An unset flag is not the same as false: `regenerate(std::nullopt, false)` hands on exactly that
// pair, and what an unset flag stands for is left to the generation model.
void NodeDetailConceptModel::regenerate(std::optional<bool> includeVideo, std::optional<bool> includeAudio) {
    generation_.regenerate(includeVideo, includeAudio);
}
void NodeDetailConceptModel::expandQuote(const std::string& quote) {
    generation_.expandQuote(quote);
}
// Goes to the selection rather than to `generation_`. Video and audio also have cancel calls of
// their own below, which go to the media model.
void NodeDetailConceptModel::stop() {
    model_.selection().stopWork();
}
void NodeDetailConceptModel::dismissCostWarning() {
    generation_.dismissCostWarning();
}
void NodeDetailConceptModel::refreshProviderConfigFlags() {
    media_.refreshProviderConfigFlags();
}
// Writes through `edits_` while content() reads from `model_`. The text is not held in between, so
// listeners learn of the edit only by contentChanged.
void NodeDetailConceptModel::updateContent(const std::string& text) {
    edits_.updateContent(text);
}
// Passes no text or skills along, so the draft and the skills have to be set with setChatDraft and
// setChatSkills beforehand.
void NodeDetailConceptModel::send() {
    chat_.send();
}
void NodeDetailConceptModel::setChatDraft(std::string text) {
    chat_.setChatDraft(std::move(text));
}
void NodeDetailConceptModel::setChatSkills(std::vector<Skill> skills) {
    chat_.setChatSkills(std::move(skills));
}
void NodeDetailConceptModel::setSelectedTab(DetailTab tab) {
    model_.setSelectedTab(tab);
}

const std::optional<VideoGenerationStage>& NodeDetailConceptModel::videoStage() const {
    return media_.videoStage();
}
const std::optional<std::string>& NodeDetailConceptModel::videoErrorMessage() const {
    return media_.videoErrorMessage();
}
const std::optional<std::string>& NodeDetailConceptModel::audioErrorMessage() const {
    return media_.audioErrorMessage();
}
void NodeDetailConceptModel::cancelVideoGeneration() {
    media_.cancelVideoGeneration();
}
void NodeDetailConceptModel::cancelAudioGeneration() {
    media_.cancelAudioGeneration();
}
void NodeDetailConceptModel::removeVideo() {
    media_.removeVideo();
}
void NodeDetailConceptModel::removeAudio() {
    media_.removeAudio();
}

}  // namespace kelvra
