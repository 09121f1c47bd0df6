/*
 * Makes and stores the quiz of one node in a single pass. The node and its ancestors are read into
 * a prompt input, the runner streams the provider's reply, and the reply is validated before the
 * repository is touched. The quiz returned is the one read back after the upsert, so a caller sees
 * what the store holds. A cancellation at any checked step ends the run with an exception.
 */
#include "domain/usecases/generate_quiz_use_case.h"

#include "domain/entities/errors.h"
#include "domain/generation/quiz_validator.h"
#include "domain/usecases/node_hierarchy_navigator.h"

namespace kelvra {

// `time` is kept as a pointer, so the time source must outlive the use case.
GenerateQuizUseCase::GenerateQuizUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                                         std::shared_ptr<QuizRepository> quizRepository,
                                         std::shared_ptr<const PromptBuilder> promptBuilder,
                                         GenerationRunner generationRunner, const TimeSource& time)
    : nodeRepository_(std::move(nodeRepository)),
      quizRepository_(std::move(quizRepository)),
      promptBuilder_(std::move(promptBuilder)),
      generationRunner_(std::move(generationRunner)),
      time_(&time) {}

QuizSet GenerateQuizUseCase::execute(const Uuid& nodeId, AIProvider& provider, const std::string& model,
                                     std::int64_t count, const GenerationDeltaHandler& onDelta,
                                     std::stop_token stop) const {
    throwIfCancelled(stop);
    const std::optional<NodeInfo> read = nodeRepository_->fetch(nodeId);
    if (!read) throw NodeLifecycleError::nodeNotFound(nodeId);
    const NodeInfo& node = *read;

    std::vector<NodeInfo> chain;
    try {
        chain = NodeHierarchyNavigator(nodeRepository_).ancestors(nodeId, stop);
    } catch (const CancellationError&) {
        // Caught ahead of the general handler, so that a cancellation ends the run instead of
        // counting as missing context.
        throw;
    } catch (const std::exception&) {
        chain.clear();  // the quiz is made without its context
    }

    QuizPromptInput input;
    input.nodeTitle = node.title;
    input.nodeExplanation = node.content.value_or(std::string());
    // For ancestors A, B the parent title is B and the root topic A. With no chain the node's own
    // title stands in as the topic; a root sets neither field.
    if (node.parentId) {
        for (const auto& a : chain)
            if (a.id == *node.parentId) {
                input.parentTitle = a.title;
                break;
            }
        input.rootTopic = chain.empty() ? node.title : chain.front().title;
    }
    input.count = count;

    throwIfCancelled(stop);
    const AIRequest request = promptBuilder_->buildQuiz(input, model);
    // The finisher hands the text back unchanged, so a validation error arises outside
    // consumeAndFinish and is not logged by it.
    std::string reply =
        generation::consumeAndFinish(generationRunner_, GenerationMode::quiz, request, provider, onDelta,
                                     stop, [](std::string text) { return text; });

    // The generation itself succeeded; the questions are checked after the report.
    generation::reportSuccess(generationRunner_, GenerationMode::quiz);

    const std::vector<QuizQuestion> questions = QuizValidator::validate(reply);
    quizRepository_->upsert(nodeId, questions, std::string(kPromptVersion));

    if (auto stored = quizRepository_->fetchQuiz(nodeId)) return *stored;
    QuizSet quiz;
    quiz.nodeId = nodeId;
    quiz.questions = questions;
    quiz.promptVersion = std::string(kPromptVersion);
    // One unanswered slot per question: five questions give five empty attempts.
    quiz.attempt.assign(questions.size(), std::nullopt);
    quiz.createdAt = time_->now();
    quiz.updatedAt = quiz.createdAt;
    return quiz;
}

}  // namespace kelvra
