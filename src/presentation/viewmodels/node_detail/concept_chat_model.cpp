/*
 * Runs the chat about the selected concept: it shows the user's message at once, streams the reply
 * and then puts the stored conversation in its place. send() starts an exchange on a worker, which
 * returns an Outcome to finish() on the GUI thread. The counter exchange_ marks the newest
 * exchange, and replies or results of older ones are ignored. The selection drives the rest
 * through its signals: it stops the exchange, empties the chat when a concept is left and delivers
 * the messages read from the store.
 */
#include "presentation/viewmodels/node_detail/concept_chat_model.h"

#include <QThreadPool>
#include <stdexcept>

#include "domain/generation/model_selection.h"
#include "domain/repositories/skill_catalog.h"
#include "domain/repositories/usage_event_log.h"
#include "domain/usecases/chat_with_node_use_case.h"
#include "domain/usecases/read_concept_use_case.h"
#include "presentation/tasks/progress_relay.h"
#include "presentation/viewmodels/node_detail/concept_failure.h"
#include "shared/task.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// The most skills offered for one query.
constexpr std::size_t kSkillSuggestions = 10;

}  // namespace

// What the exchange on the pool holds: use cases and services, never the model.
struct ConceptChatModel::Backend {
    std::shared_ptr<const ChatWithNodeUseCase> chat;
    std::shared_ptr<const ReadConceptUseCase> read;
    std::shared_ptr<SkillCatalog> skills;
    std::function<std::shared_ptr<AIProvider>()> provider;

    // Throws when the function is empty or returns nothing, so callers need no null check. During
    // an exchange the error reaches the user through finish(); in a skill search it ends as an
    // empty list.
    std::shared_ptr<AIProvider> resolveProvider() const {
        std::shared_ptr<AIProvider> chosen = provider ? provider() : nullptr;
        if (!chosen) throw std::logic_error("no AI provider is wired to the concept's chat");
        return chosen;
    }
};

struct ConceptChatModel::Outcome {
    // May be set together with `snapshot`: an exchange that failed without being cancelled still
    // reads the concept again.
    std::exception_ptr error;
    // The concept read again after the exchange (not after a cancellation: then a load or a newer
    // exchange reads it).
    std::optional<NodeSnapshot> snapshot;
};

// Sets up the wiring to the selection, which is held by reference and so must outlive this model's
// use of it. A missing time source falls back to the shared system clock.
ConceptChatModel::ConceptChatModel(SelectedConcept& selection, ConceptChatDependencies dependencies,
                                   QObject* parent)
    : QObject(parent),
      selection_(selection),
      deps_(std::move(dependencies)),
      time_(deps_.time ? deps_.time : &SystemTimeSource::shared()),
      relay_(ProgressRelay::to(this)),
      exchangeSlot_(deps_.pool),
      skillSearch_(deps_.pool),
      usage_(deps_.pool) {
    // Shared and const, so a worker can hold it past the life of the model, and several tasks can
    // use it at once.
    backend_ = std::make_shared<const Backend>(Backend{deps_.chat, deps_.read, deps_.skills, deps_.provider});

    connect(&selection_, &SelectedConcept::stopRequested, this, &ConceptChatModel::stop);
    // A load of a concept starts with no skills chosen (emptying the selection keeps them).
    connect(&selection_, &SelectedConcept::loadRequested, this, [this](const std::optional<Uuid>& id) {
        if (id) setChatSkills({});
    });
    connect(&selection_, &SelectedConcept::leaving, this, [this] { setChatMessages({}); });
    connect(&selection_, &SelectedConcept::nodeIdChanged, this, [this] {
        // Acts only when the selection becomes empty. Changing straight from one concept to
        // another leaves the reply and the sending state to finish() or the next send().
        if (selection_.nodeId()) return;
        setStreamingChatReply(std::nullopt);
        setSendingChat(false);
    });
    connect(&selection_, &SelectedConcept::snapshotRead, this,
            [this](const NodeSnapshot& snapshot) { setChatMessages(snapshot.chatMessages); });
}

// The relay is closed first so that no further piece of the reply reaches the model; then the
// running exchange is asked to stop.
ConceptChatModel::~ConceptChatModel() {
    relay_->close();
    exchangeStop_.request_stop();
}

