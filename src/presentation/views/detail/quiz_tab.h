#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "domain/entities/quiz.h"

class QPropertyAnimation;

namespace kelvra {

class DesignEnvironment;
class ConceptQuizModel;

// The Quiz tab of the detail panel: the concept's quiz one question at a time under a score
// header with replay and regenerate, each answer marked once chosen with the correct answer and
// its explanation, and a row to page between questions (also by a horizontal drag past 40 and
// by the Left and Right keys). Before a quiz exists it offers to write one, shows progress while
// the first is written and a failure with a retry. It keeps no state of its own: everything
// comes from the quiz model, and every action is one of its operations.
class QuizTab : public QWidget {
    Q_OBJECT
public:
    // The look of one answer row.
    enum class AnswerStyle { chosenCorrect, chosenWrong, correctAnswer, otherOption, unanswered };

    // A drag must travel this far before it counts, and further than kPageDistance sideways to
    // turn the page.
    static constexpr qreal kDragMinimumDistance = 30;
    static constexpr qreal kPageDistance = 40;

    QuizTab(const DesignEnvironment& design, ConceptQuizModel& quiz, QWidget* parent = nullptr);

    static QString scoreHeaderText(const QuizScore& score);
    static QString scoreAccessibilityLabel(const QuizScore& score);
    static AnswerStyle answerStyle(std::optional<std::int64_t> chosen, std::int64_t option,
                                   std::int64_t correct);
    static QString optionAccessibilityLabel(const QString& text, std::int64_t index, AnswerStyle style,
                                            bool answered);
    // The page step a finished drag asks for (+1 next, -1 previous, 0 none).
    static int pageStep(QPointF translation, bool reduceMotion);

    // Whether a change of question or an answer is fading in now.
    bool isAnimating() const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void restoreFocus(const QString& name);
    QWidget* buildQuiz(const QuizSet& quiz);
    QWidget* buildScoreHeader(const QuizSet& quiz);
    QWidget* buildQuestionCard(const QuizSet& quiz, std::int64_t index);
    QWidget* buildReveal(const QuizQuestion& question);
    QWidget* buildNavRow(const QuizSet& quiz, std::int64_t current);
    QWidget* buildEmpty();
    QWidget* buildLoading();
    QWidget* buildError(const QString& message);
    void fadeIn(QWidget* widget);
    void placeOverlay();

    const DesignEnvironment& design_;
    ConceptQuizModel& model_;
    QWidget* content_ = nullptr;
    QWidget* overlay_ = nullptr;
    QWidget* pager_ = nullptr;
    // The fade lives inside the opacity effect, which the widget deletes when the fade ends.
    QPointer<QPropertyAnimation> fade_;
    std::optional<QPointF> dragStart_;
    // What was on show at the last rebuild, to fade only what changed.
    std::optional<std::int64_t> shownIndex_;
    bool shownAnswered_ = false;
};

}  // namespace kelvra
