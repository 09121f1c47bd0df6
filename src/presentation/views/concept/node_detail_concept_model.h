/*
 * Puts five separate models behind the one ConceptTabModel interface, so that a user of the
 * interface needs none of their types. Reads and commands enter through the overrides and go to
 * the model that answers for them, and changes leave through the inherited signal. Because the
 * class holds references and no values, it has nothing to keep in step with the models.
 */
#pragma once

#include "presentation/views/concept/concept_tab_model.h"

namespace kelvra {

// Names are enough here because the members are references; the source file, which calls into the
// models, includes their headers.
class ConceptChatModel;
class ConceptEditsModel;
class ConceptMediaModel;
class NodeDetailViewModel;
class ConceptGenerationModel;

// The Concept tab's view of the node detail model and the concept's chat and media: reads and calls pass
// straight through, and each of the models' change signals becomes `changed` with its field.
class NodeDetailConceptModel final : public ConceptTabModel {
    Q_OBJECT
public:
    // Takes ownership of none of the models. Only `parent` has a part in ownership, as the QObject
    // that deletes this one.
    NodeDetailConceptModel(NodeDetailViewModel& model, ConceptGenerationModel& generation,
                           ConceptChatModel& chat, ConceptMediaModel& media, ConceptEditsModel& edits,
                           QObject* parent = nullptr);

    const std::optional<Uuid>& nodeId() const override;
    const std::optional<NodeInfo>& node() const override;
    const std::optional<std::string>& content() const override;
    const std::optional<std::string>& streamingExplanation() const override;
    bool isGenerating() const override;
    bool isVideoProviderConfigured() const override;
    const std::optional<double>& lastCostUsd() const override;
    const std::optional<std::string>& errorMessage() const override;
    const std::optional<std::string>& costWarning() const override;
    bool contentStale() const override;
    bool childrenStale() const override;
    const std::vector<ChatMessage>& chatMessages() const override;
    const std::optional<std::string>& streamingChatReply() const override;
    bool isSendingChat() const override;
    const std::string& chatDraft() const override;
    const std::vector<Skill>& chatSkills() const override;
    bool skillsInstalled() const override;
    const std::optional<VideoGenerationStage>& videoStage() const override;
    const std::optional<std::string>& videoErrorMessage() const override;
    const std::optional<std::string>& audioErrorMessage() const override;

    void expand(std::vector<Skill> extraSkills, bool includeVideo, bool includeAudio) override;
    // Optional flags, unlike expand's plain ones: nullopt leaves the choice open.
    void regenerate(std::optional<bool> includeVideo, std::optional<bool> includeAudio) override;
    void expandQuote(const std::string& quote) override;
    void stop() override;
    void dismissCostWarning() override;
    void refreshProviderConfigFlags() override;
    void updateContent(const std::string& text) override;
    void send() override;
    void setChatDraft(std::string text) override;
    void setChatSkills(std::vector<Skill> skills) override;
    void setSelectedTab(DetailTab tab) override;
    void cancelVideoGeneration() override;
    void cancelAudioGeneration() override;
    void removeVideo() override;
    void removeAudio() override;

    // A way past the interface to the node detail model itself. It is const yet returns a mutable
    // reference, since constness does not reach through a reference member.
    NodeDetailViewModel& model() const { return model_; }

private:
    // References cannot be pointed elsewhere, so one adapter serves the same models for its whole
    // life; other models need a new adapter.
    NodeDetailViewModel& model_;
    ConceptGenerationModel& generation_;
    ConceptChatModel& chat_;
    ConceptMediaModel& media_;
    ConceptEditsModel& edits_;
};

}  // namespace kelvra
