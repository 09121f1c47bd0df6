// The quiz of the loaded concept: writing a new one, the answers, paging, replay and the badge.

#include <algorithm>

#include "domain/generation/model_selection.h"
#include "domain/usecases/generate_quiz_use_case.h"
#include "presentation/viewmodels/node_detail/node_detail_backend.h"

namespace kelvra {

void NodeDetailViewModel::generateQuiz() {
    if (!selected_->nodeId() || !backend_->generateQuiz || !selected_->node()) return;
    if (selected_->node()->state == NodeState::preview || selected_->node()->state == NodeState::generating)
        return;
    if (generatingQuiz_) return;
    setGeneratingQuiz(true);
    setQuizError(std::nullopt);
    if (quizRun_) cancelRun(quizRun_);

    const Uuid id = *selected_->nodeId();
    const std::optional<std::string> modelId = deps_.modelId ? deps_.modelId() : std::nullopt;
    auto run = std::make_shared<std::uint64_t>(0);
    quizRun_ = *run = startRun(
        [backend = backend_, id, modelId](std::stop_token stop) {
            const std::shared_ptr<AIProvider> provider = backend->resolveProvider();
            const std::string model = ModelSelection::effectiveModel(*provider, modelId);
            return backend->generateQuiz->execute(id, *provider, model, kQuizQuestionCount, {}, stop);
        },
        [this, id, run](TaskResult<QuizSet> result) {
            // A run stopped by a load clears the busy state when it ends, unless a newer one runs.
            if (quizRun_ == *run || quizRun_ == 0) setGeneratingQuiz(false);
            if (quizRun_ == *run) quizRun_ = 0;
            if (result.ok()) {
                // Stored for the concept it was written for; shown only while that concept is
                // the loaded one (a late quiz never lands on another).
                if (selected_->nodeId() != id) return;
                setQuizSet(std::move(result).value());
                setQuizIndex(0);
            } else if (!result.cancelled() && selected_->nodeId() == id) {
                // The quiz on show, answers included, stays.
                setQuizError(userMessage(result.error()));
            }
        });
}

void NodeDetailViewModel::selectAnswer(std::int64_t question, std::int64_t option) {
    if (!quizSet_) return;
    QuizSet& quiz = *quizSet_;
    if (question < 0 || question >= static_cast<std::int64_t>(quiz.attempt.size())) return;
    if (option < 0 || question >= static_cast<std::int64_t>(quiz.questions.size())) return;
    const auto q = static_cast<std::size_t>(question);
    if (option >= static_cast<std::int64_t>(quiz.questions[q].options.size())) return;
    if (quiz.attempt[q]) return;  // the first choice is final until a replay
    quiz.attempt[q] = option;
    emit quizSetChanged();
    persistQuizAttempt();
}

void NodeDetailViewModel::replayQuiz() {
    if (!quizSet_) return;
    quizSet_->attempt.assign(quizSet_->questions.size(), std::nullopt);
    emit quizSetChanged();
    setQuizIndex(0);
    persistQuizAttempt();
}

void NodeDetailViewModel::advanceQuiz(std::int64_t step) {
    if (!quizSet_) return;
    const std::int64_t last =
        std::max<std::int64_t>(static_cast<std::int64_t>(quizSet_->questions.size()), 1) - 1;
    setQuizIndex(std::min(last, std::max<std::int64_t>(quizIndex_ + step, 0)));
}

std::optional<std::string> NodeDetailViewModel::quizBadge() const {
    if (!quizSet_) return std::nullopt;
    return QuizScore::compute(*quizSet_).badge();
}

void NodeDetailViewModel::persistQuizAttempt() {
    // The answers belong to the quiz's own concept, and are saved only while it is the loaded one.
    if (!selected_->nodeId() || !quizSet_ || !backend_->sources.quizzes ||
        quizSet_->nodeId != *selected_->nodeId())
        return;
    StoreWrite write;
    write.work = [backend = backend_, nodeId = quizSet_->nodeId, attempt = quizSet_->attempt] {
        saveQuizAttempt(backend->sources, nodeId, attempt);
    };
    // A failed save is dropped: the answers stay on show and the stored ones as they were.
    enqueueWrite(std::move(write));
}

}  // namespace kelvra
