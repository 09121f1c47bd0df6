// A session the backend ends, seen in the whole application over the fake backend: once a request
// and its refresh are both refused, the account shows signed out everywhere (the account menu
// offers "Log in…", the bell stops and hides), the log-in sheet is offered, and logging in there
// brings everything back.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>

#include <cstdlib>

#include "app/shell/application_shell.h"
#include "presentation/viewmodels/accounts/auth_manager.h"
#include "presentation/viewmodels/community/notification_manager.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "support/fake_backend_server.h"
#include "support/shell_fixture.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

class SessionEndTest : public ::testing::Test {
protected:
    SessionEndTest() {
        FakeAccount ann;
        ann.email = "ann@x.io";
        ann.password = "pw";
        backend.addAccount(ann);
        backend.addNotification("ann@x.io", FakeNotification{});
        ::setenv("KELVRA_BACKEND_URL", backend.baseUrl().c_str(), 1);
        c = harness.build();
    }
    ~SessionEndTest() override {
        shell.reset();
        c.reset();
        settle();
        ::unsetenv("KELVRA_BACKEND_URL");
    }

    template <class T = QWidget>
    T* find(const char* name) const {
        return shell->mainWindow()->findChild<T*>(QString::fromLatin1(name));
    }
    // The account menu's entries by identifier, as it would open now.
    QStringList menuEntries() const {
        auto* menu = find<QMenu>("user-menu-items");
        emit menu->aboutToShow();
        QStringList names;
        for (QAction* action : menu->actions())
            if (!action->objectName().isEmpty()) names << action->objectName();
        return names;
    }
    std::size_t notificationReads() const { return backend.requests("GET", "/api/notifications").size(); }
    // The visible log-in sheet's control of that name, if the sheet is up.
    template <class T = QWidget>
    T* onLoginSheet(const char* name) const {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                if (auto* found = top->findChild<T*>(QString::fromLatin1(name))) return found;
        return nullptr;
    }

    FakeBackendServer backend;
    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};
    std::unique_ptr<DIContainer> c;
    std::unique_ptr<ApplicationShell> shell;
};

TEST_F(SessionEndTest, ARequestAndItsRefreshRefusedSignTheAccountOutEverywhere) {
    shell = std::make_unique<ApplicationShell>(*c, LaunchOptions{});
    shell->showMainWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->startupTask()->isFinished(); }, 20000));
    AuthManager& auth = *c->accounts.authManager;
    auth.login("ann@x.io", "pw");
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth.isLoggedIn(); }, 10000));
    auto* bell = find("nav-notifications");
    ASSERT_TRUE(bell);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bell->isVisible() && c->community.notificationManager->unreadCount() == 1; }));
    EXPECT_TRUE(menuEntries().contains("user-menu-logout"));

    // The backend ends the session: the access token and the refresh token are both refused.
    backend.expireAccessTokens("ann@x.io");
    backend.expireRefreshTokens("ann@x.io");
    const std::size_t refreshesBefore = backend.requests("POST", "/api/auth/refresh").size();
    harness.timers->advance(30s);  // the bell's next polling round meets the refusal
    ASSERT_TRUE(QTest::qWaitFor([&] { return !auth.isLoggedIn(); }, 10000));
    EXPECT_EQ(backend.requests("POST", "/api/auth/refresh").size(), refreshesBefore + 1);

    // Signed out for that account, which stays listed.
    ASSERT_EQ(auth.accounts().size(), 1u);
    EXPECT_EQ(auth.activeEmail(), std::optional<std::string>("ann@x.io"));
    const QStringList entries = menuEntries();
    EXPECT_TRUE(entries.contains("user-menu-login"));
    EXPECT_FALSE(entries.contains("user-menu-logout"));
    EXPECT_FALSE(entries.contains("user-menu-my-discussions"));
    // The bell hides and its polling stops.
    EXPECT_FALSE(bell->isVisible());
    EXPECT_FALSE(c->community.notificationManager->isAvailable());
    const std::size_t readsAfter = notificationReads();
    harness.timers->advance(90s);
    QCoreApplication::processEvents();
    EXPECT_EQ(notificationReads(), readsAfter) << "no more polling rounds";
    // The log-in sheet is offered.
    EXPECT_TRUE(c->workspace.mainRouter->requiresLogin());
    QLineEdit* email = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (email = onLoginSheet<QLineEdit>("login-email")) != nullptr; }));

    // Logging in there brings the session, the menu and the bell back.
    QTest::keyClicks(email, QStringLiteral("ann@x.io"));
    auto* password = onLoginSheet<QLineEdit>("login-password");
    ASSERT_TRUE(password);
    QTest::keyClicks(password, QStringLiteral("pw"));
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth.isLoggedIn(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c->workspace.mainRouter->requiresLogin(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bell->isVisible(); }));
    EXPECT_TRUE(menuEntries().contains("user-menu-logout"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return notificationReads() > readsAfter; }, 10000)) << "polling again";
}

}  // namespace
}  // namespace kelvra::test
