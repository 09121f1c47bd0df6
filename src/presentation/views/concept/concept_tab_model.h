#pragma once

#include <QObject>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/chat_message.h"
#include "domain/entities/enums.h"
#include "domain/entities/media_generation.h"
#include "domain/entities/node_info.h"
#include "domain/generation/skill.h"
#include "shared/uuid.h"

namespace kelvra {

// The parts of the concept's state the Concept tab shows, each announced on its own.
enum class ConceptField {
    nodeId,
    node,
    content,
    streamingExplanation,
    generating,
    videoProviderConfigured,
    lastCost,
    errorMessage,
    costWarning,
    contentStale,
    childrenStale,
    chatMessages,
    streamingChatReply,
    sendingChat,
    chatDraft,
    chatSkills,
    skillsInstalled,
    videoStage,
    videoErrorMessage,
    audioErrorMessage,
};

// What the Concept tab reads of the selected concept and asks of it: the node detail model seen
// from the tab (NodeDetailConceptModel is the one over NodeDetailViewModel; tests use their own).
// Lives on the GUI thread; `changed` fires only when a value really changed.
class ConceptTabModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual const std::optional<Uuid>& nodeId() const = 0;
    virtual const std::optional<NodeInfo>& node() const = 0;
    virtual const std::optional<std::string>& content() const = 0;
    virtual const std::optional<std::string>& streamingExplanation() const = 0;
    virtual bool isGenerating() const = 0;
    virtual bool isVideoProviderConfigured() const = 0;
    virtual const std::optional<double>& lastCostUsd() const = 0;
    virtual const std::optional<std::string>& errorMessage() const = 0;
    virtual const std::optional<std::string>& costWarning() const = 0;
    virtual bool contentStale() const = 0;
    virtual bool childrenStale() const = 0;
    virtual const std::vector<ChatMessage>& chatMessages() const = 0;
    virtual const std::optional<std::string>& streamingChatReply() const = 0;
    virtual bool isSendingChat() const = 0;
    virtual const std::string& chatDraft() const = 0;
    virtual const std::vector<Skill>& chatSkills() const = 0;
    virtual bool skillsInstalled() const = 0;
    // The stage of the concept's video job; none before the job reports one.
    virtual const std::optional<VideoGenerationStage>& videoStage() const = 0;
    virtual const std::optional<std::string>& videoErrorMessage() const = 0;
    virtual const std::optional<std::string>& audioErrorMessage() const = 0;

    virtual void expand(std::vector<Skill> extraSkills, bool includeVideo, bool includeAudio) = 0;
    virtual void regenerate(std::optional<bool> includeVideo, std::optional<bool> includeAudio) = 0;
    virtual void expandQuote(const std::string& quote) = 0;
    virtual void stop() = 0;
    virtual void dismissCostWarning() = 0;
    virtual void refreshProviderConfigFlags() = 0;
    // Saves the explanation of the loaded concept (a blank or unchanged text is ignored).
    virtual void updateContent(const std::string& text) = 0;
    virtual void send() = 0;
    virtual void setChatDraft(std::string text) = 0;
    virtual void setChatSkills(std::vector<Skill> skills) = 0;
    virtual void setSelectedTab(DetailTab tab) = 0;
    virtual void cancelVideoGeneration() = 0;
    virtual void cancelAudioGeneration() = 0;
    virtual void removeVideo() = 0;
    virtual void removeAudio() = 0;

signals:
    void changed(kelvra::ConceptField field);
};

}  // namespace kelvra
