#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "domain/entities/quiz.h"
#include "domain/generation/generation_runner.h"
#include "domain/prompts/prompt_builder.h"
#include "domain/repositories/ai_provider.h"
#include "domain/repositories/node_repository.h"
#include "domain/repositories/quiz_repository.h"
#include "domain/usecases/generation_sequence.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

// Makes the multiple-choice quiz of one concept: asks the AI for questions about it in the
// context of its parent and of the board's main topic, validates them and stores them as the
// concept's quiz, replacing any earlier quiz and its answers. Holds no mutable state.
class GenerateQuizUseCase {
public:
    // The prompt version stored with every quiz made here.
    static constexpr std::string_view kPromptVersion = "quiz-v1";

    GenerateQuizUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                        std::shared_ptr<QuizRepository> quizRepository,
                        std::shared_ptr<const PromptBuilder> promptBuilder, GenerationRunner generationRunner,
                        const TimeSource& time = SystemTimeSource::shared());

    // `count` is the number of questions asked for, passed to the prompt unchanged. A reply that
    // fails validation leaves the earlier quiz and its answers as they were.
    QuizSet execute(const Uuid& nodeId, AIProvider& provider, const std::string& model, std::int64_t count,
                    const GenerationDeltaHandler& onDelta, std::stop_token stop = {}) const;

private:
    std::shared_ptr<NodeRepository> nodeRepository_;
    std::shared_ptr<QuizRepository> quizRepository_;
    std::shared_ptr<const PromptBuilder> promptBuilder_;
    GenerationRunner generationRunner_;
    const TimeSource* time_;
};

}  // namespace kelvra
