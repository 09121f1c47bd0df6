// The consultant inbox window inside the running shell, over the fake backend with a signed-in
// consultant: the account menu's count of pending reviews follows what is done in the inbox.

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>

#include <cstdlib>
#include <string>

#include "app/shell/application_shell.h"
#include "presentation/viewmodels/accounts/auth_manager.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/views/accounts/user_menu.h"
#include "presentation/views/main_window/single_windows.h"
#include "presentation/views/reviews/reviewer_inbox_view.h"
#include "support/fake_backend_server.h"
#include "support/shell_fixture.h"

namespace kelvra::test {
namespace {

constexpr const char* kConsultant = "rita@x.io";

class ReviewerInboxShellTest : public ::testing::Test {
protected:
    ReviewerInboxShellTest() {
        FakeAccount rita;
        rita.email = kConsultant;
        rita.password = "pw";
        rita.firstName = "Rita";
        rita.surname = "Stone";
        backend.addAccount(rita);
        FakeAccount ann;
        ann.email = "ann@x.io";
        ann.password = "pw";
        backend.addAccount(ann);
        FakeReviewer reviewer;
        reviewer.userId = backend.account(kConsultant)->id;
        backend.addReviewer(reviewer);
        for (const char* title : {"Plates", "Tides", "Dunes"}) {
            FakeReviewRequest q;
            q.authorEmail = "ann@x.io";
            q.reviewerUserId = reviewer.userId;
            q.conceptTitle = title;
            q.conceptBody = "Why?";
            q.status = "pending";
            requests.push_back(backend.addReviewRequest(q));
        }
        ::setenv("KELVRA_BACKEND_URL", backend.baseUrl().c_str(), 1);
        c = harness.build();
    }
    ~ReviewerInboxShellTest() override {
        shell.reset();
        c.reset();
        settle();
        backend.stop();
        ::unsetenv("KELVRA_BACKEND_URL");
    }

    void start() {
        c->accounts.authManager->login(kConsultant, "pw");
        ASSERT_TRUE(QTest::qWaitFor([&] { return c->accounts.authManager->isLoggedIn(); }, 10000));
        shell = std::make_unique<ApplicationShell>(*c, LaunchOptions{});
        window = shell->showMainWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->startupTask()->isFinished(); }, 20000));
    }
    // The account menu's entry for the pending reviews, as the open menu shows it.
    QString pendingEntry() const {
        auto* control = window->findChild<UserMenu*>(QStringLiteral("user-menu"));
        if (!control) return {};
        emit control->menu()->aboutToShow();
        for (QAction* a : control->menu()->actions())
            if (a->objectName() == QLatin1String("user-menu-pending-reviews")) return a->text();
        return {};
    }

    FakeBackendServer backend;
    std::vector<std::string> requests;
    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};
    std::unique_ptr<DIContainer> c;
    std::unique_ptr<ApplicationShell> shell;
    QMainWindow* window = nullptr;
};

TEST_F(ReviewerInboxShellTest, DecliningARequestLowersTheMenusCountAtOnce) {
    start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pendingEntry() == QStringLiteral("Pending reviews (3)…"); }, 20000))
        << pendingEntry().toStdString();
    auto* inbox = qobject_cast<ReviewerInboxView*>(shell->windows().open(QStringLiteral("reviewer-inbox")));
    ASSERT_TRUE(inbox);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return inbox->listModel() && !inbox->listModel()->loading() &&
                   inbox->listModel()->pages().size() == 4;
        },
        10000));
    ReviewerInboxRequestModel& opened = *inbox->requestModel();
    opened.open(requests[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.detail().has_value(); }, 10000));
    bool declined = false;
    opened.respond(false, [&] { declined = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return declined; }, 10000));
    EXPECT_EQ(pendingEntry(), QStringLiteral("Pending reviews (2)…"));
}

}  // namespace
}  // namespace kelvra::test
