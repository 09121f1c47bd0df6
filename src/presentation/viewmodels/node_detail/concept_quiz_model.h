#pragma once

// The quiz of the selected concept: writing a new one with the AI, the answers (saved in the
// order they were given), paging, replay and the tab's badge. Lives on the GUI thread; the AI
// work and the store writes run on the pool.
//
// It follows the selection: a load or a stop of the concept's work cancels a running quiz
// generation (which clears the busy flag when it ends, unless a newer one runs); a quiz that
// arrives for a concept that is no longer selected is stored but not shown; leaving the concept
// drops the quiz on show, and emptying the selection resets everything here. Each read of the
// concept shows its stored quiz.

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "domain/entities/quiz.h"
#include "domain/usecases/node_snapshot.h"
#include "presentation/tasks/task_slot.h"
#include "presentation/viewmodels/node_detail/ordered_writes.h"

class QThreadPool;

namespace kelvra {

class AIProvider;
class ConceptRecordsUseCase;
class GenerateQuizUseCase;
class SelectedConcept;

struct ConceptQuizDependencies {
    // None: no quiz is written.
    std::shared_ptr<const GenerateQuizUseCase> generateQuiz;
    // Stores the answers; none: they live in memory only.
    std::shared_ptr<const ConceptRecordsUseCase> records;
    // Runs on a worker (it may read the keyring); none: a generation fails.
    std::function<std::shared_ptr<AIProvider>()> provider;
    // The chosen text model (GUI thread, at each generation); empty: the provider's default.
    std::function<std::optional<std::string>()> modelId;
    // Whether quizzes are on in the settings now; empty: off.
    std::function<bool()> quizzesEnabled;
    // None: the global pool.
    QThreadPool* pool = nullptr;
};

class ConceptQuizModel : public QObject {
    Q_OBJECT

public:
    static constexpr std::int64_t kQuizQuestionCount = 5;

    // `selection` must outlive the model.
    ConceptQuizModel(SelectedConcept& selection, ConceptQuizDependencies dependencies,
                     QObject* parent = nullptr);
    // Drops the delivery of a running generation; answers not saved yet still reach the store.
    ~ConceptQuizModel() override;

    // Writes a new quiz of five questions for the selected concept (only an expanded or flagged
    // one; not while one is being written). The quiz on show stays until the new one arrives; a
    // failure keeps it and shows `quizError`.
    void generateQuiz();
    // Records the first choice for a question and saves the answers; any other call changes
    // nothing.
    void selectAnswer(std::int64_t question, std::int64_t option);
    // Empties every answer, shows the first question and saves.
    void replayQuiz();
    // Moves the question on show by `step`, within the quiz.
    void advanceQuiz(std::int64_t step);
    // Cancels a running generation; it clears the busy flag when it ends.
    void stop();

    const std::optional<QuizSet>& quizSet() const { return quizSet_; }
    std::int64_t quizIndex() const { return quizIndex_; }
    bool isGeneratingQuiz() const { return generatingQuiz_; }
    const std::optional<std::string>& quizError() const { return quizError_; }
    // "2/5", "✓5", "✓3·✗2"; none without a quiz or an answer.
    std::optional<std::string> quizBadge() const;
    // Whether quizzes are on in the settings now.
    bool quizzesEnabled() const;

    // The question shown after the quiz was read again: back to the first when the index is past
    // the quiz's questions, else as it was (also without a quiz).
    static std::int64_t quizIndexAfterReload(std::int64_t index, const std::optional<QuizSet>& quiz);

signals:
    void quizSetChanged();
    void quizIndexChanged();
    void generatingQuizChanged();
    void quizErrorChanged();

private:
    struct Run {
        explicit Run(QThreadPool* pool) : slot(pool) {}
        TaskSlot slot;
        std::stop_source stop;
    };

    void show(const NodeSnapshot& snapshot);
    void reset();
    void persistAttempt();
    void setQuizSet(std::optional<QuizSet> quiz);
    void setQuizIndex(std::int64_t index);
    void setGeneratingQuiz(bool on);
    void setQuizError(std::optional<std::string> text);

    SelectedConcept& selection_;
    ConceptQuizDependencies deps_;
    QThreadPool* pool_;
    // Each generation runs on a slot of its own so that a cancelled one still ends (and clears
    // the busy flag) while a newer one runs.
    std::map<std::uint64_t, std::unique_ptr<Run>> runs_;
    std::uint64_t nextRun_ = 0;
    std::uint64_t quizRun_ = 0;  // the running generation; 0: none
    OrderedWrites writes_;

    std::optional<QuizSet> quizSet_;
    std::int64_t quizIndex_ = 0;
    bool generatingQuiz_ = false;
    std::optional<std::string> quizError_;
};

}  // namespace kelvra
