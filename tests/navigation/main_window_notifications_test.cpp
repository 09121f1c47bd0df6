// The main window driving the real notification store over the in-memory service: later changes
// of the signed-in state start and stop polling, and the application becoming active reloads.

#include <gtest/gtest.h>

#include <memory>

#include "domain/community/local_stub_notification_service.h"
#include "presentation/viewmodels/community/notification_manager.h"
#include "support/manual_timers.h"
#include "support/navigation_fixture.h"
#include "support/task_waits.h"

namespace kelvra::test::navigation {
namespace {

using namespace std::chrono_literals;

NotificationItem unread(std::string title) {
    NotificationItem n;
    n.id = Uuid::random();
    n.postId = Uuid::random();
    n.postTitle = std::move(title);
    return n;
}

class MainWindowNotificationsTest : public NavigationFixture {
protected:
    ~MainWindowNotificationsTest() override { window.reset(); }

    void setSignedIn(bool value) {
        signedIn = value;
        emit store.loggedInChanged();
    }
    bool shows(std::size_t count) {
        return QTest::qWaitFor([&] { return store.items().size() == count; });
    }

    ManualTimers timers;
    bool signedIn = false;
    std::shared_ptr<LocalStubNotificationService> service = std::make_shared<LocalStubNotificationService>();
    NotificationManager store{NotificationManager::Dependencies{
        .service = service,
        .isLoggedIn = [this] { return signedIn; },
        .timers = timers,
        .pool = &pool,
    }};
};

TEST_F(MainWindowNotificationsTest, SignInStartsPollingAndLoadsSignOutStopsActivationRefreshes) {
    service->inject(unread("first"));
    signedIn = true;  // already signed in at first display: the window starts nothing
    auto& model = makeWindow({}, &store);
    model.appear();
    test::settle(pool);
    EXPECT_FALSE(store.isPolling());
    EXPECT_TRUE(store.items().empty());

    setSignedIn(false);
    setSignedIn(true);
    EXPECT_TRUE(store.isPolling());
    EXPECT_TRUE(store.isLoading());  // the load runs at once, not one period later
    ASSERT_TRUE(shows(1));
    EXPECT_EQ(store.unreadCount(), 1);

    service->inject(unread("second"));
    model.applicationBecameActive();
    ASSERT_TRUE(shows(2));
    service->inject(unread("third"));
    timers.advance(30s);
    ASSERT_TRUE(shows(3));

    setSignedIn(false);
    EXPECT_FALSE(store.isPolling());
    service->inject(unread("fourth"));
    model.applicationBecameActive();  // nobody signed in: nothing is fetched
    timers.advance(60s);
    test::settle(pool);
    EXPECT_EQ(store.items().size(), 3u);
}

}  // namespace
}  // namespace kelvra::test::navigation
