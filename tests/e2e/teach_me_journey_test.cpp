// Teach Me end to end with the real windows on a display of the test's own: a small text file is
// picked in the sheet, uploaded as a hosted book to a fake web backend, taught at depth 1 with
// replies from a fake chat-completions service, and "Open board" shows the new board on the
// canvas with its root selected.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <fstream>

#include "app/shell/application_shell.h"
#include "data/backend/backend_api_client.h"
#include "data/services/ai/ai_provider_manager.h"
#include "domain/repositories/api_key_store.h"
#include "e2e/screen.h"
#include "e2e/x_display.h"
#include "presentation/design/dialogs.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/teach_me/teach_me_view_model.h"
#include "presentation/views/teach_me/teach_me_sheet.h"
#include "support/fake_backend_server.h"
#include "support/growing_fixture.h"
#include "support/shell_fixture.h"

namespace kelvra::test {
namespace {

// Answers a request to open a file at once with the path it was given, so no dialog appears that
// the test would have to drive. A request to save gets no path.
class OneFileDialogs final : public FileDialogs {
public:
    explicit OneFileDialogs(QString path) : path_(std::move(path)) {}
    std::optional<QString> saveFile(QWidget*, const SaveFileRequest&) override { return std::nullopt; }
    std::optional<QString> openFile(QWidget*, const OpenFileRequest&) override { return path_; }

private:
    QString path_;
};

// Looks once through the descendants of each top-level window. A widget that is visible but
// disabled counts as absent, so a button found here can be clicked.
template <class T = QWidget>
T* shownNamed(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = top->findChild<T*>(QString::fromLatin1(name));
            found && found->isVisible() && found->isEnabled())
            return found;
    return nullptr;
}

// Polls for up to twenty seconds and gives null if the widget never becomes visible and enabled;
// callers check the result before they use it.
template <class T = QWidget>
T* waitShown(const char* name) {
    T* found = nullptr;
    if (!QTest::qWaitFor([&] { return (found = shownNamed<T>(name)) != nullptr; }, 20000)) return nullptr;
    return found;
}

// The sheet is driven by its buttons, and its model's phase tells when each stage is over:
// configure after the upload, done after the teaching. Only then is the board opened and the
// canvas checked.
TEST(TeachMeJourneyTest, AFileIsUploadedTaughtAndItsBoardOpened) {
    XDisplay& display = sharedDisplay();
    if (!display.isUp()) GTEST_SKIP() << "no Xvfb on this machine";
    applicationOn(display.name());
    FakeChatService chat;
    ::setenv("KELVRA_OPENAI_BASE_URL", chat.baseUrl().c_str(), 1);
    FakeBackendServer backend;
    FakeAccount ann;
    ann.email = "ann@x.io";
    ann.password = "pw";
    backend.addAccount(ann);
    ::setenv("KELVRA_BACKEND_URL", backend.baseUrl().c_str(), 1);

    TempDir dir;
    const auto file = dir / "Botany notes.txt";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything can read it.
    std::ofstream(file) << "Plants grow toward light. Roots take up water and minerals from the soil. "
                           "Leaves turn sunlight into sugar.\n";
    OneFileDialogs dialogs(QString::fromStdString(file.string()));
    ShellHarness harness{dir / "store.sqlite"};
    // The harness gets a plain pointer, so the dialogs are declared before it and outlive it. It
    // has to be set before build() for the container to be made with it.
    harness.fileDialogs = &dialogs;
    auto c = harness.build();
    c->ai.keychain->saveAPIKey("sk-test-teach", "openai");
    // Puts the account in place with tokens taken straight from the fake backend, so this test
    // needs no log-in sheet.
    const TokenPair tokens = backend.issueTokens(ann.email);
    c->backend.authClient->setActiveAccount(ann.email);
    c->backend.authClient->setTokens(tokens.access, tokens.refresh);
    // One reply is enough: the depth is 1 and the list of child questions is empty. Its title is
    // what the root must show on the canvas at the end.
    chat.enqueueOneShot(oneShotText(R"({"title":"Plant growth","content":"Plants grow toward light [p1].",)"
                                    R"("childQuestions":[]})"));
    {
        ApplicationShell shell(*c, LaunchOptions{});
        shell.showMainWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell.startupTask()->isFinished(); }, 20000));
        // The id matches the one the key was saved under.
        c->ai.providerManager->setActiveTier(AIProviderTier::custom("openai"));

        auto* teach = waitShown<QAbstractButton>("teach-me");
        ASSERT_TRUE(teach);
        teach->click();
        auto* sheet = waitShown<TeachMeSheet>("teach-me-sheet");
        ASSERT_TRUE(sheet);
        // The sheet can be on screen before its model exists, so the pointer is taken only after
        // it is no longer null.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->models().state != nullptr; }, 20000));
        TeachMeViewModel* model = sheet->models().state;

        auto* choose = waitShown<QAbstractButton>("teach-me-choose-file");
        ASSERT_TRUE(choose);
        // The path comes back from the dialogs object above. The upload button is then waited for,
        // as it may not be enabled until a file is chosen.
        choose->click();
        auto* start = waitShown<QAbstractButton>("teach-me-start-upload");
        ASSERT_TRUE(start);
        start->click();
        // Upload and processing are over once the phase reaches configure. If it stops elsewhere,
        // the message prints the phase it was left in.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->phase().is(TeachMePhase::Kind::configure); }, 20000))
            << ::testing::PrintToString(model->phase());
        // Checked first because the next line reads through it.
        ASSERT_TRUE(model->draft());
        EXPECT_EQ(model->draft()->status, "active");

        auto* depth = waitShown<QAbstractButton>("teach-me-depth-1");
        ASSERT_TRUE(depth);
        depth->click();
        waitShown<QAbstractButton>("teach-me-start-teaching")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->phase().is(TeachMePhase::Kind::done); }, 30000))
            << ::testing::PrintToString(model->phase());
        // The wait looked only at the kind of phase; this also compares the number it carries.
        EXPECT_EQ(model->phase(), TeachMePhase::done(1));
        // Both ids are copied out while the sheet is still open, since opening the board closes it
        // and the sheet is not touched again.
        const auto board = sheet->models().run->taughtBoardId();
        const auto root = sheet->models().run->createdRootId();
        ASSERT_TRUE(board && root);

        auto* open = waitShown<QAbstractButton>("teach-me-open-board");
        ASSERT_TRUE(open);
        open->click();
        GraphViewModel& graph = *c->canvas.graphViewModel;
        CanvasViewportModel& canvasModel = *c->canvas.viewportModel;
        // Gives a copy of the root's node as the graph holds it now, or nothing while it has not
        // been loaded.
        auto rootOnCanvas = [&]() -> std::optional<NodeInfo> {
            for (const NodeInfo& n : graph.allNodes())
                if (n.id == *root) return n;
            return std::nullopt;
        };
        const bool shown = QTest::qWaitFor(
            [&] {
                // All three must hold at the same poll: the board is the active one, its root is
                // selected, and the node is among those loaded. The selection alone could be set
                // before the nodes arrive.
                return graph.activeBoardId() == *board && canvasModel.selectedNodeId() == root &&
                       rootOnCanvas();
            },
            20000);
        // Taken before the assertion below, which leaves the test and closes the windows with it.
        if (!shown) screenshot(QStringLiteral("e2e-teach-me-open-board"));
        ASSERT_TRUE(shown) << "the taught board is not on the canvas with its root selected";
        // The wait has just found the node, so there is a value to read here.
        EXPECT_EQ(rootOnCanvas()->title, "Plant growth");
        EXPECT_EQ(graph.allNodes().size(), 1u) << "the new board holds the one taught concept";
        EXPECT_FALSE(shownNamed("teach-me-sheet")) << "the sheet closed";
    }
    // The container goes while the dialogs, both servers and the folder are still alive, and after
    // the shell that was built on it.
    c.reset();
    settle();
}

}  // namespace
}  // namespace kelvra::test
