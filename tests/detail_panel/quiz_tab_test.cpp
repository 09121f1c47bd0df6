/*
 * Checks the Quiz tab at two levels. Plain tests feed tables of cases to its static functions for
 * score text, answer styles, spoken options and drag steps. The fixture tests show a real tab over
 * the quiz model, act on it with clicks, drags and keys, and compare labels, button states and
 * focus with the model and the stored attempt. A quiz comes either from the store or from the
 * scripted service, whose answer can be held at a gate so that the states during generation can be
 * observed. The gate has to be set up before the click that asks for a quiz and opened before the
 * result is awaited.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include "detail_panel/detail_panel_fixture.h"
#include "presentation/views/detail/quiz_tab.h"
#include "shared/json_read.h"
#include "support/gate.h"
#include "support/quiz_reply.h"

namespace kelvra {
namespace {

using test::DetailPanelFixture;
using test::failure;
using test::ScriptedReply;
using test::streamedText;
using Style = QuizTab::AnswerStyle;

// The service's answer to a quiz request: `count` questions, the right option at position 1.
std::string gasQuizReply(int count) {
    return test::quizReply(count, "Question ", {"Oxygen", "Carbon dioxide", "Nitrogen", "Helium"});
}

// Keeps one stored concept and a gate for the service. The concept is not loaded by SetUp, so a
// test calls showQuiz() or loadAndSettle() before it builds the tab.
class QuizTabTest : public DetailPanelFixture {
protected:
    NodeInfo node;
    // Holds the service's next answer until the test opens it.
    test::Gate answer;

    void SetUp() override {
        // The base class goes first, because storeConcept() needs the stores it prepares.
        DetailPanelFixture::SetUp();
        node = storeConcept("Photosynthesis");
    }
    void TearDown() override {
        // Opened before the base teardown so that an answer still waiting at the gate cannot hold
        // it up, for example after a failed ASSERT. Tests that opened the gate themselves open it
        // a second time here, so that must stay allowed.
        answer.open();
        DetailPanelFixture::TearDown();
    }
    // Shows the concept with a stored quiz of `count` questions and these answers.
    void showQuiz(int count, std::vector<std::optional<std::int64_t>> attempt = {}) {
        // An attempt has one optional per question, and an empty optional means unanswered. The
        // list may be shorter than the quiz: showQuiz(5, {1}) answers the first question with
        // option 1 and leaves four open.
        storeQuiz(node.id, count, std::move(attempt));
        loadAndSettle(node.id);
    }
    // The service's next answer waits for `answer` to open.
    void holdNextAnswer(ScriptedReply reply) {
        // The callback captures the fixture and uses its gate, so it is set before the reply is
        // moved into the service's queue.
        reply.beforeAnswer = [this] { answer.passIgnoringStop(); };
        service.enqueueStream(std::move(reply));
    }
    // Needs a loaded quiz, since it dereferences quizSet() without a check. It returns a copy, so
    // call it again after each action.
    std::vector<std::optional<std::int64_t>> answers() const { return quiz->quizSet()->attempt; }

    std::unique_ptr<QuizTab> makeTab() {
        auto tab = std::make_unique<QuizTab>(design, *quiz);
        tab->resize(420, 560);
        tab->show();
        QApplication::processEvents();
        return tab;
    }
    QString text(const QuizTab& tab, const char* name) { return find<QLabel>(&tab, name)->text(); }
    QAbstractButton* button(const QuizTab& tab, const QString& name) {
        return find<QAbstractButton>(&tab, name);
    }
    // Drags across the pager by `dx`, `dy` from its centre.
    void drag(QuizTab& tab, int dx, int dy = 0) {
        QWidget* pager = find(&tab, "quiz-pager");
        // ASSERT_NE leaves just this helper, which must therefore return void; the calling test
        // goes on.
        ASSERT_NE(pager, nullptr);
        const QPoint from = pager->rect().center();
        QTest::mousePress(pager, Qt::LeftButton, {}, from);
        // No move event is sent between press and release, so the tab has to work out the drag
        // from these two points. A negative dx is a drag to the left, which asks for the next
        // question.
        QTest::mouseRelease(pager, Qt::LeftButton, {}, from + QPoint(dx, dy));
        QApplication::processEvents();
    }
};

TEST(QuizTabText, ScoreHeaderAndItsSpokenForm) {
    struct Row {
        const char* name;
        QuizScore score;
        const char* header;
        const char* spoken;
    };
    // Scores are given as correct, wrong and total. The number left is the total less both and
    // never below 0: {2, 1, 5} leaves 2, while {4, 3, 5} would give -2 and shows 0. A quiz counts
    // as complete when the answers equal a total above zero, so {0, 0, 0} and {4, 3, 5} keep the
    // long form. A complete quiz with nothing wrong drops the ✗ part from the header but still
    // speaks "0 wrong".
    const Row rows[] = {
        {"nothing answered", {0, 0, 5}, "✓ 0  ·  ✗ 0  ·  5 left", "0 correct, 0 wrong, 5 remaining."},
        {"partly", {2, 1, 5}, "✓ 2  ·  ✗ 1  ·  2 left", "2 correct, 1 wrong, 2 remaining."},
        {"all right", {5, 0, 5}, "✓ 5", "Quiz complete. 5 correct, 0 wrong."},
        {"complete with wrong", {3, 2, 5}, "✓ 3 · ✗ 2", "Quiz complete. 3 correct, 2 wrong."},
        {"no questions", {0, 0, 0}, "✓ 0  ·  ✗ 0  ·  0 left", "0 correct, 0 wrong, 0 remaining."},
        {"more answered than asked", {4, 3, 5}, "✓ 4  ·  ✗ 3  ·  0 left", "4 correct, 3 wrong, 0 remaining."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(QuizTab::scoreHeaderText(row.score), QString::fromUtf8(row.header));
        EXPECT_EQ(QuizTab::scoreAccessibilityLabel(row.score), QString::fromUtf8(row.spoken));
    }
}

TEST(QuizTabText, AnswerStylesAndSpokenOptions) {
    // Question answered with option 2 where option 1 is right; and unanswered.
    EXPECT_EQ(QuizTab::answerStyle(2, 2, 1), Style::chosenWrong);
    EXPECT_EQ(QuizTab::answerStyle(2, 1, 1), Style::correctAnswer);
    EXPECT_EQ(QuizTab::answerStyle(2, 0, 1), Style::otherOption);
    EXPECT_EQ(QuizTab::answerStyle(1, 1, 1), Style::chosenCorrect);
    EXPECT_EQ(QuizTab::answerStyle(std::nullopt, 1, 1), Style::unanswered);

    struct Row {
        Style style;
        bool answered;
        const char* expected;
    };
    // Options count from 0, so index 2 is spoken as "C". A verdict follows for the chosen and the
    // right option; the other options get none, as it would add nothing for the listener.
    const Row rows[] = {
        {Style::chosenCorrect, true, "Option C, Oxygen. Correct"},
        {Style::chosenWrong, true, "Option C, Oxygen. Incorrect"},
        {Style::correctAnswer, true, "Option C, Oxygen. This is the correct answer"},
        {Style::otherOption, true, "Option C, Oxygen"},
        {Style::unanswered, false, "Option C, Oxygen"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(QuizTab::optionAccessibilityLabel(QStringLiteral("Oxygen"), 2, row.style, row.answered),
                  QString::fromUtf8(row.expected));
}

TEST(QuizTabText, DragThreshold) {
    struct Row {
        const char* name;
        QPointF translation;
        bool reduceMotion;
        int step;
    };
    // The distance must be more than 40, so 41 turns a page and 40 does not. Dragging left gives
    // +1 and dragging right gives -1. A vertical drag has no horizontal part to count, and reduced
    // motion gives 0 even at 120.
    const Row rows[] = {
        {"left past 40", {-41, 0}, false, 1},         {"right past 40", {41, 0}, false, -1},
        {"exactly -40", {-40, 0}, false, 0},          {"exactly 40", {40, 0}, false, 0},
        {"short of the minimum", {-29, 0}, false, 0}, {"vertical", {0, -120}, false, 0},
        {"reduce motion", {-120, 0}, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(QuizTab::pageStep(row.translation, row.reduceMotion), row.step);
    }
}

TEST_F(QuizTabTest, WithoutAQuizItOffersOneThenShowsProgressOrTheFailure) {
    loadAndSettle(node.id);
    auto tab = makeTab();
    EXPECT_TRUE(shows(tab.get(), "quiz-empty"));
    // Queued before the click, since the request is sent from there. With the answer held, the
    // loading view can be checked without racing the failure.
    holdNextAnswer(failure(500));
    click(button(*tab, "quiz-generate"));
    EXPECT_TRUE(quiz->isGeneratingQuiz());
    EXPECT_TRUE(shows(tab.get(), "quiz-loading"));
    EXPECT_FALSE(shows(tab.get(), "quiz-empty"));

    answer.open();
    settle();
    ASSERT_TRUE(quiz->quizError());
    EXPECT_TRUE(shows(tab.get(), "quiz-error"));
    EXPECT_EQ(text(*tab, "quiz-error-message"), QString::fromStdString(*quiz->quizError()));
    // Two empty strings would pass the comparison above, so the message must also contain
    // something.
    EXPECT_FALSE(text(*tab, "quiz-error-message").isEmpty());
    click(button(*tab, "quiz-error-retry"));
    settle();
    // One request came from the generate button and one from Retry, which shows that Retry really
    // asks the service again.
    EXPECT_EQ(service.streamedCount(), 2u);
}

TEST_F(QuizTabTest, AWrongAnswerMarksTheRowsAndRevealsTheRightOne) {
    showQuiz(5);
    auto tab = makeTab();
    EXPECT_EQ(text(*tab, "quiz-score"), QStringLiteral("✓ 0  ·  ✗ 0  ·  5 left"));
    // With nothing answered there is nothing to replay; the button comes on after the first
    // answer.
    EXPECT_FALSE(button(*tab, "quiz-replay")->isEnabled());
    EXPECT_EQ(text(*tab, "quiz-question-caption"), QStringLiteral("Question 1 of 5"));
    for (int i = 0; i < 4; ++i) {
        auto* row = button(*tab, QStringLiteral("quiz-option-%1").arg(i));
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->accessibleName().startsWith(QStringLiteral("Option ") + QChar('A' + i)));
        EXPECT_TRUE(row->isEnabled());
    }
    EXPECT_FALSE(shows(tab.get(), "quiz-reveal"));

    // Option 2 is wrong here and option 1 is right, so one click yields all three kinds of row:
    // chosen wrong, right answer and other.
    click(button(*tab, "quiz-option-2"));
    EXPECT_EQ(answers()[0], 2);
    EXPECT_EQ(button(*tab, "quiz-option-2")->accessibleName(),
              QStringLiteral("Option C, Nitrogen. Incorrect"));
    EXPECT_EQ(button(*tab, "quiz-option-1")->accessibleName(),
              QStringLiteral("Option B, Carbon dioxide. This is the correct answer"));
    EXPECT_EQ(button(*tab, "quiz-option-0")->accessibleName(), QStringLiteral("Option A, Oxygen"));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(button(*tab, QStringLiteral("quiz-option-%1").arg(i))->isEnabled());
    EXPECT_TRUE(shows(tab.get(), "quiz-reveal"));
    EXPECT_EQ(text(*tab, "quiz-correct-answer"), QStringLiteral("Correct answer: Carbon dioxide"));
    EXPECT_EQ(text(*tab, "quiz-score"), QStringLiteral("✓ 0  ·  ✗ 1  ·  4 left"));
    EXPECT_EQ(find(tab.get(), "quiz-score")->accessibleName(),
              QStringLiteral("0 correct, 1 wrong, 4 remaining."));
    EXPECT_TRUE(button(*tab, "quiz-replay")->isEnabled());

    // A second click on the answered question changes nothing.
    button(*tab, "quiz-option-1")->setEnabled(true);
    click(button(*tab, "quiz-option-1"));
    EXPECT_EQ(answers()[0], 2);
    settle();
    EXPECT_EQ(quizzes->fetchQuiz(node.id)->attempt[0], 2) << "the first answer is saved";

    click(button(*tab, "quiz-replay"));
    // The parentheses make a vector of five empty optionals: replay clears the answers but keeps
    // the number of questions.
    EXPECT_EQ(answers(), std::vector<std::optional<std::int64_t>>(5));
    EXPECT_FALSE(shows(tab.get(), "quiz-reveal"));
    EXPECT_TRUE(button(*tab, "quiz-option-2")->isEnabled());
}

// Answering, paging and asking for a quiz from the keyboard leave the focus in the quiz: on the
// way on once the options are spent, on the tab while a quiz is written, on its first option then.
TEST_F(QuizTabTest, KeyboardFocusStaysInTheQuizWhereTheUserActed) {
    loadAndSettle(node.id);
    auto tab = makeTab();
    tab->activateWindow();
    // Qt reports a focus widget only for the active window, so the focus checks below mean nothing
    // until this holds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab.get()));
    const auto focusName = [] {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    };

    holdNextAnswer(streamedText(gasQuizReply(3)));
    button(*tab, "quiz-generate")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button(*tab, "quiz-generate"), Qt::Key_Space);
    ASSERT_TRUE(shows(tab.get(), "quiz-loading"));
    // The generate button that had the focus gives way to the loading view. The tab must take the
    // focus itself, or the next key would go elsewhere.
    EXPECT_EQ(QApplication::focusWidget(), tab.get()) << "focus went to " << focusName().toStdString();
    answer.open();
    settle();
    ASSERT_TRUE(quiz->quizSet());
    EXPECT_EQ(focusName(), QStringLiteral("quiz-option-0")) << "the new quiz's first option";

    QTest::keyClick(button(*tab, "quiz-option-0"), Qt::Key_Space);
    EXPECT_EQ(answers()[0], 0);
    // Answering disables the option rows, the focused one among them, so the focus has to move on
    // to a control that still works.
    EXPECT_EQ(focusName(), QStringLiteral("quiz-next")) << "after the answer";
    QTest::keyClick(button(*tab, "quiz-next"), Qt::Key_Space);
    EXPECT_EQ(text(*tab, "quiz-question-caption"), QStringLiteral("Question 2 of 3"));
    EXPECT_TRUE(tab->isAncestorOf(QApplication::focusWidget()))
        << "after paging: " << focusName().toStdString();

    // Return and Enter answer as Space does.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        const std::size_t at = static_cast<std::size_t>(quiz->quizIndex());
        SCOPED_TRACE(at);
        QAbstractButton* option = button(*tab, "quiz-option-1");
        option->setFocus(Qt::TabFocusReason);
        QTest::keyClick(option, key);
        // Waits for the answer because a button may carry out its click some time after the key.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers()[at] == 1; }));
        if (at + 1 < answers().size()) QTest::keyClick(button(*tab, "quiz-next"), Qt::Key_Space);
    }
}

TEST_F(QuizTabTest, PagingByButtonsDragsAndKeysStopsAtTheEnds) {
    showQuiz(3);
    auto tab = makeTab();
    EXPECT_FALSE(button(*tab, "quiz-prev")->isEnabled());
    EXPECT_TRUE(button(*tab, "quiz-next")->isEnabled());
    click(button(*tab, "quiz-next"));
    EXPECT_EQ(text(*tab, "quiz-question-caption"), QStringLiteral("Question 2 of 3"));

    drag(*tab, -60);
    EXPECT_EQ(quiz->quizIndex(), 2);
    EXPECT_FALSE(button(*tab, "quiz-next")->isEnabled());
    drag(*tab, 40);  // exactly 40: no page
    EXPECT_EQ(quiz->quizIndex(), 2);
    drag(*tab, 45);
    EXPECT_EQ(quiz->quizIndex(), 1);

    // A drag that starts on an answer row pages and does not answer.
    auto* row = button(*tab, "quiz-option-0");
    // Press and release are 65 pixels apart, which is past the threshold and to the left, so the
    // next page is due. In a row wider than 70 pixels both points lie inside it, and a plain
    // button would take that as a click; the empty attempt below shows that it did not answer.
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(row->width() - 5, row->height() / 2));
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(row->width() - 70, row->height() / 2));
    QApplication::processEvents();
    EXPECT_EQ(quiz->quizIndex(), 2);
    EXPECT_EQ(answers(), std::vector<std::optional<std::int64_t>>(3));

    // The arrow keys are sent to the tab itself and not to a button in it.
    tab->setFocus();
    QTest::keyClick(tab.get(), Qt::Key_Left);
    EXPECT_EQ(quiz->quizIndex(), 1);
    QTest::keyClick(tab.get(), Qt::Key_Right);
    EXPECT_EQ(quiz->quizIndex(), 2);
    QTest::keyClick(tab.get(), Qt::Key_Right);
    EXPECT_EQ(quiz->quizIndex(), 2) << "the last question stays";
    EXPECT_EQ(text(*tab, "quiz-question-caption"), QStringLiteral("Question 3 of 3"));
}

TEST_F(QuizTabTest, ReduceMotionTurnsNoPageAndFadesNothing) {
    showQuiz(3);
    auto tab = makeTab();
    click(button(*tab, "quiz-next"));
    EXPECT_TRUE(tab->isAnimating());

    // Changed while the tab is open and the first fade may still be running, so the setting has to
    // take effect without building the tab again.
    design.accessibility().setReduceMotion(true);
    drag(*tab, -80);
    EXPECT_EQ(quiz->quizIndex(), 1);
    // Reduced motion turns off paging by drag but not by button, so each question can still be
    // reached.
    click(button(*tab, "quiz-next"));
    EXPECT_EQ(quiz->quizIndex(), 2);
    EXPECT_FALSE(tab->isAnimating());
    click(button(*tab, "quiz-option-0"));
    EXPECT_TRUE(shows(tab.get(), "quiz-reveal"));
    EXPECT_FALSE(tab->isAnimating());
}

// A fade that has run to its end is deleted with its effect; the next page must not touch it.
TEST_F(QuizTabTest, AnsweringAndPagingAfterAFinishedFadeKeepsEveryAnswer) {
    showQuiz(3);
    auto tab = makeTab();
    for (int question = 0; question < 3; ++question) {
        click(button(*tab, "quiz-option-1"));
        ASSERT_TRUE(shows(tab.get(), "quiz-reveal")) << question;
        // Waiting here runs the event loop until the fade has ended and can be cleaned up. Without
        // the wait, the next click would meet a running fade, which is not the case under test.
        QTRY_VERIFY_WITH_TIMEOUT(!tab->isAnimating(), 5000);
        if (question < 2) {
            click(button(*tab, "quiz-next"));
            EXPECT_EQ(quiz->quizIndex(), question + 1);
            QTRY_VERIFY_WITH_TIMEOUT(!tab->isAnimating(), 5000);
        }
    }
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(answers(), (std::vector<std::optional<std::int64_t>>{1, 1, 1}));
    settle();
    EXPECT_EQ(quizzes->fetchQuiz(node.id)->attempt, (std::vector<std::optional<std::int64_t>>{1, 1, 1}));
}

TEST_F(QuizTabTest, RegeneratingKeepsTheQuizUnderAnOverlayWithTheHeaderButtonsOff) {
    // One question is answered so that the replay button starts enabled; its turning off below is
    // then caused by the regeneration.
    showQuiz(5, {1});
    auto tab = makeTab();
    EXPECT_TRUE(button(*tab, "quiz-replay")->isEnabled());
    holdNextAnswer(failure(500));
    click(button(*tab, "quiz-regenerate"));
    EXPECT_TRUE(quiz->isGeneratingQuiz());
    EXPECT_TRUE(shows(tab.get(), "quiz-regenerating"));
    EXPECT_TRUE(shows(tab.get(), "quiz-question-stem"));
    EXPECT_FALSE(button(*tab, "quiz-regenerate")->isEnabled());
    EXPECT_FALSE(button(*tab, "quiz-replay")->isEnabled());

    // A failed regeneration leaves the old quiz and shows no error.
    answer.open();
    settle();
    // The model does hold the error, but the tab shows it only where there is no quiz to fall back
    // on, as in the test that starts without one.
    EXPECT_TRUE(quiz->quizError());
    EXPECT_FALSE(shows(tab.get(), "quiz-regenerating"));
    EXPECT_FALSE(shows(tab.get(), "quiz-error"));
    EXPECT_TRUE(shows(tab.get(), "quiz-question-stem"));
}

}  // namespace
}  // namespace kelvra
