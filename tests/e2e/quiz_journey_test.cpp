// A whole quiz taken the way a user takes one, with motion on: the quiz made from the detail
// window, each question answered (one wrongly), a page back and forth between them, and the score
// at the end. The questions come from a fake chat-completions service on 127.0.0.1.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include "app/shell/application_shell.h"
#include "data/services/ai/ai_provider_manager.h"
#include "domain/repositories/api_key_store.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "e2e/screen.h"
#include "e2e/x_display.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "presentation/viewmodels/node_detail/concept_quiz_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/views/main_window/single_windows.h"
#include "shared/json_read.h"
#include "support/growing_fixture.h"
#include "support/shell_fixture.h"

namespace kelvra::test {
namespace {

// Three questions; the second option is right in each.
std::string threeQuestions() {
    // The count from 1 only goes into the stem text. The options are counted from 0, so
    // correctIndex 1 names "In the sea", the same number that the button name quiz-option-1
    // carries.
    Json questions = Json::array();
    for (int i = 1; i <= 3; ++i)
        questions.push_back({{"stem", "Where does river " + std::to_string(i) + " end?"},
                             {"options", {"In a lake", "In the sea", "In sand", "Underground"}},
                             {"correctIndex", 1},
                             {"explanation", "Most rivers reach the sea."}});
    return Json{{"questions", questions}}.dump();
}

// The container is built first, then the shell on top of it, then a board with one node. Selecting
// that node opens the detail window, and everything after that goes through its buttons, while the
// quiz model is only read to check what a click did.
TEST(QuizJourneyTest, AWholeQuizAnsweredPagedAndFinishedWithMotionOn) {
    XDisplay& display = sharedDisplay();
    // The display counts as up only once Xvfb has reported a number, so a machine without it skips
    // the test instead of failing.
    if (!display.isUp()) GTEST_SKIP() << "no Xvfb on this machine";
    // The application must exist before any widget is made, and it reads DISPLAY while it is
    // constructed.
    applicationOn(display.name());
    ::setenv("KELVRA_REDUCE_MOTION", "0", 1);
    // Started before its address goes into the environment, and both come before the container is
    // built. Being declared first, it also outlives the container.
    FakeChatService service;
    ::setenv("KELVRA_OPENAI_BASE_URL", service.baseUrl().c_str(), 1);
    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};
    auto c = harness.build();
    // Saved under the same provider id, "openai", that the active tier is given below.
    c->ai.keychain->saveAPIKey("sk-test-quiz", "openai");
    {
        // The shell is built on a reference to the container, so this block ends its life before
        // the container is reset.
        ApplicationShell shell(*c, LaunchOptions{});
        shell.showMainWindow();
        // Nothing is put in the store or opened until the startup task has finished. The macro
        // returns from the test on a timeout, and the shell is then destroyed by leaving the
        // block.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell.startupTask()->isFinished(); }, 20000));
        c->ai.providerManager->setActiveTier(AIProviderTier::custom("openai"));
        GraphViewModel& graph = *c->canvas.graphViewModel;
        CanvasViewportModel& canvasModel = *c->canvas.viewportModel;
        ConceptLoader& detail = *c->selectedConcept.conceptLoader;
        const ConceptQuizModel& quiz = *c->selectedConcept.quizModel;
        const auto now = SystemTimeSource::shared().now();
        // The root comes before the board because the board is made from its id, and both carry
        // the same time.
        NodeInfo root = NodeInfo::makeNew("Rivers", std::nullopt, 0, now);
        root.state = NodeState::expanded;
        root.content = "Rivers carry water from the land to lakes and seas.";
        const auto board = KnowledgeGraphInfo::makeNew(root.id, "Rivers", now);
        c->stores.graphRepository->createGraph(board);
        c->stores.nodeRepository->create(root);
        c->workspace.manager->open(board.id);
        // The board's id alone is not enough: the node selected next must already be among the
        // loaded ones, so an empty list keeps the wait going.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return graph.activeBoardId() == board.id && !graph.allNodes().empty(); }, 20000));

        // Selecting the node is what brings up the detail window; the test never opens the window
        // itself.
        canvasModel.setSelectedNodeId(root.id);
        QWidget* window = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The assignment inside the condition keeps the pointer for the rest of the test.
                // The selection is checked too, so that a window which is visible but not yet
                // about this node does not pass.
                return (window = shell.windows().window(QStringLiteral("detail-panel"))) &&
                       window->isVisible() && detail.selection().nodeId() == root.id;
            },
            10000))
            << "no detail window";
        // Looks the button up by name again at each poll, so one that is rebuilt when the page
        // changes is never used through an old pointer. A hidden or disabled button counts as not
        // there, and null comes back after ten seconds.
        const auto shown = [&](const QString& name) -> QAbstractButton* {
            QAbstractButton* w = nullptr;
            const bool ok = QTest::qWaitFor(
                [&] {
                    w = window->findChild<QAbstractButton*>(name);
                    return w && w->isVisible() && w->isEnabled();
                },
                10000);
            return ok ? w : nullptr;
        };
        // The fatal assertions cannot be used in a lambda that returns a value. This one records
        // the failure and returns false, and the caller's ASSERT_TRUE ends the test.
        const auto press = [&](const QString& name) {
            QAbstractButton* button = shown(name);
            EXPECT_TRUE(button) << name.toStdString() << " never showed";
            if (button) QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            return button != nullptr;
        };
        // A missing label gives an empty string, which equals no expected caption, so the waits
        // below simply poll on.
        const auto caption = [&] {
            auto* label = window->findChild<QLabel*>(QStringLiteral("quiz-question-caption"));
            return label ? label->text() : QString();
        };

        detail.setSelectedTab(DetailTab::quiz);
        // The reply is queued before the click that asks for it, so the request finds it waiting.
        service.enqueueStream(streamedText(threeQuestions()));
        ASSERT_TRUE(press(QStringLiteral("quiz-generate")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return quiz.quizSet().has_value(); }, 20000)) << "no quiz";
        // Fatal, because the loop below relies on there being exactly three questions to page
        // through.
        ASSERT_EQ(quiz.quizSet()->questions.size(), 3u);

        // Each question: its page shows, an answer reveals the right one; the second is answered wrongly.
        const int chosen[] = {1, 2, 1};
        // With 1 as the right index throughout, the choices 1, 2, 1 come out right, wrong, right,
        // which gives the score of 2 correct and 1 wrong at the end.
        for (int q = 0; q < 3; ++q) {
            SCOPED_TRACE("question " + std::to_string(q + 1));
            // The option buttons have the same names on every page, so the caption has to change
            // first; otherwise the press could land on the question before. For q = 1 it waits for
            // "Question 2 of 3".
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return caption() == QStringLiteral("Question %1 of 3").arg(q + 1); }, 10000))
                << "shown: " << caption().toStdString();
            ASSERT_TRUE(press(QStringLiteral("quiz-option-%1").arg(chosen[q])));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // The size is checked before the index, since the list may still be too short.
                    // For q = 1 it needs at least two entries, the second of them being 2.
                    const auto& attempt = quiz.quizSet()->attempt;
                    return attempt.size() > static_cast<std::size_t>(q) &&
                           attempt[static_cast<std::size_t>(q)] == chosen[q];
                },
                10000))
                << "the answer was not taken";
            auto* reveal = window->findChild<QWidget*>(QStringLiteral("quiz-reveal"));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // Found afresh at each poll, as the one seen before the wait may be missing or
                    // belong to an earlier page.
                    reveal = window->findChild<QWidget*>(QStringLiteral("quiz-reveal"));
                    return reveal && reveal->isVisible();
                },
                10000))
                << "the answer is not revealed";
            // The second question is the first that has an answered page behind it.
            if (q == 1) {
                // A page back shows the first answer kept, and forward again.
                ASSERT_TRUE(press(QStringLiteral("quiz-prev")));
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return caption() == QStringLiteral("Question 1 of 3"); }, 10000));
                // Answering the second question with 2 and paging back must leave the first entry
                // at 1.
                EXPECT_EQ(quiz.quizSet()->attempt[0], 1);
                ASSERT_TRUE(press(QStringLiteral("quiz-next")));
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return caption() == QStringLiteral("Question 2 of 3"); }, 10000));
            }
            // There is no press after the third answer: the score is expected to follow from that
            // answer alone.
            if (q < 2) {
                ASSERT_TRUE(press(QStringLiteral("quiz-next")));
            }
        }

        // The end: the score counts two right and one wrong, and the quiz may be taken again.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto* score = window->findChild<QLabel*>(QStringLiteral("quiz-score"));
                return score &&
                       score->accessibleName() == QStringLiteral("Quiz complete. 2 correct, 1 wrong.");
            },
            10000))
            << "the score does not show the finished quiz";
        // Looked up again because the pointer in the wait was local to its lambda.
        auto* score = window->findChild<QLabel*>(QStringLiteral("quiz-score"));
        ASSERT_TRUE(score);
        // The escapes are a check mark, a middle dot and a cross, so the label reads as two right
        // and one wrong. The accessible name above says the same in words.
        EXPECT_EQ(score->text(), QStringLiteral("\u2713 2 \u00B7 \u2717 1"));
        EXPECT_TRUE(shown(QStringLiteral("quiz-replay")));
        // The fades end and leave the last question and its answer painted plainly.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                auto* card = window->findChild<QWidget*>(QStringLiteral("quiz-card"));
                auto* reveal = window->findChild<QWidget*>(QStringLiteral("quiz-reveal"));
                // A fade is taken as over when the widget has no graphics effect left. Both
                // widgets must exist, so a missing one cannot pass as finished.
                return card && reveal && !card->graphicsEffect() && !reveal->graphicsEffect();
            },
            10000))
            << "a fade never ended";
        // Paints at once rather than through the event queue, so the picture taken next shows the
        // window without effects.
        window->repaint();
        screenshot(QStringLiteral("e2e-quiz-finished"));
        // The one stream is the quiz being made; answers, paging and the score must come from what
        // is already held.
        EXPECT_EQ(service.streamedCount(), 1u) << "answering asks the service nothing";
    }
    // The container goes while the harness, the folder with its store and the chat service are all
    // still alive; they are destroyed only when the test returns.
    c.reset();
    settle();
}

}  // namespace
}  // namespace kelvra::test
