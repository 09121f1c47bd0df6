// Closing the main window ends the application as Quit does, also while another of its windows
// is open; and a second launch's request brings a minimised main window back.

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QTimer>

#include "app/shell/application_shell.h"
#include "presentation/views/main_window/single_windows.h"
#include "support/shell_fixture.h"

namespace kelvra::test {
namespace {

class MainWindowCloseTest : public ::testing::Test {
protected:
    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};
    std::unique_ptr<DIContainer> c = harness.build();
    std::unique_ptr<ApplicationShell> shell;

    MainWindowCloseTest() {
        shell = std::make_unique<ApplicationShell>(*c, LaunchOptions{});
        shell->showMainWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shell->startupTask()->isFinished(); }, 20000));
    }
    ~MainWindowCloseTest() override {
        shell.reset();
        c.reset();
        settle();
    }
};

TEST_F(MainWindowCloseTest, ClosingTheMainWindowQuitsWhileAnotherWindowIsOpen) {
    QWidget* other = shell->windows().open(QStringLiteral("help"));
    ASSERT_TRUE(other && QTest::qWaitForWindowExposed(other));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->mainWindow()));
    bool quitting = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, shell.get(), [&] { quitting = true; });
    QTimer::singleShot(0, shell->mainWindow(), [this] { shell->mainWindow()->close(); });
    // Without the quit the loop would run on with the other window; the guard ends it then.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(10000);
    const int status = QApplication::exec();
    EXPECT_EQ(status, 0) << "the application runs on after its main window closed";
    EXPECT_TRUE(quitting);
}

TEST_F(MainWindowCloseTest, ASecondLaunchBringsAMinimisedMainWindowBack) {
    QMainWindow* window = shell->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->setWindowState(window->windowState() | Qt::WindowMinimized);
    ASSERT_TRUE(window->isMinimized());
    shell->raiseMainWindow();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace kelvra::test
