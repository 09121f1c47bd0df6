// A user's first session with the real windows on a display of the test's own: the key stored
// through the settings window in the keyring, a board made from a topic, a concept expanded with
// a streamed reply, a chat with it, a quiz, a rename and its undo, a deletion and its undo; then
// the application quits and starts again over the same store, and everything made is there.
// The chat-completions service is a fake on 127.0.0.1.

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QThreadPool>

#include "app/container/di_container.h"
#include "app/container/startup_task.h"
#include "app/shell/application_shell.h"
#include "domain/repositories/api_key_store.h"
#include "domain/repositories/chat_repository.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "domain/repositories/quiz_repository.h"
#include "e2e/app_runs.h"
#include "e2e/screen.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/node_detail/concept_chat_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "presentation/viewmodels/node_detail/concept_quiz_model.h"
#include "presentation/viewmodels/settings/settings_router.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/views/main_window/single_windows.h"
#include "shared/json_read.h"
#include "support/growing_fixture.h"
#include "support/quiz_reply.h"

namespace kelvra::test {
namespace {

// The running application, with the lookups the journey makes in its windows.
struct Session : LiveSession {
    // Searches all descendants of `root` for the object name and the type, so a widget of the
    // right name but another class is not found. A null root gives null, which lets a window that
    // has not opened yet be polled like any other.
    template <class T = QWidget>
    T* find(QWidget* root, const char* name) {
        return root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // The widget once it exists and shows.
    template <class T = QWidget>
    T* await(QWidget* root, const char* name) {
        // The lookup runs anew at each poll, so a widget built during the wait is picked up. The
        // result hangs on `ok` and not on `found`, because after a time-out `found` may still
        // point at a widget that exists but is hidden.
        T* found = nullptr;
        const bool ok =
            QTest::qWaitFor([&] { return (found = find<T>(root, name)) && found->isVisible(); }, 10000);
        // A failed expectation records the name and lets the test go on; the null returned is then
        // stopped by the first assertion in `click`.
        EXPECT_TRUE(ok) << name << " never showed";
        return ok ? found : nullptr;
    }
    QMainWindow* main() const { return shell->mainWindow(); }
    // These references lead into the session's container and must not be used after the session
    // has ended.
    GraphViewModel& graph() const { return *container->canvas.graphViewModel; }
    CanvasViewportModel& canvas() const { return *container->canvas.viewportModel; }
    ConceptLoader& detail() const { return *container->selectedConcept.conceptLoader; }
    // The concept the detail side works on. It is read apart from the canvas's selected node, and
    // the journey waits for each where it needs it.
    SelectedConcept& selection() const { return container->selectedConcept.conceptLoader->selection(); }
    ConceptChatModel& chat() const { return *container->selectedConcept.chatModel; }
    // Gives a copy of the first node whose title matches exactly, or nothing. The copy is a
    // snapshot: its id goes on serving after the node is renamed, but its title does not follow.
    std::optional<NodeInfo> nodeTitled(const std::string& title) const {
        for (const auto& n : graph().allNodes())
            if (n.title == title) return n;
        return std::nullopt;
    }
};

// A fatal assertion in here returns from this function only, not from the test. After a failed
// click the journey runs on to its next wait, which then fails as well.
void click(QWidget* widget) {
    ASSERT_TRUE(widget);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->isVisible() && widget->isEnabled(); }, 10000));
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

TEST(JourneyTest, AFirstSessionIsThereAfterARestart) {
    if (!std::getenv("KELVRA_SECRET_SERVICE_AVAILABLE"))
        GTEST_SKIP() << "no keyring of the test's own (run the suite through scripts/run-tests)";
    XDisplay& display = sharedDisplay();
    if (!display.isUp()) GTEST_SKIP() << "no Xvfb on this machine";
    applicationOn(display.name());
    // Declared ahead of both sessions, so it outlives them and its address is in the environment
    // before the first one starts.
    FakeChatService service;
    ::setenv("KELVRA_OPENAI_BASE_URL", service.baseUrl().c_str(), 1);

    // Kept outside the block because it is compared again after the restart.
    Uuid boardId;
    {
        // The block's end destroys this session, which is the quit; only then is the second one
        // built.
        Session s;
        screenshot(QStringLiteral("e2e-journey-1-started"));

        // The key, through the settings window, into the keyring.
        s.container->settings.settingsRouter->setSelectedTab(SettingsTab::aiProvider);
        QWidget* settings = s.shell->openSettings();
        QLineEdit* field = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return (field = s.find<QLineEdit>(settings, "api-key-field-openai")) && field->isVisible();
            },
            10000))
            << "no key field on the AI Provider tab";
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("sk-test-journey"));
        click(s.await(settings, "api-key-save-openai"));
        // Asks the key store itself, so the settings window is closed only once the key is really
        // held there.
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.container->ai.keychain->hasAPIKey("openai"); }, 10000));
        screenshot(QStringLiteral("e2e-journey-2-key-saved"));
        settings->close();

        // A board from a topic.
        click(s.await(s.main(), "sidebar-new-board"));
        QWidget* topic = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (topic = s.find(s.main(), "new-board-input")) && topic->isVisible(); }, 10000));
        topic->setFocus();
        QTest::keyClicks(topic, QStringLiteral("Tides"));
        // Queued before the click that asks for it, so the reply is ready when the request
        // arrives. The replies below keep the same order.
        service.enqueueStream(
            streamedText(conceptReply("Tides are the rise and fall of the sea.",
                                      {{"Moon", std::string("pull")}, {"Sun"}, {"Coasts"}})));
        click(s.await(s.main(), "new-board-send"));
        // The topic's root and its three concepts, Moon, Sun and Coasts, make 4 nodes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.graph().allNodes().size() == 4; }, 20000))
            << "no board made";
        boardId = *s.graph().activeBoardId();
        QTest::qWait(1500);  // the cards of the board before have faded out
        screenshot(QStringLiteral("e2e-journey-3-board"));

        // Expand a concept from its card, with the reply streamed.
        QWidget* card = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (card = s.find(s.main(), "node-card-Moon")) && card->isVisible(); }, 10000));
        click(card);
        // Generate is looked for only after the canvas has Moon selected.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return s.canvas().selectedNodeId() == s.nodeTitled("Moon")->id; }, 5000));
        service.enqueueStream(
            streamedText(conceptReply("The moon pulls the water.", {{"Gravity"}, {"Orbit"}})));
        click(s.await(s.main(), "card-generate"));
        // Gravity and Orbit join the 4 nodes there: 6.
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.graph().allNodes().size() == 6; }, 20000))
            << "no expansion";
        screenshot(QStringLiteral("e2e-journey-4-expanded"));

        // Chat with it in the detail panel.
        const auto moon = s.nodeTitled("Moon");
        ASSERT_TRUE(moon);
        s.canvas().setSelectedNodeId(moon->id);
        QWidget* panel = s.shell->windows().open(QStringLiteral("detail-panel"));
        // The id alone is not enough: the chat starts once the concept's content is there too.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return s.selection().nodeId() == moon->id && s.selection().content(); }, 10000));
        QWidget* chat = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (chat = s.find(panel, "chat-input")) && chat->isVisible(); },
                                    10000));
        chat->setFocus();
        QTest::keyClicks(chat, QStringLiteral("Why twice a day?"));
        service.enqueueStream(streamedText("Because the earth turns under two bulges."));
        click(s.await(panel, "chat-send"));
        // The question and its answer make 2 messages. The second condition holds the journey back
        // while the answer is still being sent.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return s.chat().chatMessages().size() == 2 && !s.chat().isSendingChat(); }, 20000));
        screenshot(QStringLiteral("e2e-journey-5-chat"));

        // A quiz.
        s.detail().setSelectedTab(DetailTab::quiz);
        service.enqueueStream(streamedText(quizReply(3)));
        click(s.await(panel, "quiz-generate"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return s.container->selectedConcept.quizModel->quizSet().has_value(); }, 20000));
        screenshot(QStringLiteral("e2e-journey-6-quiz"));
        s.detail().setSelectedTab(DetailTab::concept_);

        // Rename in the panel's header, then undo from the canvas's toast.
        QTest::mouseDClick(s.find(panel, "detail-title"), Qt::LeftButton);
        QLineEdit* title = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (title = s.find<QLineEdit>(panel, "detail-title-edit")) && title->isVisible(); },
            5000));
        // Typing replaces the selected text; without this the old title would stay mixed in and
        // "Lunar pull" would never match.
        title->selectAll();
        QTest::keyClicks(title, QStringLiteral("Lunar pull"));
        QTest::keyClick(title, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.nodeTitled("Lunar pull").has_value(); }, 10000));
        screenshot(QStringLiteral("e2e-journey-7-renamed"));
        click(s.await(s.main(), "undo-toast-action"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.nodeTitled("Moon").has_value(); }, 10000))
            << "rename not undone";

        // Delete from the menu, then undo.
        const auto orbit = s.nodeTitled("Orbit");
        ASSERT_TRUE(orbit);
        // The menu action is given no node, so the one to delete has to be selected first.
        s.canvas().setSelectedNodeId(orbit->id);
        auto* del = s.main()->findChild<QAction*>(QStringLiteral("menu-delete-node"));
        ASSERT_TRUE(del);
        del->trigger();
        // Orbit has no concepts under it, so the count drops by one, from 6 to 5.
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.graph().allNodes().size() == 5; }, 10000))
            << "not deleted";
        screenshot(QStringLiteral("e2e-journey-8-deleted"));
        click(s.await(s.main(), "undo-toast-action"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.graph().allNodes().size() == 6; }, 10000))
            << "deletion not undone";
        screenshot(QStringLiteral("e2e-journey-9-restored"));
    }

    // Quit and start again: everything made is there.
    Session again;
    // No board is opened here: the new session has to come up on the same one by itself.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return again.graph().activeBoardId() == boardId && again.graph().allNodes().size() == 6; },
        20000));
    screenshot(QStringLiteral("e2e-journey-10-restarted"));
    // Finding the old title shows that the undone rename was stored, not just shown.
    const auto moon = again.nodeTitled("Moon");
    ASSERT_TRUE(moon);
    EXPECT_TRUE(again.nodeTitled("Orbit"));
    // Chat, quiz and board are read from the repositories, past the view models, so the checks are
    // on what the store kept.
    EXPECT_EQ(again.container->stores.chatRepository->fetchMessages(moon->id).size(), 2u);
    EXPECT_TRUE(again.container->stores.quizRepository->fetchQuiz(moon->id).has_value());
    EXPECT_EQ(again.container->stores.graphRepository->fetchGraph(boardId)->title, "Tides");
}

}  // namespace
}  // namespace kelvra::test
