#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/chat_message.h"
#include "domain/generation/generation_runner.h"
#include "domain/generation/skill.h"
#include "domain/prompts/prompt_builder.h"
#include "domain/repositories/ai_provider.h"
#include "domain/repositories/chat_repository.h"
#include "domain/repositories/knowledge_api.h"
#include "domain/repositories/node_repository.h"
#include "domain/usecases/generation_sequence.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

// Answers one message the user writes in a concept's chat: stores the user's turn, asks the AI
// with the concept's context, its conversation and (for a board grounded in a hosted book)
// passages of the book, stores the reply as the assistant's turn and returns it. Holds no
// mutable state.
class ChatWithNodeUseCase {
public:
    // `knowledge` may be null: then no chat is ever grounded.
    ChatWithNodeUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                        std::shared_ptr<ChatRepository> chatRepository,
                        std::shared_ptr<const PromptBuilder> promptBuilder, GenerationRunner generationRunner,
                        std::shared_ptr<KnowledgeAPI> knowledge,
                        const TimeSource& time = SystemTimeSource::shared());

    // A blank message is refused with GenerationError::unknown("Cannot send an empty message.")
    // before anything is read. Once the user's turn is stored it stays, whatever fails later.
    ChatMessage execute(const Uuid& nodeId, const std::string& userMessage, AIProvider& provider,
                        const std::vector<Skill>& extraSkills, const std::string& model,
                        const std::optional<std::string>& groundedBookId,
                        const GenerationDeltaHandler& onDelta, std::stop_token stop = {}) const;

private:
    std::shared_ptr<NodeRepository> nodeRepository_;
    std::shared_ptr<ChatRepository> chatRepository_;
    std::shared_ptr<const PromptBuilder> promptBuilder_;
    GenerationRunner generationRunner_;
    std::shared_ptr<KnowledgeAPI> knowledge_;
    const TimeSource* time_;
};

}  // namespace kelvra
