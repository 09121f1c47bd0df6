// Signing in with the real windows on a display of the test's own: "Log in…" in the account menu
// opens the log-in sheet, the typed account signs in through it, the sheet closes, and after a
// restart the session is restored from the keyring. The web backend is a fake on 127.0.0.1.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QThreadPool>

#include "app/container/di_container.h"
#include "app/container/startup_task.h"
#include "app/shell/application_shell.h"
#include "e2e/app_runs.h"
#include "e2e/screen.h"
#include "presentation/viewmodels/accounts/auth_manager.h"
#include "presentation/viewmodels/accounts/profile_manager.h"
#include "support/fake_backend_server.h"

namespace kelvra::test {
namespace {

// Looks once, without waiting, through the descendants of each top-level window, and gives null
// when no match is visible. A window itself is not matched, only what lies inside it. Callers that
// expect a widget to appear or vanish later poll this.
template <class T = QWidget>
T* visible(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* found = top->findChild<T*>(QString::fromLatin1(name)); found && found->isVisible())
            return found;
    }
    return nullptr;
}

TEST(SignInTest, TheAccountMenuSignsInAndTheSessionSurvivesARestart) {
    // The restart below depends on a keyring that outlasts the first session, so without one of
    // the test's own the test is skipped before anything is started.
    if (!std::getenv("KELVRA_SECRET_SERVICE_AVAILABLE"))
        GTEST_SKIP() << "no keyring of the test's own (run the suite through scripts/run-tests)";
    XDisplay& display = sharedDisplay();
    if (!display.isUp()) GTEST_SKIP() << "no Xvfb on this machine";
    applicationOn(display.name());
    FakeBackendServer backend;
    FakeAccount ann;
    ann.email = "ann@x.io";
    ann.password = "pw-journey";
    ann.about = "annals";
    // The account is known to the backend before the first session starts. Its "about" text is
    // what later shows that the profile came from there.
    backend.addAccount(ann);
    ::setenv("KELVRA_BACKEND_URL", backend.baseUrl().c_str(), 1);

    {
        // Each block holds one run of the application. Leaving this one destroys the session
        // before the next is built, which is what makes the second a restart.
        LiveSession s;
        EXPECT_FALSE(s.container->accounts.authManager->isLoggedIn());
        auto* menu = s.shell->mainWindow()->findChild<QMenu*>(QStringLiteral("user-menu-items"));
        ASSERT_NE(menu, nullptr);
        QAction* logIn = nullptr;
        // Matched by object name, so the wording of the entry does not matter. The action is
        // triggered directly and the menu itself never has to open.
        for (QAction* action : menu->actions())
            if (action->objectName() == QStringLiteral("user-menu-login")) logIn = action;
        ASSERT_NE(logIn, nullptr);
        logIn->trigger();

        QLineEdit* email = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (email = visible<QLineEdit>("login-email")) != nullptr; }, 10000))
            << "the log-in sheet never showed";
        // Being visible to Qt is not yet being on screen, so typing waits until the window system
        // has exposed the sheet.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(email->window()));
        email->setFocus();
        QTest::keyClicks(email, QStringLiteral(" ann@x.io "));
        auto* password = visible<QLineEdit>("login-password");
        ASSERT_NE(password, nullptr);
        password->setFocus();
        QTest::keyClicks(password, QStringLiteral("pw-journey"));
        // "pw-journey" has ten characters, so this shows that no key press was lost.
        EXPECT_EQ(password->text().size(), 10);
        screenshot(QStringLiteral("e2e-sign-in-1-typed"));
        auto* submit = visible("login-submit");
        ASSERT_NE(submit, nullptr);
        // A click on a disabled button does nothing, which would otherwise show up only as a
        // timeout in the log-in wait.
        ASSERT_TRUE(submit->isEnabled());
        QTest::mouseClick(submit, Qt::LeftButton, {}, submit->rect().center());

        ASSERT_TRUE(QTest::qWaitFor([&] { return s.container->accounts.authManager->isLoggedIn(); }, 20000));
        // The sheet closes some time after the log-in is recorded, so it gets a wait of its own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return visible("login-sheet") == nullptr; }, 10000))
            << "the sheet stays open after the log-in";
        EXPECT_EQ(s.container->accounts.profileManager->about(), "annals");
        screenshot(QStringLiteral("e2e-sign-in-2-signed-in"));
    }
    {
        // Nothing is typed in this run, so being logged in can only come from what the first one
        // left behind.
        LiveSession again;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return again.container->accounts.authManager->isLoggedIn(); }, 20000))
            << "the session was not restored";
        EXPECT_EQ(again.container->accounts.authManager->activeEmail(), "ann@x.io");
        // Leave the keyring as it was found.
        bool out = false;
        // Logging out ends through the callback, so the flag is waited for before the session is
        // torn down.
        again.container->accounts.authManager->logoutAll([&] { out = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return out; }, 10000));
    }
}

}  // namespace
}  // namespace kelvra::test
