/*
 * Runs the quiz of the selected concept: generation on the pool, answering, paging and replay on
 * the GUI thread. generateQuiz starts a numbered run that is kept in a map until its result is
 * delivered, and the delivery decides by that number and the concept id whether to clear the busy
 * flag and show the quiz. Signals of the selection drive the rest: they cancel a run, drop or
 * reset what is shown, or hand in a snapshot with the stored quiz. Answers change the quiz in
 * memory first and are then queued for the store in order.
 */
#include "presentation/viewmodels/node_detail/concept_quiz_model.h"

#include <QThreadPool>
#include <algorithm>
#include <stdexcept>

#include "domain/generation/model_selection.h"
#include "domain/usecases/concept_records_use_case.h"
#include "domain/usecases/generate_quiz_use_case.h"
#include "presentation/viewmodels/node_detail/concept_failure.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"

namespace kelvra {

ConceptQuizModel::ConceptQuizModel(SelectedConcept& selection, ConceptQuizDependencies dependencies,
                                   QObject* parent)
    : QObject(parent),
      selection_(selection),
      deps_(std::move(dependencies)),
      pool_(deps_.pool ? deps_.pool : QThreadPool::globalInstance()),
      writes_(this, pool_) {
    connect(&selection_, &SelectedConcept::loadRequested, this, [this] { stop(); });
    connect(&selection_, &SelectedConcept::stopRequested, this, &ConceptQuizModel::stop);
    connect(&selection_, &SelectedConcept::leaving, this, [this] { setQuizSet(std::nullopt); });
    // Emptying the selection clears the busy flag but requests no stop here; a move to another
    // concept resets nothing at this point.
    connect(&selection_, &SelectedConcept::nodeIdChanged, this, [this] {
        if (!selection_.nodeId()) reset();
    });
    connect(&selection_, &SelectedConcept::snapshotRead, this, &ConceptQuizModel::show);
}

// Destroying a run's own stop source requests nothing, so work still running hears of the end
// through its slot's token.
ConceptQuizModel::~ConceptQuizModel() = default;

void ConceptQuizModel::generateQuiz() {
    const auto& node = selection_.node();
    if (!selection_.nodeId() || !deps_.generateQuiz || !node) return;
    if (node->state == NodeState::preview || node->state == NodeState::generating) return;
    if (generatingQuiz_) return;
    setGeneratingQuiz(true);
    setQuizError(std::nullopt);
    // The busy check above does not rule out a live run: reset() clears the flag and leaves
    // quizRun_ set. Such a run is cancelled before its number is replaced.
    stop();

    const Uuid id = *selection_.nodeId();
    const std::optional<std::string> modelId = deps_.modelId ? deps_.modelId() : std::nullopt;
    const std::uint64_t runId = ++nextRun_;
    auto run = std::make_unique<Run>(pool_);
    run->slot.start(
        this,
        [useCase = deps_.generateQuiz, providerOf = deps_.provider, id, modelId,
         runStop = run->stop.get_token()](std::stop_token slotStop) {
            // Either stop ends the work: the model's own (stop) or the slot's (destruction).
            std::stop_source either;
            // A stop requested before this line still counts, since the callback then runs at
            // once. Both callbacks refer to `either`, so they must be declared after it to be
            // destroyed before it.
            std::stop_callback bySlot(slotStop, [&either] { either.request_stop(); });
            std::stop_callback byModel(runStop, [&either] { either.request_stop(); });
            const std::shared_ptr<AIProvider> provider = providerOf ? providerOf() : nullptr;
            if (!provider) throw std::logic_error("no AI provider is wired to the quiz");
            const std::string model = ModelSelection::effectiveModel(*provider, modelId);
            return useCase->execute(id, *provider, model, kQuizQuestionCount, {}, either.get_token());
        },
        [this, id, runId](TaskResult<QuizSet> result) {
            runs_.erase(runId);  // the slot goes; its delivery (this call) is already under way
            // A run stopped by a load clears the busy state when it ends, unless a newer one runs.
            if (quizRun_ == runId || quizRun_ == 0) setGeneratingQuiz(false);
            if (quizRun_ == runId) quizRun_ = 0;
            if (result.ok()) {
                // Stored for the concept it was written for; shown only while that concept is
                // the selected one (a late quiz never lands on another).
                if (selection_.nodeId() != id) return;
                setQuizSet(std::move(result).value());
                setQuizIndex(0);
            } else if (!result.cancelled() && selection_.nodeId() == id) {
                // The quiz on show, answers included, stays.
                setQuizError(conceptFailureText(result.error()));
            }
        });
    // The delivery finds its run by number, so it must not arrive before this entry and quizRun_
    // are set.
    runs_.emplace(runId, std::move(run));
    quizRun_ = runId;
}

void ConceptQuizModel::stop() {
    if (!quizRun_) return;
    // The number is cleared first, so a second call does nothing. The run stays in the map until
    // its delivery, which then finds 0 and clears the busy flag.
    if (auto it = runs_.find(std::exchange(quizRun_, 0)); it != runs_.end()) it->second->stop.request_stop();
}

void ConceptQuizModel::selectAnswer(std::int64_t question, std::int64_t option) {
    if (!quizSet_) return;
    QuizSet& quiz = *quizSet_;
    // The answers and the questions are separate lists, so the index is checked against both
    // before either is read.
    if (question < 0 || question >= static_cast<std::int64_t>(quiz.attempt.size())) return;
    if (option < 0 || question >= static_cast<std::int64_t>(quiz.questions.size())) return;
    const auto q = static_cast<std::size_t>(question);
    if (option >= static_cast<std::int64_t>(quiz.questions[q].options.size())) return;
    if (quiz.attempt[q]) return;  // the first choice is final until a replay
    quiz.attempt[q] = option;
    // The quiz was changed in place, past setQuizSet, so the signal is sent by hand.
    emit quizSetChanged();
    persistAttempt();
}

void ConceptQuizModel::replayQuiz() {
    if (!quizSet_) return;
    // Also sizes the answers to the questions, one empty entry for each.
    quizSet_->attempt.assign(quizSet_->questions.size(), std::nullopt);
    emit quizSetChanged();
    setQuizIndex(0);
    persistAttempt();
}

void ConceptQuizModel::advanceQuiz(std::int64_t step) {
    if (!quizSet_) return;
    // Five questions give a last index of 4, so a step of 1 from 4 stays at 4. An empty quiz gives
    // 0, not -1.
    const std::int64_t last =
        std::max<std::int64_t>(static_cast<std::int64_t>(quizSet_->questions.size()), 1) - 1;
    setQuizIndex(std::min(last, std::max<std::int64_t>(quizIndex_ + step, 0)));
}

std::optional<std::string> ConceptQuizModel::quizBadge() const {
    if (!quizSet_) return std::nullopt;
    return QuizScore::compute(*quizSet_).badge();
}

bool ConceptQuizModel::quizzesEnabled() const {
    return deps_.quizzesEnabled && deps_.quizzesEnabled();
}

std::int64_t ConceptQuizModel::quizIndexAfterReload(std::int64_t index, const std::optional<QuizSet>& quiz) {
    // Index 4 in a quiz now of three questions becomes 0, while index 2 stays.
    if (quiz && index != 0 && index >= static_cast<std::int64_t>(quiz->questions.size())) return 0;
    return index;
}

void ConceptQuizModel::show(const NodeSnapshot& snapshot) {
    // When the snapshot did not read the quiz, the one on show stays. The index is checked
    // afterwards, against whichever quiz is then held.
    if (snapshot.quizRead) setQuizSet(snapshot.quiz);
    setQuizIndex(quizIndexAfterReload(quizIndex_, quizSet_));
}

void ConceptQuizModel::reset() {
    setQuizSet(std::nullopt);
    setQuizIndex(0);
    setGeneratingQuiz(false);
    setQuizError(std::nullopt);
}

void ConceptQuizModel::persistAttempt() {
    // The answers belong to the quiz's own concept, and are saved only while it is the selected one.
    if (!selection_.nodeId() || !quizSet_ || !deps_.records || quizSet_->nodeId != *selection_.nodeId())
        return;
    OrderedWrites::Write write;
    // The write takes copies, so later answers or another quiz cannot alter it. Each save carries
    // the whole list of answers, so the last one queued must also land last.
    write.work = [records = deps_.records, nodeId = quizSet_->nodeId, attempt = quizSet_->attempt] {
        records->saveQuizAttempt(nodeId, attempt);
    };
    // A failed save is dropped: the answers stay on show and the stored ones as they were.
    writes_.enqueue(std::move(write));
}

void ConceptQuizModel::setQuizSet(std::optional<QuizSet> quiz) {
    if (quizSet_ == quiz) return;
    quizSet_ = std::move(quiz);
    emit quizSetChanged();
}
void ConceptQuizModel::setQuizIndex(std::int64_t index) {
    if (quizIndex_ == index) return;
    quizIndex_ = index;
    emit quizIndexChanged();
}
void ConceptQuizModel::setGeneratingQuiz(bool on) {
    if (generatingQuiz_ == on) return;
    generatingQuiz_ = on;
    emit generatingQuizChanged();
}
void ConceptQuizModel::setQuizError(std::optional<std::string> text) {
    if (quizError_ == text) return;
    quizError_ = std::move(text);
    emit quizErrorChanged();
}

}  // namespace kelvra