void ConceptChatModel::send() {
    // Logged in a slot of its own with the result dropped, so a slow or failing log neither delays
    // the exchange nor shows an error.
    if (deps_.analytics)
        usage_.start(
            this,
            [analytics = deps_.analytics](std::stop_token) { analytics->log(AnalyticsEvent::chatMessage); },
            [](TaskResult<void>) {});
    const std::string message = text::trimmed(chatDraft_);
    // Returns before anything changes, so a blank message or an empty selection leaves the draft
    // and the messages as they were.
    if (message.empty() || !selection_.nodeId()) return;
    const Uuid id = *selection_.nodeId();

    // The user's message shows at once; the stored conversation replaces it when the exchange ends.
    std::vector<ChatMessage> shown = chatMessages_;
    // Added to a copy, because the setter compares with the present list and would see no change
    // if that list had been extended in place.
    shown.push_back(ChatMessage{Uuid::random(), id, ChatRole::user, message, time_->now(), {}});
    setChatMessages(std::move(shown));
    setChatDraft({});
    setSendingChat(true);
    setStreamingChatReply(std::string());
    selection_.setErrorMessage(std::nullopt);
    // Must come before exchangeStop_ is replaced below: a stop() set off by this call then reaches
    // the previous exchange and not the one about to start.
    selection_.stopWork();

    // With exchange 1 still running, a second send makes this 2; whatever exchange 1 then delivers
    // no longer matches and is dropped.
    const std::uint64_t exchange = ++exchange_;
    exchangeRunning_ = true;
    // A new source, since one that was asked to stop stays that way and would cancel this exchange
    // from the start.
    exchangeStop_ = std::stop_source();
    // The callbacks are read here on the GUI thread, and the worker gets plain values.
    const std::optional<BoardConfig> board = deps_.boardConfig ? deps_.boardConfig() : std::nullopt;
    const std::optional<std::string> book = board ? board->knowledgeBookId : std::nullopt;
    const std::optional<std::string> modelId = deps_.modelId ? deps_.modelId() : std::nullopt;
    // The reply arrives whole so far; only the newest text matters, and only while this exchange
    // is the newest and its concept is on show.
    LatestValueRelay<std::string> reply(relay_, [this, exchange, id](std::string soFar) {
        if (exchange == exchange_ && selection_.nodeId() == id) setStreamingChatReply(std::move(soFar));
    });

    exchangeSlot_.start(
        this,
        [backend = backend_, id, message, skills = chatSkills_, book, modelId, reply,
         ownStop = exchangeStop_.get_token()](std::stop_token slotStop) {
            // Either stop ends the exchange: the model's (stop, a newer send) or the slot's.
            std::stop_source either;
            // If a stop was requested before this point, the callback runs at once, so an early
            // stop is not lost. Both callbacks are declared after `either` and so are destroyed
            // before it, which keeps their reference valid.
            std::stop_callback bySlot(slotStop, [&either] { either.request_stop(); });
            std::stop_callback byModel(ownStop, [&either] { either.request_stop(); });
            Outcome out;
            try {
                const std::shared_ptr<AIProvider> provider = backend->resolveProvider();
                const std::string model = ModelSelection::effectiveModel(*provider, modelId);
                backend->chat->execute(
                    id, message, *provider, skills, model, book,
                    [&reply](const std::string& soFar) { reply.put(soFar); }, either.get_token());
            } catch (...) {  // handed to the GUI thread with the outcome
                out.error = std::current_exception();
                // Leaves before the read below. Other failures go on to it, so that the stored
                // conversation replaces the message shown in advance.
                if (isCancellation(out.error)) return out;
            }
            if (backend->read) out.snapshot = backend->read->read(id);
            return out;
        },
        [this, exchange](TaskResult<Outcome> result) {
            // An exception from the read is not caught in the work. It arrives as a failed result
            // and is turned into an Outcome without a snapshot, so that finish() still clears the
            // sending state.
            if (result.ok()) return finish(exchange, std::move(result).value());
            Outcome out;
            out.error = result.error();
            finish(exchange, std::move(out));
        });
}

void ConceptChatModel::finish(std::uint64_t exchange, Outcome out) {
    // A newer exchange owns the chat's state now: a superseded one leaves it (and the
    // conversation it shows) alone.
    if (exchange != exchange_) return;
    exchangeRunning_ = false;
    // Offered before the streaming reply is cleared, so the stored conversation can be in place
    // when the streamed text goes away.
    if (out.snapshot) selection_.offer(*out.snapshot);
    // A failed or cancelled exchange does not emit this.
    if (!out.error) emit costIncurred();
    setSendingChat(false);
    setStreamingChatReply(std::nullopt);
    if (out.error && !isCancellation(out.error)) selection_.setErrorMessage(conceptFailureText(out.error));
}

// Only asks for the stop. The sending state and the partial reply stay until the work returns and
// finish() clears them; a cancellation shows no error there.
void ConceptChatModel::stop() {
    if (exchangeRunning_) exchangeStop_.request_stop();
}

// Reports through `onResult` on the GUI thread, and a failed search gives an empty list, not an
// error. An empty `onResult` is allowed.
void ConceptChatModel::skills(const std::string& query, std::function<void(std::vector<Skill>)> onResult) {
    skillSearch_.start(
        this,
        [backend = backend_, query](std::stop_token) {
            // Checked before the provider is resolved, so without a catalog a missing provider
            // does not matter.
            if (!backend->skills) return std::vector<Skill>{};
            const std::string providerId = backend->resolveProvider()->providerId();
            return backend->skills->skills(query, providerId, kSkillSuggestions);
        },
        [onResult = std::move(onResult)](TaskResult<std::vector<Skill>> result) {
            if (onResult) onResult(result.ok() ? std::move(result).value() : std::vector<Skill>{});
        });
}

void ConceptChatModel::setChatDraft(std::string text) {
    assign(chatDraft_, std::move(text), &ConceptChatModel::chatDraftChanged);
}
// send() copies the skills into its exchange and does not empty them, so a later change leaves a
// running exchange alone and the choice holds for the next message.
void ConceptChatModel::setChatSkills(std::vector<Skill> skills) {
    assign(chatSkills_, std::move(skills), &ConceptChatModel::chatSkillsChanged);
}
void ConceptChatModel::setChatMessages(std::vector<ChatMessage> messages) {
    assign(chatMessages_, std::move(messages), &ConceptChatModel::chatMessagesChanged);
}
// None means that no reply is under way; an empty string means that one is expected but no text
// has come yet.
void ConceptChatModel::setStreamingChatReply(std::optional<std::string> text) {
    assign(streamingChatReply_, std::move(text), &ConceptChatModel::streamingChatReplyChanged);
}
void ConceptChatModel::setSendingChat(bool on) {
    assign(sendingChat_, on, &ConceptChatModel::sendingChatChanged);
}

}  // namespace kelvra
