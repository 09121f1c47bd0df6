// The in-memory community: listing and paging, likes, comments, deletions and reports, copies in
// and out, and many callers at once.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "domain/community/local_stub_discussion_service.h"
#include "shared/task.h"

using namespace kelvra;
using namespace std::chrono_literals;

namespace {

// Cuts posts down to their titles, so one comparison checks both which posts came back and in what
// order, and a failure prints readable names.
std::vector<std::string> titlesOf(const std::vector<DiscussionPost>& posts) {
    std::vector<std::string> out;
    for (const auto& p : posts) out.push_back(p.title);
    return out;
}

using Titles = std::vector<std::string>;

// A service with posts "A", "B", "C" created a minute apart (C newest), and the clock after them.
struct Community {
    // Declared before the service because the service is built with its address. Members are
    // destroyed in reverse order, so the clock also outlives the service.
    ManualTimeSource clock;
    LocalStubDiscussionService service{&clock};
    // These are the values returned at creation, used mainly for their ids and dates. Later likes,
    // comments or deletions do not show in them; read the current state with stored().
    DiscussionPost a, b, c;

    // Each create() moves the clock first, so the dates lie 60, 120 and 180 seconds after the
    // start. The clock is left standing at C's own date.
    Community() {
        a = create("A");
        b = create("B");
        c = create("C");
    }
    // The clock moves before the post is made, so the post has a date of its own. Calling
    // service.createPost directly instead gives it the date of the post before.
    DiscussionPost create(const std::string& title) {
        clock.advance(60s);
        return service.createPost(title, "body of " + title, "Ann Lee", "AL");
    }
    // Reads the post as the service holds it now. A missing post is recorded as a failure and an
    // empty post is returned, so the rest of a row still runs and no empty optional is
    // dereferenced.
    DiscussionPost stored(const Uuid& id) {
        auto p = service.fetchPostDetail(id);
        EXPECT_TRUE(p);
        return p ? *p : DiscussionPost{};
    }
};

}  // namespace

TEST(LocalStubDiscussionService, NewPostIsTheAuthorsOwnWithTheirLike) {
    ManualTimeSource clock;
    LocalStubDiscussionService service(&clock);
    const DiscussionPost post = service.createPost("  Title ", "Body", "Ann Lee", "AL");
    // The title comes back with its surrounding spaces: nothing is trimmed on the way in.
    EXPECT_EQ(post.title, "  Title ");
    EXPECT_EQ(post.bodyMarkdown, "Body");
    EXPECT_EQ(post.authorName, "Ann Lee");
    EXPECT_EQ(post.authorInitials, "AL");
    EXPECT_EQ(post.authorId, "");
    EXPECT_EQ(post.authorEmail, "");
    EXPECT_EQ(post.likeCount, 1);
    EXPECT_TRUE(post.likedByMe);
    EXPECT_EQ(post.commentCount, 0);
    EXPECT_FALSE(post.reportedByMe);
    EXPECT_TRUE(post.comments.empty());
    // The clock has not been moved since the call, so the two times must be exactly equal.
    EXPECT_EQ(post.createdAt, clock.now());
    EXPECT_FALSE(post.id.isNil());
    // The detail is an optional compared with a plain post, so an empty result would fail here
    // too.
    EXPECT_EQ(service.fetchPostDetail(post.id), post);
    // The same four arguments at the same time still make a second post with another id.
    EXPECT_NE(service.createPost("  Title ", "Body", "Ann Lee", "AL").id, post.id);
}

