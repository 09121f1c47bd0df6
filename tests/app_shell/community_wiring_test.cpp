// The container's community over the fake backend: a sign-in (a change of the active account)
// reads the feed, then the notifications, then the user's own posts, and the main window's
// title lookup finds posts in both lists.

#include <gtest/gtest.h>

#include <cstdlib>

#include "presentation/viewmodels/accounts/auth_manager.h"
#include "presentation/viewmodels/community/community_post_directory.h"
#include "presentation/viewmodels/community/discussion_view_model.h"
#include "presentation/viewmodels/community/my_posts_view_model.h"
#include "presentation/viewmodels/community/notification_manager.h"
#include "support/fake_backend_server.h"
#include "support/shell_fixture.h"

namespace kelvra::test {
namespace {

// Seeds the fake backend with one account, a post of its own, a post by someone else and one
// notification, then builds the container and signs in. The own posts are the last of the three
// reads, so once that list holds its single post the earlier two have been asked for and the
// server's request log can be compared as a whole. The posts and the notification are added before
// the sign-in because the sign-in is what sets off the reads.
TEST(CommunityWiring, ASignInReadsFeedThenNotificationsThenOwnPosts) {
    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};
    FakeBackendServer backend;
    FakeAccount ann;
    ann.email = "ann@x.io";
    ann.password = "pw";
    backend.addAccount(ann);
    FakeFeedPost own;
    own.authorEmail = "ann@x.io";
    own.title = "Ann's question";
    backend.addPost(own);
    FakeFeedPost other;
    other.authorEmail = "ben@x.io";
    other.title = "Someone else's";
    backend.addPost(other);
    backend.addNotification("ann@x.io", FakeNotification{});
    ::setenv("KELVRA_BACKEND_URL", backend.baseUrl().c_str(), 1);

    auto c = harness.build();
    ASSERT_TRUE(c->community.discussionService && c->community.discussionViewModel &&
                c->community.myPostsViewModel && c->community.accountReset);
    c->accounts.authManager->login("ann@x.io", "pw");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->community.myPostsViewModel->posts().size() == 1; }, 10000));
    std::vector<std::string> order;
    // The log also holds requests outside these two prefixes, such as the sign-in's, so they are
    // filtered out before the order is compared. "/api/feed/mine" is caught by the "/api/feed"
    // prefix.
    for (const auto& entry : backend.log())
        if (entry.path.starts_with("/api/feed") || entry.path.starts_with("/api/notifications"))
            order.push_back(entry.path);
    EXPECT_EQ(order, (std::vector<std::string>{"/api/feed", "/api/notifications", "/api/feed/mine"}));
    // The feed holds both authors' posts, so Ann's question is in it as well as in her own list: 2
    // here against 1 there.
    EXPECT_EQ(c->community.discussionViewModel->posts().size(), 2u);
    EXPECT_EQ(c->community.notificationManager->unreadCount(), 1);

    CommunityPostDirectory titles(*c->community.discussionViewModel, *c->community.myPostsViewModel);
    EXPECT_EQ(titles.postTitle(c->community.myPostsViewModel->posts()[0].id),
              std::optional<std::string>("Ann's question"));
    ::unsetenv("KELVRA_BACKEND_URL");
    c.reset();
    settle();
}

}  // namespace
}  // namespace kelvra::test
