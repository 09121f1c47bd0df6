#pragma once

// The chat about the selected concept: the conversation shown, the draft, the skills chosen for
// the next message, and the reply while it streams. Lives on the GUI thread; the exchange runs on
// the task pool and comes back queued.
//
// - A send cancels the concept's running work first (the selection's `stop`), this model's own
//   earlier exchange among it. An exchange that a newer send or a load superseded touches nothing
//   at its end.
// - The conversation shown is the one of the selection's last accepted read; the user's message
//   shows at once and the stored conversation replaces it when the exchange ends.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/board_config.h"
#include "domain/entities/chat_message.h"
#include "domain/generation/skill.h"
#include "presentation/tasks/task_slot.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"

class QThreadPool;

namespace kelvra {

class AIProvider;
class UsageEventLog;
class ChatWithNodeUseCase;
class ProgressRelay;
class ReadConceptUseCase;
class SkillCatalog;
class TimeSource;

struct ConceptChatDependencies {
    std::shared_ptr<const ChatWithNodeUseCase> chat;
    // Reads the concept again when an exchange ends.
    std::shared_ptr<const ReadConceptUseCase> read;
    std::shared_ptr<SkillCatalog> skills;      // none: no skill is offered
    std::shared_ptr<UsageEventLog> analytics;  // none: nothing is recorded
    // Runs on a worker thread (it may read the keyring); a missing provider fails the exchange.
    std::function<std::shared_ptr<AIProvider>()> provider;
    // Read on the GUI thread at each send: the board's configuration and the chosen text model.
    std::function<std::optional<BoardConfig>()> boardConfig;
    std::function<std::optional<std::string>()> modelId;
    // The clock of the shown messages and the pool; none: the system clock, the global pool.
    TimeSource* time = nullptr;
    QThreadPool* pool = nullptr;
};

class ConceptChatModel : public QObject {
    Q_OBJECT

public:
    ConceptChatModel(SelectedConcept& selection, ConceptChatDependencies dependencies,
                     QObject* parent = nullptr);
    // Drops the deliveries still under way and asks the exchange to stop; waits for nothing.
    ~ConceptChatModel() override;

    // Sends the trimmed draft as a chat turn about the selected concept (records "chat_message"
    // on every call). Shows the user's message at once and the reply while it streams; stops the
    // concept's running work first. Nothing for a blank draft or without a concept.
    void send();
    // Cancels the running exchange; it clears its busy state when it ends.
    void stop();
    // Skills whose names match a typed query, at most 10, for the provider in use; `onResult`
    // runs later on the GUI thread, unless a newer query came first.
    void skills(const std::string& query, std::function<void(std::vector<Skill>)> onResult);

    const std::vector<ChatMessage>& chatMessages() const { return chatMessages_; }
    const std::string& chatDraft() const { return chatDraft_; }
    const std::vector<Skill>& chatSkills() const { return chatSkills_; }
    const std::optional<std::string>& streamingChatReply() const { return streamingChatReply_; }
    bool isSendingChat() const { return sendingChat_; }

    // Set by the views.
    void setChatDraft(std::string text);
    void setChatSkills(std::vector<Skill> skills);

signals:
    void chatMessagesChanged();
    void chatDraftChanged();
    void chatSkillsChanged();
    void streamingChatReplyChanged();
    void sendingChatChanged();
    // An exchange ended with a reply: the session's AI cost moved on.
    void costIncurred();

private:
    struct Backend;
    struct Outcome;

    void finish(std::uint64_t exchange, Outcome outcome);
    void setStreamingChatReply(std::optional<std::string> text);
    void setSendingChat(bool on);
    void setChatMessages(std::vector<ChatMessage> messages);
    template <class T, class U>
    void assign(T& field, U&& value, void (ConceptChatModel::*changed)()) {
        if (field == value) return;
        field = std::forward<U>(value);
        emit(this->*changed)();
    }

    SelectedConcept& selection_;
    ConceptChatDependencies deps_;
    std::shared_ptr<const Backend> backend_;
    TimeSource* time_;
    std::shared_ptr<ProgressRelay> relay_;
    TaskSlot exchangeSlot_;
    TaskSlot skillSearch_;
    TaskSlot usage_;
    std::stop_source exchangeStop_;  // the running exchange's own stop
    std::uint64_t exchange_ = 0;     // the newest exchange
    bool exchangeRunning_ = false;   // the newest exchange has not ended

    std::vector<ChatMessage> chatMessages_;
    std::string chatDraft_;
    std::vector<Skill> chatSkills_;
    std::optional<std::string> streamingChatReply_;
    bool sendingChat_ = false;
};

}  // namespace kelvra
