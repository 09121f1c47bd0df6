// The chat about the loaded concept: sending the draft, the reply while it streams, and the
// skills offered for a message.

#include "data/services/ai/skill_library.h"
#include "domain/generation/model_selection.h"
#include "domain/usecases/chat_with_node_use_case.h"
#include "presentation/tasks/progress_relay.h"
#include "presentation/viewmodels/node_detail/node_detail_backend.h"
#include "shared/text.h"

namespace kelvra {

struct NodeDetailViewModel::ChatOutcome {
    std::exception_ptr error;
    // The concept read again after the exchange (not after a cancellation: then a load or a newer
    // exchange reads it).
    std::optional<NodeSnapshot> snapshot;
};

namespace {

// The most skills offered for one query.
constexpr std::size_t kSkillSuggestions = 10;

}  // namespace

void NodeDetailViewModel::send() {
    logUsage(Usage::chatMessage);
    const std::string message = text::trimmed(chatDraft_);
    if (message.empty() || !selected_->nodeId()) return;
    const Uuid id = *selected_->nodeId();

    // The user's message shows at once; the stored conversation replaces it when the exchange ends.
    std::vector<ChatMessage> shown = chatMessages_;
    shown.push_back(ChatMessage{Uuid::random(), id, ChatRole::user, message, time_->now(), {}});
    assign(chatMessages_, std::move(shown), &NodeDetailViewModel::chatMessagesChanged);
    setChatDraft({});
    setSendingChat(true);
    setStreamingChatReply(std::string());
    setErrorMessage(std::nullopt);
    stop();

    const std::uint64_t exchange = ++chatExchange_;
    const std::optional<BoardConfig> board = deps_.boardConfig ? deps_.boardConfig() : std::nullopt;
    const std::optional<std::string> book = board ? board->knowledgeBookId : std::nullopt;
    const std::optional<std::string> modelId = deps_.modelId ? deps_.modelId() : std::nullopt;
    // The reply arrives whole so far; only the newest text matters, and only while this exchange
    // is the newest and its concept is on show.
    LatestValueRelay<std::string> reply(relay_, [this, exchange, id](std::string soFar) {
        if (exchange == chatExchange_ && selected_->nodeId() == id) setStreamingChatReply(std::move(soFar));
    });

    activeRun_ = startRun(
        [backend = backend_, id, message, skills = chatSkills_, book, modelId, reply](std::stop_token stop) {
            ChatOutcome out;
            try {
                const std::shared_ptr<AIProvider> provider = backend->resolveProvider();
                const std::string model = ModelSelection::effectiveModel(*provider, modelId);
                backend->chat->execute(
                    id, message, *provider, skills, model, book,
                    [&reply](const std::string& soFar) { reply.put(soFar); }, stop);
            } catch (...) {  // handed to the GUI thread with the outcome
                out.error = std::current_exception();
                if (isCancellation(out.error)) return out;
            }
            out.snapshot = readSnapshot(backend->sources, id);
            return out;
        },
        [this, exchange](TaskResult<ChatOutcome> result) {
            finishChat(exchange, outcomeOf(std::move(result)));
        });
}

void NodeDetailViewModel::finishChat(std::uint64_t exchange, ChatOutcome out) {
    // A newer exchange owns the chat's state now: a superseded one leaves it (and the
    // conversation it shows) alone.
    if (exchange != chatExchange_) return;
    if (out.snapshot) applySnapshot(*out.snapshot);
    if (!out.error) refreshCost();
    setSendingChat(false);
    setStreamingChatReply(std::nullopt);
    if (out.error && !isCancellation(out.error)) setErrorMessage(userMessage(out.error));
}

void NodeDetailViewModel::skills(const std::string& query, std::function<void(std::vector<Skill>)> onResult) {
    skillSearch_.start(
        this,
        [backend = backend_, query](std::stop_token) {
            if (!backend->skills) return std::vector<Skill>{};
            const std::string providerId = backend->resolveProvider()->providerId();
            return backend->skills->skills(query, providerId, kSkillSuggestions);
        },
        [onResult = std::move(onResult)](TaskResult<std::vector<Skill>> result) {
            if (onResult) onResult(result.ok() ? std::move(result).value() : std::vector<Skill>{});
        });
}

}  // namespace kelvra