// Each row gets a new Community by reference, so it may like, delete or add freely without
// affecting the next row.
TEST(LocalStubDiscussionService, EdgeCases) {
    struct Row {
        const char* name;
        std::function<void(Community&)> check;
    };
    const std::vector<Row> rows = {
        {"the feed lists newest first; limit 0 asks for one and tells of more",
         [](Community& w) {
             EXPECT_EQ(titlesOf(w.service.fetchFeed(std::nullopt, 10).posts), (Titles{"C", "B", "A"}));
             // A limit of 0 is raised to 1: C is returned, and since A and B remain, hasMore is
             // set.
             const FeedPage one = w.service.fetchFeed(std::nullopt, 0);
             EXPECT_EQ(titlesOf(one.posts), Titles{"C"});
             EXPECT_TRUE(one.hasMore);
             // An exact fit: three posts for a limit of 3 leave nothing over, so hasMore must be
             // false.
             EXPECT_FALSE(w.service.fetchFeed(std::nullopt, 3).hasMore);
             EXPECT_TRUE(w.service.fetchFeed(std::nullopt, -7).hasMore);
         }},
        {"before is strict: a post dated exactly then is left out",
         [](Community& w) {
             // B's date is the cursor, so B itself drops out and A alone is older. Passing the
             // date of the last post shown therefore continues a feed without repeating that post.
             const FeedPage older = w.service.fetchFeed(w.b.createdAt, 10);
             EXPECT_EQ(titlesOf(older.posts), Titles{"A"});
             EXPECT_FALSE(older.hasMore);
             EXPECT_TRUE(w.service.fetchFeed(w.a.createdAt, 10).posts.empty());
             // One nanosecond past C's date is enough to let C in; the limit of 2 then cuts A off.
             EXPECT_EQ(titlesOf(w.service.fetchFeed(w.c.createdAt + 1ns, 2).posts), (Titles{"C", "B"}));
         }},
        {"posts of the same date keep the order they were added in",
         [](Community& w) {
             const DiscussionPost d = w.create("D");
             // Made without moving the clock, so E shares D's date. The assertion below makes sure
             // of that before the order is judged.
             const DiscussionPost e = w.service.createPost("E", "", "", "");
             ASSERT_EQ(d.createdAt, e.createdAt);
             // D stays ahead of E although E was added later, so equal dates must not be reversed
             // when the feed is put newest first.
             EXPECT_EQ(titlesOf(w.service.fetchFeed(std::nullopt, 10).posts),
                       (Titles{"D", "E", "C", "B", "A"}));
         }},
        {"my posts page by page; page 0 is page 1; past the end is empty",
         [](Community& w) {
             // Pages count from 1. With a size of 2, three posts give C and B on page 1 and A
             // alone on page 2.
             EXPECT_EQ(titlesOf(w.service.fetchMyPosts(1, 2)), (Titles{"C", "B"}));
             EXPECT_EQ(titlesOf(w.service.fetchMyPosts(0, 2)), (Titles{"C", "B"}));
             EXPECT_EQ(titlesOf(w.service.fetchMyPosts(2, 2)), Titles{"A"});
             EXPECT_TRUE(w.service.fetchMyPosts(3, 2).empty());
             // A size of 0 is raised to 1, so page 2 holds just the second newest post, B.
             EXPECT_EQ(titlesOf(w.service.fetchMyPosts(2, 0)), Titles{"B"});
             // Multiplying these two would overflow 64 bits. The result must be an empty page, not
             // an offset that wrapped round onto real posts.
             EXPECT_TRUE(w.service.fetchMyPosts(INT64_MAX, INT64_MAX).empty());
             // The start is 0 here, so a huge size must simply take everything there is.
             EXPECT_EQ(titlesOf(w.service.fetchMyPosts(1, INT64_MAX)), (Titles{"C", "B", "A"}));
         }},
        {"liking a post is idempotent; unliking takes the author's own like away",
         [](Community& w) {
             // The author's like from creation is already counted, so the total stays at 1 and
             // does not become 2.
             w.service.likePost(w.c.id);
             EXPECT_EQ(w.stored(w.c.id).likeCount, 1);
             w.service.unlikePost(w.c.id);
             // The second call finds no like to remove; without that check the count would reach
             // -1.
             w.service.unlikePost(w.c.id);
             EXPECT_EQ(w.stored(w.c.id).likeCount, 0);
             EXPECT_FALSE(w.stored(w.c.id).likedByMe);
             w.service.likePost(w.c.id);
             EXPECT_EQ(w.stored(w.c.id).likeCount, 1);
             EXPECT_TRUE(w.stored(w.c.id).likedByMe);
         }},
        {"a comment on a missing post has a fresh id and is stored nowhere",
         [](Community& w) {
             const Uuid missing = Uuid::random();
             const DiscussionComment c = w.service.addComment(missing, "hello", "Bo", "B");
             EXPECT_FALSE(c.id.isNil());
             EXPECT_EQ(c.content, "hello");
             EXPECT_FALSE(w.service.fetchPostDetail(missing));
             // Looks through the other posts as well, in case the comment was attached to one of
             // them.
             for (const auto& id : {w.a.id, w.b.id, w.c.id}) EXPECT_TRUE(w.stored(id).comments.empty());
         }},
        {"comments append in order and count; likes find them; the count never falls below 0",
         [](Community& w) {
             const DiscussionComment first = w.service.addComment(w.a.id, "one", "Bo", "B");
             const DiscussionComment second = w.service.addComment(w.a.id, "two", "Cy", "C");
             // Taken before any like is given; the last check of this row compares the post with
             // it.
             DiscussionPost a = w.stored(w.a.id);
             ASSERT_EQ(a.comments.size(), 2u);
             EXPECT_EQ(a.comments[0], first);
             EXPECT_EQ(a.comments[1], second);
             EXPECT_EQ(a.commentCount, 2);
             EXPECT_EQ(first.likeCount, 0);
             EXPECT_FALSE(first.likedByMe);
             // Found by its id whatever post id the caller gives.
             w.service.likeComment(w.b.id, second.id);
             // Two likes of one comment leave a count of 1, since a repeated like adds nothing.
             w.service.likeComment(w.a.id, second.id);
             EXPECT_EQ(w.stored(w.a.id).comments[1].likeCount, 1);
             w.service.unlikeComment(w.a.id, second.id);
             w.service.unlikeComment(w.a.id, second.id);
             EXPECT_EQ(w.stored(w.a.id).comments[1].likeCount, 0);
             EXPECT_FALSE(w.stored(w.a.id).comments[1].likedByMe);
             w.service.likeComment(w.a.id, Uuid::random());  // no such comment: nothing changes
             // Equal to the copy read before the likes, so liking and unliking have left no other
             // trace in the post.
             EXPECT_EQ(w.stored(w.a.id), a);
         }},
        {"deleting a comment the post does not hold leaves its count",
         [](Community& w) {
             const DiscussionComment kept = w.service.addComment(w.b.id, "stay", "Bo", "B");
             // Held by A, so deleting it through B finds nothing there, and B's count must stay at
             // 1.
             const DiscussionComment elsewhere = w.service.addComment(w.a.id, "other", "Bo", "B");
             w.service.deleteComment(w.b.id, elsewhere.id);
             w.service.deleteComment(w.b.id, Uuid::random());
             EXPECT_EQ(w.stored(w.b.id).commentCount, 1);
             w.service.deleteComment(w.b.id, kept.id);
             EXPECT_EQ(w.stored(w.b.id).commentCount, 0);
             EXPECT_TRUE(w.stored(w.b.id).comments.empty());
             // The comment is already gone; the count must stay at 0 and not drop to -1.
             w.service.deleteComment(w.b.id, kept.id);
             EXPECT_EQ(w.stored(w.b.id).commentCount, 0);
         }},
        {"a deleted post is gone from the detail and both lists",
         [](Community& w) {
             w.service.deletePost(w.b.id);
             EXPECT_FALSE(w.service.fetchPostDetail(w.b.id));
             EXPECT_EQ(titlesOf(w.service.fetchFeed(std::nullopt, 10).posts), (Titles{"C", "A"}));
             EXPECT_EQ(titlesOf(w.service.fetchMyPosts(1, 10)), (Titles{"C", "A"}));
             w.service.deletePost(w.b.id);  // twice: nothing more happens
             // Liking a deleted post must not bring it back.
             w.service.likePost(w.b.id);
             EXPECT_FALSE(w.service.fetchPostDetail(w.b.id));
         }},
        {"a reported post stays listed, marked, its reason not kept",
         [](Community& w) {
             w.service.reportPost(w.a.id, "spam");
             w.service.reportPost(Uuid::random(), "nothing there");
             const FeedPage page = w.service.fetchFeed(std::nullopt, 10);
             ASSERT_EQ(page.posts.size(), 3u);
             // Newest first puts A at index 2 and C at index 0.
             EXPECT_TRUE(page.posts[2].reportedByMe);
             EXPECT_FALSE(page.posts[0].reportedByMe);
             EXPECT_TRUE(w.service.fetchMyPosts(1, 10)[2].reportedByMe);
         }},
        {"results are copies: changing one changes nothing stored",
         [](Community& w) {
             // Gives the post a nested comment, so the copy is tested below its top level too.
             w.service.addComment(w.a.id, "one", "Bo", "B");
             DiscussionPost copy = w.stored(w.a.id);
             const DiscussionPost before = copy;
             copy.title = "changed";
             copy.comments[0].content = "changed";
             copy.comments.clear();
             FeedPage page = w.service.fetchFeed(std::nullopt, 10);
             // Index 2 is A again, the post compared at the end.
             page.posts[2].likeCount = 99;
             EXPECT_EQ(w.stored(w.a.id), before);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Community world;
        row.check(world);
    }
}

TEST(LocalStubDiscussionService, ManyCallersAtOnceLoseNothing) {
    LocalStubDiscussionService service;
    const DiscussionPost shared = service.createPost("Shared", "", "Ann", "A");
    constexpr int kThreads = 8;
    constexpr int kEach = 50;
    {
        // The threads join when this inner block ends, so the checks after it read a service that
        // no thread is still changing.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < kEach; ++i) {
                    service.addComment(shared.id, "c", "Bo", "B");
                    service.createPost("p", "", "Bo", "B");
                    service.fetchFeed(std::nullopt, 5);
                    // Every unlike is followed by a like from the same thread. However the threads
                    // interleave, the last of these calls is a like, so the final count must be
                    // exactly 1.
                    service.unlikePost(shared.id);
                    service.likePost(shared.id);
                }
            });
        }
    }
    const DiscussionPost after = *service.fetchPostDetail(shared.id);
    // 8 threads with 50 comments each make 400; a lost update would show as a smaller number.
    EXPECT_EQ(after.commentCount, kThreads * kEach);
    EXPECT_EQ(after.comments.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(after.likeCount, 1);
    EXPECT_TRUE(after.likedByMe);
    // The 400 posts from the threads plus the shared one make 401, and the page size is large
    // enough to hold them all.
    EXPECT_EQ(service.fetchMyPosts(1, 10000).size(), static_cast<std::size_t>(kThreads * kEach + 1));
}
