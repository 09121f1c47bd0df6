/*
 * Runs one chat exchange about a node, from the user's message to the stored reply. execute stores
 * the user's turn, gathers the node's surroundings, the conversation and book passages into a
 * ChatPromptInput, and turns that into a request. The generation runner adds the skills and
 * streams the answer through onDelta. The assistant's turn is written only after a reply with text
 * has come back, so a failed or cancelled generation leaves the user's turn without an answer.
 */
#include "domain/usecases/chat_with_node_use_case.h"

#include "domain/entities/errors.h"
#include "domain/entities/generation_error.h"
#include "domain/generation/skill_name_collector.h"
#include "domain/usecases/node_hierarchy_navigator.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// A failed read gives an empty list instead of an exception, so the chat goes on without these
// titles. The node, its ancestors and the messages are read without such cover, and their failures
// end the chat.
std::vector<std::string> titlesOrNone(NodeRepository& repository, const Uuid& parentId) {
    std::vector<std::string> titles;
    try {
        for (const auto& node : repository.fetchChildren(parentId)) titles.push_back(node.title);
    } catch (const std::exception&) {
        titles.clear();  // the surroundings only enrich the prompt
    }
    return titles;
}

}  // namespace

ChatWithNodeUseCase::ChatWithNodeUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                                         std::shared_ptr<ChatRepository> chatRepository,
                                         std::shared_ptr<const PromptBuilder> promptBuilder,
                                         GenerationRunner generationRunner,
                                         std::shared_ptr<KnowledgeAPI> knowledge, const TimeSource& time)
    : nodeRepository_(std::move(nodeRepository)),
      chatRepository_(std::move(chatRepository)),
      promptBuilder_(std::move(promptBuilder)),
      generationRunner_(std::move(generationRunner)),
      knowledge_(std::move(knowledge)),
      time_(&time) {}

ChatMessage ChatWithNodeUseCase::execute(const Uuid& nodeId, const std::string& userMessage,
                                         AIProvider& provider, const std::vector<Skill>& extraSkills,
                                         const std::string& model,
                                         const std::optional<std::string>& groundedBookId,
                                         const GenerationDeltaHandler& onDelta, std::stop_token stop) const {
    // The trimmed text is used from here on: it is stored, put in the prompt and used to look up
    // passages.
    const std::string message = text::trimmed(userMessage);
    if (message.empty()) throw GenerationError::unknown("Cannot send an empty message.");

    // Checked before the first write, so a chat already cancelled at this point stores nothing.
    throwIfCancelled(stop);
    const std::optional<NodeInfo> read = nodeRepository_->fetch(nodeId);
    if (!read) throw NodeLifecycleError::nodeNotFound(nodeId);
    const NodeInfo& node = *read;

    ChatMessage userTurn;
    userTurn.id = Uuid::random();
    userTurn.nodeId = nodeId;
    userTurn.role = ChatRole::user;
    userTurn.content = message;
    userTurn.createdAt = time_->now();
    // The user's turn records the skills passed in by the caller; the assistant's turn below
    // records the names the runner reports.
    for (const auto& skill : extraSkills) userTurn.skillNames.push_back(skill.name);
    chatRepository_->create(userTurn);

    const std::vector<NodeInfo> ancestors = NodeHierarchyNavigator(nodeRepository_).ancestors(nodeId, stop);
    // Points into ancestors, which must therefore stay alive and unchanged until the input is
    // filled. The parent is found by its id, so the order of the list does not matter. It stays
    // null for a root or when the parent is not in the list.
    const NodeInfo* parent = nullptr;
    if (node.parentId) {
        for (const auto& a : ancestors)
            if (a.id == *node.parentId) {
                parent = &a;
                break;
            }
    }

    ChatPromptInput input;
    input.nodeTitle = node.title;
    input.nodeExplanation = node.content.value_or(std::string());
    if (parent) {
        input.parentTitle = parent->title;
        input.parentExplanation = parent->content;
    }
    // A root has no parent to list children of, so its sibling titles stay empty.
    if (node.parentId) input.siblingTitles = titlesOrNone(*nodeRepository_, *node.parentId);
    input.childTitles = titlesOrNone(*nodeRepository_, nodeId);
    // Read after the user's turn was stored, so the list can already hold the message that
    // userMessage carries as well. Keep this in mind when moving either step.
    input.recentMessages = chatRepository_->fetchMessages(nodeId);
    input.userMessage = message;
    input.groundingPassages = generation::groundingPassages(knowledge_.get(), groundedBookId, message, stop);

    // Stopping here skips the request to the AI, but the user's turn is already stored and stays.
    throwIfCancelled(stop);
    const AIRequest request = promptBuilder_->buildChat(input, model);

    // The callback below holds a reference to this collector, so it is declared first and read
    // only once the generation is over.
    SkillNameCollector collector;
    const AIRequest augmented = generationRunner_.augmented(
        request, extraSkills, [&collector](const std::vector<std::string>& names) { collector.set(names); });

    // A reply without any text is no answer: it fails like an unreadable one rather than being
    // stored as an empty turn.
    std::string reply = generation::consumeAndFinish(
        generationRunner_, GenerationMode::chat, augmented, provider, onDelta, stop, [](std::string text) {
            // Trimming serves the test alone; a reply with text is returned with its own white
            // space kept.
            if (text::trimmed(text).empty()) throw GenerationError::malformedResponse("The reply was empty");
            return text;
        });

    // Reports the generation as successful, before the reply is stored; a store failure below
    // comes after this report.
    generation::reportSuccess(generationRunner_, GenerationMode::chat);

    ChatMessage assistantTurn;
    assistantTurn.id = Uuid::random();
    assistantTurn.nodeId = nodeId;
    assistantTurn.role = ChatRole::assistant;
    assistantTurn.content = std::move(reply);
    // The clock is read again, so this turn carries the time the reply was complete, not the time
    // of the question.
    assistantTurn.createdAt = time_->now();
    assistantTurn.skillNames = collector.names();
    chatRepository_->create(assistantTurn);
    return assistantTurn;
}

}  // namespace kelvra
