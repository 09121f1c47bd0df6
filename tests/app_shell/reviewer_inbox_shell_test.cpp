// The consultant inbox window inside the running shell, over the fake backend with a signed-in
// consultant: the account menu's count of pending reviews follows what is done in the inbox, and
// the inbox follows the account's session.

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>

#include <cstdlib>
#include <string>

#include "app/shell/application_shell.h"
#include "backend_shell_fixture.h"
#include "presentation/viewmodels/accounts/auth_manager.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/views/accounts/user_menu.h"
#include "presentation/views/main_window/single_windows.h"
#include "presentation/views/reviews/reviewer_inbox_view.h"

namespace kelvra::test {
namespace {

constexpr const char* kConsultant = "rita@x.io";

class ReviewerInboxShellTest : public BackendShellTest {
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
        buildOverBackend();
    }

    void start() { signInAndShow(kConsultant); }
    // The account menu's entry for the pending reviews, as the open menu shows it.
    QString pendingEntry() const {
        auto* control = window->findChild<UserMenu*>(QStringLiteral("user-menu"));
        if (!control) return {};
        emit control->menu()->aboutToShow();
        for (QAction* a : control->menu()->actions())
            if (a->objectName() == QLatin1String("user-menu-pending-reviews")) return a->text();
        return {};
    }

    std::vector<std::string> requests;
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

// A log-out leaves nothing of the open inbox; its own "Log in" asks for the log-in, and the
// session that starts fills the inbox at once, not at the next poll.
TEST_F(ReviewerInboxShellTest, TheOpenInboxFollowsTheSession) {
    start();
    auto* inbox = qobject_cast<ReviewerInboxView*>(shell->windows().open(QStringLiteral("reviewer-inbox")));
    ASSERT_TRUE(inbox);
    const auto loaded = [&] {
        return inbox->listModel() && !inbox->listModel()->loading() &&
               inbox->listModel()->pages().size() == 4;
    };
    ASSERT_TRUE(QTest::qWaitFor(loaded, 10000));
    ReviewerInboxRequestModel& opened = *inbox->requestModel();
    opened.open(requests[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.detail().has_value(); }, 10000));
    auto* todo = inbox->findChild<QAbstractButton*>(QStringLiteral("inbox-tab-todo"));
    ASSERT_EQ(todo->text(), QStringLiteral("To do 3"));

    bool loggedOut = false;
    c->accounts.authManager->logout([&] { loggedOut = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return loggedOut; }, 10000));
    EXPECT_TRUE(inbox->listModel()->pages().empty());
    EXPECT_FALSE(opened.detail());
    EXPECT_EQ(todo->text(), QStringLiteral("To do 0"));
    auto* logIn = inbox->findChild<QAbstractButton*>(QStringLiteral("inbox-log-in"));
    ASSERT_TRUE(logIn && logIn->isVisibleTo(inbox));
    logIn->click();
    EXPECT_TRUE(c->workspace.mainRouter->requiresLogin());

    // The inbox's own pages (the account menu counts with pages of one).
    const auto pages = [&] {
        std::size_t n = 0;
        for (const auto& r : backend.requests("GET", "/api/review-requests"))
            n += r.queryValue("limit") == std::optional<std::string>("20") ? 1 : 0;
        return n;
    };
    const std::size_t sent = pages();
    c->accounts.authManager->login(kConsultant, "pw");
    ASSERT_TRUE(QTest::qWaitFor([&] { return todo->text() == QStringLiteral("To do 3"); }, 10000));
    EXPECT_EQ(pages(), sent + 4) << "loaded once, at once";
    EXPECT_FALSE(logIn->isVisibleTo(inbox));
}

}  // namespace
}  // namespace kelvra::test
