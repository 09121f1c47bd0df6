#pragma once

// The running shell over the fake backend: a test adds its accounts and records to `backend` in
// its constructor, then builds the container over it; `signInAndShow` signs an account in and
// shows the main window once the start-up task has run.

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "app/shell/application_shell.h"
#include "presentation/viewmodels/accounts/auth_manager.h"
#include "support/fake_backend_server.h"
#include "support/shell_fixture.h"

namespace kelvra::test {

class BackendShellTest : public ::testing::Test {
protected:
    ~BackendShellTest() override {
        shell.reset();
        c.reset();
        settle();
        backend.stop();
        ::unsetenv("KELVRA_BACKEND_URL");
    }

    // The container, speaking to the fake backend.
    void buildOverBackend() {
        ::setenv("KELVRA_BACKEND_URL", backend.baseUrl().c_str(), 1);
        c = harness.build();
    }
    // Signs `email` (password "pw") in, shows the main window and waits for the start-up task.
    void signInAndShow(const char* email) {
        c->accounts.authManager->login(email, "pw");
        ASSERT_TRUE(QTest::qWaitFor([&] { return c->accounts.authManager->isLoggedIn(); }, 10000));
        shell = std::make_unique<ApplicationShell>(*c, LaunchOptions{});
        window = shell->showMainWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->startupTask()->isFinished(); }, 20000));
    }

    FakeBackendServer backend;
    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};
    std::unique_ptr<DIContainer> c;
    std::unique_ptr<ApplicationShell> shell;
    QMainWindow* window = nullptr;
};

}  // namespace kelvra::test
