// The community's discussions against the fake backend: what each operation sends, how answers
// are read, and how failures reach the caller.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/backend/backend_config.h"
#include "data/backend/backend_discussion_service.h"
#include "data/backend/discussion_wire.h"
#include "shared/json_read.h"
#include "support/backend_fixture.h"

namespace kelvra::test {
namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

// A post of the fake written with lower-case ids, as a backend may send them.
constexpr const char* kPostId = "3f2b8c1e-7a4d-4e9b-9c05-1d6e8a7b2f40";
constexpr const char* kCommentId = "a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d";
// The same ids in upper case, which is the form Uuid::toString() gives and the request paths
// carry, whatever case the backend used.
constexpr const char* kPostUpper = "3F2B8C1E-7A4D-4E9B-9C05-1D6E8A7B2F40";
constexpr const char* kCommentUpper = "A0B1C2D3-E4F5-4A6B-8C7D-9E0F1A2B3C4D";

// One post in JSON, with members replaced or (null: erased) as given.
std::string postJson(const std::vector<std::pair<std::string, Json>>& changes = {}) {
    Json p{{"id", kPostId},           {"title", "T"},
           {"bodyMarkdown", "B"},     {"authorId", "u-1"},
           {"authorName", "Ann Lee"}, {"authorEmail", "ann@x.io"},
           {"likeCount", 2},          {"commentCount", 3},
           {"likedByMe", true},       {"createdAt", "2025-03-01T09:30:00.250Z"}};
    for (const auto& [key, value] : changes) {
        // The sign for erasing is a discarded value, not JSON null. kErase drops the member, while
        // nullptr writes it as null, and the tests need both because an absent member and a null
        // one are separate cases.
        if (value.is_discarded()) {
            p.erase(key);
        } else {
            p[key] = value;
        }
    }
    return json::dumpCompact(p);
}

const Json kErase = Json(Json::value_t::discarded);

// Edits JSON as text, for bodies a Json value could not hold or write, such as a count of 2^63 or
// broken UTF-8. Only the first match is replaced. A missing match is reported, since the unchanged
// text would otherwise test nothing.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class DiscussionServiceTest : public BackendClientTest {
protected:
    // The client takes its base address the way the application does: from KELVRA_BACKEND_URL.
    void SetUp() override {
        ::setenv(std::string(BackendConfig::kEnvironmentVariable).c_str(), backend.baseUrl().c_str(), 1);
        // The variable has to be set before this line, because baseURL() reads it at the call and
        // would otherwise give the production address. Signing in comes last, as it needs the
        // client.
        makeClient(BackendConfig::baseURL());
        tokens = signIn("ann@x.io");
    }
    // The environment belongs to the whole process, so the variable is removed before another test
    // can read the address of a backend that is gone.
    void TearDown() override { ::unsetenv(std::string(BackendConfig::kEnvironmentVariable).c_str()); }

    // The fixture owns the client, so the shared pointer gets a deleter that does nothing; a
    // normal one would destroy the client a second time. The service must therefore not outlive
    // the client, and a new one is needed after makeClient().
    BackendDiscussionService service() {
        return BackendDiscussionService(
            std::shared_ptr<BackendAPIClient>(client.get(), [](BackendAPIClient*) {}));
    }

    // Ann's post with one comment of hers, ids in lower case.
    void seedPost() {
        FakeFeedPost post;
        post.id = kPostId;
        post.authorEmail = "ann@x.io";
        post.title = "Engines";
        post.bodyMarkdown = "On *engines*";
        FakeFeedComment comment;
        comment.id = kCommentId;
        comment.authorEmail = "ann@x.io";
        comment.content = "First";
        post.comments.push_back(comment);
        backend.addPost(post);
    }

    TokenPair tokens;
    // Parsed from the lower-case constants, so a path in upper case shows that the id went through
    // Uuid and was not copied as text.
    const Uuid postId = *Uuid::parse(kPostId);
    const Uuid commentId = *Uuid::parse(kCommentId);
};

// The rows run in order against one backend, and each must be answered with a 2xx status. Likes
// come before unlikes, the comment is deleted before the post, and the post goes last because the
// other rows need it.
TEST_F(DiscussionServiceTest, EachOperationSendsOneRequestOfItsOwnShape) {
    seedPost();
    // Given with two fraction digits but expected in the query as ".250Z": the service writes
    // exactly three.
    const TimePoint before = *parseRfc3339("2025-03-01T09:30:00.25Z");
    const std::string post = std::string("/api/feed/") + kPostUpper;
    const std::string comment = post + "/comments/" + kCommentUpper;
    struct Row {
        const char* name;
        std::function<void(BackendDiscussionService&)> call;
        const char* method;
        std::string path;
        Query query;
        std::optional<std::string> body;
    };
    // A page or limit below 1 is raised to 1. A default TimePoint is a real date, sent as 1970,
    // and not the same as nullopt, which leaves "before" out. The clock's last moment ends in
    // .854775807 and is cut to .854; rounding up to .855 would name a time past the range. The
    // author arguments must not show up in any body.
    const std::vector<Row> rows = {
        {"feed without before, limit raised to 1",
         [](auto& s) { s.fetchFeed(std::nullopt, 0); },
         "GET",
         "/api/feed",
         {{"limit", "1"}},
         std::nullopt},
        {"feed before a date, with milliseconds in UTC",
         [&](auto& s) { s.fetchFeed(before, 20); },
         "GET",
         "/api/feed",
         {{"limit", "20"}, {"before", "2025-03-01T09:30:00.250Z"}},
         std::nullopt},
        {"feed before the epoch's first moment",
         [](auto& s) { s.fetchFeed(TimePoint{}, 5); },
         "GET",
         "/api/feed",
         {{"limit", "5"}, {"before", "1970-01-01T00:00:00.000Z"}},
         std::nullopt},
        {"feed before the clock's last moment",
         [](auto& s) { s.fetchFeed(TimePoint::max(), 5); },
         "GET",
         "/api/feed",
         {{"limit", "5"}, {"before", "2262-04-11T23:47:16.854Z"}},
         std::nullopt},
        {"my posts, page and limit raised to 1",
         [](auto& s) { s.fetchMyPosts(0, -5); },
         "GET",
         "/api/feed/mine",
         {{"page", "1"}, {"limit", "1"}},
         std::nullopt},
        {"my posts as asked",
         [](auto& s) { s.fetchMyPosts(3, 25); },
         "GET",
         "/api/feed/mine",
         {{"page", "3"}, {"limit", "25"}},
         std::nullopt},
        {"detail", [&](auto& s) { s.fetchPostDetail(postId); }, "GET", post, {}, std::nullopt},
        {"new post: title and body untrimmed, no author",
         [](auto& s) { s.createPost("  Title ", "Body\n", "Someone Else", "SE"); },
         "POST",
         "/api/feed/posts",
         {},
         R"({"title":"  Title ","bodyMarkdown":"Body\n"})"},
        {"like a post", [&](auto& s) { s.likePost(postId); }, "POST", post + "/like", {}, std::nullopt},
        {"unlike a post", [&](auto& s) { s.unlikePost(postId); }, "DELETE", post + "/like", {}, std::nullopt},
        {"new comment: content untrimmed, no author",
         [&](auto& s) { s.addComment(postId, " hi\t", "X Y", "XY"); },
         "POST",
         post + "/comments",
         {},
         R"({"content":" hi\t"})"},
        {"like a comment",
         [&](auto& s) { s.likeComment(postId, commentId); },
         "POST",
         comment + "/like",
         {},
         std::nullopt},
        {"unlike a comment",
         [&](auto& s) { s.unlikeComment(postId, commentId); },
         "DELETE",
         comment + "/like",
         {},
         std::nullopt},
        {"report",
         [&](auto& s) { s.reportPost(postId, " spam "); },
         "POST",
         post + "/report",
         {},
         R"({"reason":" spam "})"},
        {"delete a comment",
         [&](auto& s) { s.deleteComment(postId, commentId); },
         "DELETE",
         comment,
         {},
         std::nullopt},
        {"delete the post", [&](auto& s) { s.deletePost(postId); }, "DELETE", post, {}, std::nullopt},
    };
    BackendDiscussionService discussions = service();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Counted anew for each row, so the check below concerns this row's request alone and not
        // the sign-in or earlier rows.
        const std::size_t before = backend.requestCount();
        const Outcome outcome = outcomeOf([&] { row.call(discussions); });
        EXPECT_FALSE(outcome.threw());
        // The log is read only after the request has ended, because the status checked below is
        // part of the answer.
        ASSERT_TRUE(backend.waitForEnd(before));
        const auto log = backend.log();
        // A fatal check, so that back() below is known to be this row's request. It also catches a
        // silent repeat or an extra fetch.
        ASSERT_EQ(log.size(), before + 1) << "one request per operation";
        const LoggedRequest& sent = log.back();
        EXPECT_EQ(sent.method, row.method);
        EXPECT_EQ(sent.path, row.path);
        EXPECT_EQ(sent.query, row.query);
        EXPECT_EQ(sent.header("Authorization"), "Bearer " + tokens.access);
        // The fake answers these requests from its own routes, so a 2xx status means it accepted
        // the path, query and body as sent.
        EXPECT_GE(sent.status, 200);
        EXPECT_LT(sent.status, 300);
        if (row.body) {
            EXPECT_EQ(sent.body, *row.body);
            EXPECT_EQ(sent.header("Content-Type"), "application/json");
        } else {
            // An operation without a body must not announce one either, hence no Content-Type.
            EXPECT_EQ(sent.body, "");
            EXPECT_EQ(sent.header("Content-Type"), std::nullopt);
        }
    }
    EXPECT_FALSE(backend.post(kPostId)) << "the deletion reached the backend";
}

TEST_F(DiscussionServiceTest, RecordsComeBackAsTheBackendKeepsThem) {
    BackendDiscussionService discussions = service();
    // The caller's author is not what the post carries: the backend's account is.
    const DiscussionPost created = discussions.createPost("Gears", "Teeth", "Someone Else", "SE");
    EXPECT_EQ(created.authorName, "Ada Lovelace");
    EXPECT_EQ(created.authorInitials, "AL");
    EXPECT_EQ(created.authorEmail, "ann@x.io");
    EXPECT_FALSE(created.authorId.empty());
    EXPECT_EQ(created.title, "Gears");
    EXPECT_EQ(created.likeCount, 0);
    EXPECT_FALSE(created.likedByMe);
    EXPECT_FALSE(created.reportedByMe);
    EXPECT_TRUE(created.comments.empty());
    ASSERT_TRUE(backend.post(created.id.toString()));

    const DiscussionComment first = discussions.addComment(created.id, "one", "X", "X");
    const DiscussionComment second = discussions.addComment(created.id, "two", "X", "X");
    EXPECT_EQ(first.authorName, "Ada Lovelace");
    // Only the second comment is liked. The first can then be compared below as a whole with the
    // record addComment() returned, while the second shows that the like was stored.
    discussions.likeComment(created.id, second.id);
    discussions.likePost(created.id);

    const DiscussionPost detail = *discussions.fetchPostDetail(created.id);
    EXPECT_EQ(detail.id, created.id);
    EXPECT_EQ(detail.likeCount, 1);
    EXPECT_TRUE(detail.likedByMe);
    EXPECT_EQ(detail.commentCount, 2);
    ASSERT_EQ(detail.comments.size(), 2u);
    EXPECT_EQ(detail.comments[0], first);
    EXPECT_EQ(detail.comments[1].likeCount, 1);
    EXPECT_TRUE(detail.comments[1].likedByMe);

    // Feed pages carry the count without the comments, and page backwards by date.
    discussions.createPost("Levers", "", "", "");
    discussions.createPost("Pulleys", "", "", "");
    // Three posts exist by now, newest first: Pulleys, Levers, Gears. A page of two ends at Levers
    // and reports more.
    const FeedPage newest = discussions.fetchFeed(std::nullopt, 2);
    ASSERT_EQ(newest.posts.size(), 2u);
    EXPECT_EQ(newest.posts[0].title, "Pulleys");
    EXPECT_TRUE(newest.hasMore);
    // The date of the last post received serves as the cursor. It is exclusive: Levers does not
    // come again, and Gears alone remains.
    const FeedPage older = discussions.fetchFeed(newest.posts[1].createdAt, 2);
    ASSERT_EQ(older.posts.size(), 1u);
    EXPECT_EQ(older.posts[0].title, "Gears");
    EXPECT_EQ(older.posts[0].commentCount, 2);
    EXPECT_TRUE(older.posts[0].comments.empty());
    EXPECT_FALSE(older.hasMore);
    // Three posts at two per page leave one on page 2.
    EXPECT_EQ(discussions.fetchMyPosts(2, 2).size(), 1u);

    // The service holds no state of its own: callers on several threads at once all succeed.
    std::vector<std::jthread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 4; ++i) {
        // Four threads make ten calls each, with their own service but one shared client. The post
        // is already liked, so this also shows that liking it again is no failure.
        threads.emplace_back([&] {
            BackendDiscussionService mine = service();
            for (int j = 0; j < 5; ++j) {
                // An exception that left the thread function would end the program, so outcomeOf()
                // catches it and the failure is counted. The counter is atomic because all threads
                // raise it.
                if (outcomeOf([&] { mine.fetchFeed(std::nullopt, 10); }).threw()) ++failures;
                if (outcomeOf([&] { mine.likePost(created.id); }).threw()) ++failures;
            }
        });
    }
    // Destroying a jthread joins it, so the threads are finished before the counter is read and
    // before the locals they refer to go away.
    threads.clear();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(DiscussionServiceTest, FeedAnswersAreReadStrictlyAndWhole) {
    struct Row {
        const char* name;
        std::string body;
        // The rows have three possible results: a page to check, a decoder error, or
        // BackendError::decoding() for text that is no date.
        std::function<void(const FeedPage&)> check;  // none: the call must fail
        bool dateError = false;                      // BackendError::decoding rather than the decoder's
    };
    // Left without its closing bracket; the row that uses it adds "]}".
    const std::string two =
        "[" + postJson() + "," + postJson({{"id", "0F2B8C1E-7A4D-4E9B-9C05-1D6E8A7B2F41"}});
    // The second argument lands after the posts array, so it has to bring its own leading comma,
    // as in ,"hasMore":true.
    auto onePost = [](const std::string& post, const std::string& more = "") {
        return R"({"posts":[)" + post + "]" + more + "}";
    };
    // An empty function tests false, which sends the row to the failure branches of the loop
    // below.
    auto fails = std::function<void(const FeedPage&)>();
    // Only the author's id, name and email and hasMore may be absent or null. The other members
    // are required, with no conversion between types: "5" is no count, nor is 1.5, and
    // 9223372036854775808 is one more than a signed 64-bit integer holds. Unknown members are
    // passed over.
    const std::vector<Row> rows = {
        {"every member as sent", onePost(postJson(), R"(,"hasMore":true)"),
         [](const FeedPage& p) {
             // ASSERT leaves only this lambda, which is enough to keep posts[0] from being read on
             // an empty page.
             ASSERT_EQ(p.posts.size(), 1u);
             const DiscussionPost& post = p.posts[0];
             EXPECT_EQ(post.id.toString(), kPostUpper);
             EXPECT_EQ(post.authorName, "Ann Lee");
             EXPECT_EQ(post.authorInitials, "AL");
             EXPECT_EQ(post.authorId, "u-1");
             EXPECT_EQ(post.authorEmail, "ann@x.io");
             EXPECT_EQ(post.likeCount, 2);
             EXPECT_EQ(post.commentCount, 3);
             EXPECT_TRUE(post.comments.empty());
             EXPECT_TRUE(post.likedByMe);
             EXPECT_FALSE(post.reportedByMe);
             EXPECT_EQ(post.createdAt, *parseRfc3339("2025-03-01T09:30:00.250Z"));
             EXPECT_TRUE(p.hasMore);
         }},
        {"optional members absent",
         onePost(postJson({{"authorId", kErase}, {"authorName", kErase}, {"authorEmail", kErase}})),
         [](const FeedPage& p) {
             // at() throws on an empty page instead of reading past its end; the plain indexing
             // after it relies on that.
             EXPECT_EQ(p.posts.at(0).authorName, "Unknown");
             EXPECT_EQ(p.posts[0].authorInitials, "?");
             EXPECT_EQ(p.posts[0].authorId, "");
             EXPECT_EQ(p.posts[0].authorEmail, "");
             EXPECT_FALSE(p.hasMore);
         }},
        {"optional members null",
         onePost(postJson({{"authorId", nullptr}, {"authorName", nullptr}, {"authorEmail", nullptr}})),
         [](const FeedPage& p) {
             EXPECT_EQ(p.posts.at(0).authorName, "Unknown");
             EXPECT_EQ(p.posts[0].authorInitials, "?");
             EXPECT_EQ(p.posts[0].authorId, "");
         }},
        {"an empty name", onePost(postJson({{"authorName", ""}})),
         [](const FeedPage& p) {
             EXPECT_EQ(p.posts.at(0).authorName, "Unknown");
             EXPECT_EQ(p.posts[0].authorInitials, "?");
         }},
        {"a name of spaces is kept", onePost(postJson({{"authorName", "   "}})),
         [](const FeedPage& p) {
             // Only an absent, null or empty name becomes "Unknown". Spaces are kept as the name,
             // but they hold no word to take an initial from, hence "?".
             EXPECT_EQ(p.posts.at(0).authorName, "   ");
             EXPECT_EQ(p.posts[0].authorInitials, "?");
         }},
        {"a NUL in the name is kept", onePost(postJson({{"authorName", std::string("\0nul x", 6)}})),
         [](const FeedPage& p) {
             // The length of 6 is given because the string begins with a NUL. That NUL is the
             // first character of the first word and so becomes an initial, next to the X.
             EXPECT_EQ(p.posts.at(0).authorName, std::string("\0nul x", 6));
             EXPECT_EQ(p.posts[0].authorInitials, std::string("\0X", 2));
         }},
        {"a 10 MB name is read whole", onePost(replaced(postJson(), "Ann Lee", std::string(10u << 20, 'z'))),
         [](const FeedPage& p) {
             EXPECT_EQ(p.posts.at(0).authorName.size(), 10u << 20);
             EXPECT_EQ(p.posts[0].authorInitials, "Z");
         }},
        {"negative counts are kept", onePost(postJson({{"likeCount", -4}, {"commentCount", INT64_MIN}})),
         [](const FeedPage& p) {
             // Counts are neither clamped nor checked for sense, down to the lowest 64-bit value.
             EXPECT_EQ(p.posts.at(0).likeCount, -4);
             EXPECT_EQ(p.posts[0].commentCount, INT64_MIN);
         }},
        {"a date without fractions", onePost(postJson({{"createdAt", "2025-03-01T09:30:00Z"}})),
         [](const FeedPage& p) {
             EXPECT_EQ(p.posts.at(0).createdAt, *parseRfc3339("2025-03-01T09:30:00Z"));
         }},
        {"a date with an offset", onePost(postJson({{"createdAt", "2025-03-01T11:30:00.5+02:00"}})),
         [](const FeedPage& p) {
             // 11:30:00.5 at +02:00 is 09:30:00.500 in UTC.
             EXPECT_EQ(p.posts.at(0).createdAt, *parseRfc3339("2025-03-01T09:30:00.500Z"));
         }},
        {"unknown members ignored",
         onePost(postJson({{"views", 12}, {"tags", Json::array({"a"})}}), R"(,"next":{})"),
         [](const FeedPage& p) { EXPECT_EQ(p.posts.size(), 1u); }},
        {"an empty page without hasMore", R"({"posts":[]})",
         [](const FeedPage& p) {
             EXPECT_TRUE(p.posts.empty());
             EXPECT_FALSE(p.hasMore);
         }},
        {"an empty page with hasMore null", R"({"posts":[],"hasMore":null})",
         [](const FeedPage& p) { EXPECT_FALSE(p.hasMore); }},
        {"an empty page with hasMore true", R"({"posts":[],"hasMore":true})",
         [](const FeedPage& p) {
             EXPECT_TRUE(p.posts.empty());
             EXPECT_TRUE(p.hasMore);
         }},
        {"posts in the answer's order", R"({"posts":)" + two + "]}",
         [](const FeedPage& p) {
             ASSERT_EQ(p.posts.size(), 2u);
             // Both posts have the same date, and this id would sort before the other, so finding
             // it second shows that the page was not reordered.
             EXPECT_EQ(p.posts[1].id.toString(), "0F2B8C1E-7A4D-4E9B-9C05-1D6E8A7B2F41");
         }},
        // One bad post fails the whole page.
        {"the second post lacks likeCount",
         R"({"posts":[)" + postJson() + "," + postJson({{"likeCount", kErase}}) + "]}", fails},
        {"a count as text", onePost(postJson({{"likeCount", "5"}})), fails},
        {"a count with a fraction", onePost(postJson({{"commentCount", 1.5}})), fails},
        {"a count beyond the 64-bit range",
         onePost(replaced(postJson(), R"("likeCount":2)", R"("likeCount":9223372036854775808)")), fails},
        {"a flag that is null", onePost(postJson({{"likedByMe", nullptr}})), fails},
        {"a title of another type", onePost(postJson({{"title", 7}})), fails},
        {"an author name of another type", onePost(postJson({{"authorName", false}})), fails},
        {"an id that is no UUID", onePost(postJson({{"id", "../auth/me"}})), fails},
        {"an id with braces", onePost(postJson({{"id", std::string("{") + kPostId + "}"}})), fails},
        {"a post that is no object", R"({"posts":[42]})", fails},
        {"posts missing", R"({"hasMore":false})", fails},
        {"posts null", R"({"posts":null})", fails},
        {"hasMore of another type", R"({"posts":[],"hasMore":"yes"})", fails},
        {"an answer that is an array", "[]", fails},
        {"truncated", onePost(postJson()).substr(0, 60), fails},
        {"nested deeper than the limit",
         R"({"posts":[],"x":)" + std::string(300, '[') + std::string(300, ']') + "}", fails},
        {"invalid UTF-8 in a name", onePost(replaced(postJson(), "Ann", std::string("A\xC3\x28", 3))), fails},
        {"a date in neither form", onePost(postJson({{"createdAt", "2025-03-01 09:30:00"}})), fails, true},
        {"a date that is a number", onePost(postJson({{"createdAt", 1740821400}})), fails},
    };
    BackendDiscussionService discussions = service();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The status is 200 in all rows, so a failure can only come from reading the body.
        backend.script("GET", "/api/feed", Answer::json(200, row.body));
        FeedPage page;
        const Outcome outcome = outcomeOf([&] { page = discussions.fetchFeed(std::nullopt, 20); });
        if (row.check) {
            EXPECT_FALSE(outcome.threw());
            // After a throw the page is still the empty default, and checking it would only add
            // misleading failures.
            if (!outcome.threw()) row.check(page);
        } else if (row.dateError) {
            // A date string in the wrong form gives a BackendError. A date that is a number fails
            // earlier, as a wrong type, and lands in the branch below.
            EXPECT_EQ(outcome.backend, BackendError::decoding());
        } else {
            EXPECT_TRUE(outcome.decodeError);
        }
    }
}

TEST_F(DiscussionServiceTest, DetailKeepsTheSentCountAndTheCommentsInOrder) {
    // Builds a comment without author members; the extra text adds them where a row wants them.
    auto comment = [](const char* id, const std::string& extra) {
        return std::string(R"({"id":")") + id + R"(","content":"c","likeCount":0,"likedByMe":false,)" +
               R"("createdAt":"2025-03-01T09:30:00Z")" + extra + "}";
    };
    const std::string c1 = comment(kCommentId, R"(,"authorName":"ǆemal stone")");
    const std::string c2 = comment("0F2B8C1E-7A4D-4E9B-9C05-1D6E8A7B2F41", "");
    BackendDiscussionService discussions = service();

    backend.script("GET", std::string("/api/feed/{id}"),
                   Answer::json(200, R"({"post":)" + postJson({{"commentCount", 9}}) + R"(,"comments":[)" +
                                         c1 + "," + c2 + "]}"));
    const std::optional<DiscussionPost> detail = discussions.fetchPostDetail(postId);
    ASSERT_TRUE(detail);
    // The post says 9 while two comments came along. The number sent is kept and not recounted
    // from the list.
    EXPECT_EQ(detail->commentCount, 9);
    ASSERT_EQ(detail->comments.size(), 2u);
    EXPECT_EQ(detail->comments[0].id, commentId);
    EXPECT_EQ(detail->comments[0].authorName, "ǆemal stone");
    // The first letter is a single code point for a digraph, and its capital form is also one code
    // point, so the initials are two characters and not three.
    EXPECT_EQ(detail->comments[0].authorInitials, "ǄS");
    // The second comment was sent without author members, so comments take the same defaults as
    // posts.
    EXPECT_EQ(detail->comments[1].authorName, "Unknown");
    EXPECT_EQ(detail->comments[1].authorEmail, "");

    struct Row {
        const char* name;
        std::string body;
    };
    // The detail answer needs both "post" and "comments", even though feed posts come without the
    // latter. As on a feed page, one bad comment fails the whole answer instead of being dropped.
    const std::vector<Row> bad = {
        {"comments missing", R"({"post":)" + postJson() + "}"},
        {"post missing", R"({"comments":[]})"},
        {"one comment lacks likedByMe",
         R"({"post":)" + postJson() + R"(,"comments":[)" + c1 + "," +
             R"({"id":"0F2B8C1E-7A4D-4E9B-9C05-1D6E8A7B2F41","content":"c","likeCount":0,"createdAt":"2025-03-01T09:30:00Z"}]})"},
        {"a comment id that is no UUID",
         R"({"post":)" + postJson() + R"(,"comments":[)" + comment("1234", "") + "]}"},
    };
    for (const Row& row : bad) {
        SCOPED_TRACE(row.name);
        backend.script("GET", "/api/feed/{id}", Answer::json(200, row.body));
        EXPECT_TRUE(outcomeOf([&] { discussions.fetchPostDetail(postId); }).decodeError);
    }
}

TEST_F(DiscussionServiceTest, FailuresReachTheCallerUnchanged) {
    seedPost();
    BackendDiscussionService discussions = service();
    struct Row {
        const char* name;
        std::optional<Answer> scripted;  // none: the route's own answer for an unknown post
        BackendError error;
    };
    const std::vector<Row> rows = {
        {"an unknown post is the server's 404, never an absent post", std::nullopt,
         BackendError::server(404, "Post not found")},
        {"429", Answer::rateLimited("Slow down"), BackendError::rateLimited("Slow down")},
        {"500 with a page", Answer::serverErrorPage(), BackendError::server(500, "")},
        {"403", Answer::forbidden("Banned"), BackendError::server(403, "Banned")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.scripted) backend.script("GET", "/api/feed/{id}", *row.scripted);
        // A random id is unknown to the fake, so its own route gives the 404. The call has to
        // throw it, although the return type could express a missing post as nullopt.
        const Uuid id = row.scripted ? postId : Uuid::random();
        EXPECT_EQ(outcomeOf([&] { discussions.fetchPostDetail(id); }).backend, row.error);
    }

    // An expired token is refreshed once and the request sent once more.
    backend.expireAccessTokens("ann@x.io");
    EXPECT_EQ(discussions.fetchFeed(std::nullopt, 10).posts.size(), 1u);
    EXPECT_EQ(backend.requests("POST", "/api/auth/refresh").size(), 1u);
    // Two requests: the one refused for its expired token and its repeat. The detail calls above
    // went to another path and do not count.
    EXPECT_EQ(backend.requests("GET", "/api/feed").size(), 2u);
    // Refused again after the refresh: the session is over.
    backend.script("POST", "/api/feed/{id}/like", Answer::expiredToken(), 2);
    // Two expired answers are scripted, for the first try and the repeat. The refresh count of 2
    // includes the one from the step before, so this call refreshed once and then gave up instead
    // of looping.
    EXPECT_EQ(outcomeOf([&] { discussions.likePost(postId); }).backend, BackendError::unauthenticated());
    EXPECT_EQ(backend.requests("POST", "/api/auth/refresh").size(), 2u);

    // Text that cannot go out as it is: refused before anything is sent.
    signIn("bo@x.io");
    // Taken after the sign-in, whose own requests would otherwise spoil the comparison.
    const std::size_t sent = backend.requestCount();
    // The byte 0xFF never occurs in UTF-8, so this title cannot be sent as JSON text.
    EXPECT_EQ(outcomeOf([&] { discussions.createPost(std::string("bad \xFF", 5), "", "", ""); }).backend,
              BackendError::invalidRequest());
    EXPECT_EQ(backend.requestCount(), sent);

    // No server at all.
    ClosedPort closed;
    // This client points at a port where nothing listens. The services made before hold the
    // earlier client, so the check below calls service() again.
    makeClient(closed.baseUrl());
    client->setActiveAccount("bo@x.io");
    EXPECT_EQ(outcomeOf([&] { service().fetchFeed(std::nullopt, 10); }).backend, BackendError::network());
}

TEST_F(DiscussionServiceTest, OperationsThatReadNoAnswerTakeAnySuccess) {
    seedPost();
    BackendDiscussionService discussions = service();
    struct Row {
        const char* name;
        const char* method;
        const char* pattern;
        std::function<void()> call;
    };
    const std::vector<Row> rows = {
        {"like", "POST", "/api/feed/{id}/like", [&] { discussions.likePost(postId); }},
        {"unlike", "DELETE", "/api/feed/{id}/like", [&] { discussions.unlikePost(postId); }},
        {"report", "POST", "/api/feed/{id}/report", [&] { discussions.reportPost(postId, "r"); }},
        {"comment like", "POST", "/api/feed/{id}/comments/{commentId}/like",
         [&] { discussions.likeComment(postId, commentId); }},
        {"comment delete", "DELETE", "/api/feed/{id}/comments/{commentId}",
         [&] { discussions.deleteComment(postId, commentId); }},
        {"delete", "DELETE", "/api/feed/{id}", [&] { discussions.deletePost(postId); }},
    };
    // These calls return nothing to the caller, so a 2xx status alone decides. An empty 204, a
    // body that is not JSON and an empty 202 all have to pass, which would break if a call began
    // to decode its answer.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const Answer& answer :
             {Answer::emptySuccess(204), Answer::notJson(), Answer::emptySuccess(202)}) {
            backend.script(row.method, row.pattern, answer);
            EXPECT_FALSE(outcomeOf(row.call).threw());
        }
    }
    // A created record that does not decode fails its call.
    backend.script("POST", "/api/feed/posts", Answer::emptySuccess(204));
    // Creating a post returns the record from the answer, so here the 204 accepted above is a
    // failure: there is nothing to decode.
    EXPECT_TRUE(outcomeOf([&] { discussions.createPost("t", "b", "", ""); }).decodeError);
    backend.script("POST", "/api/feed/{id}/comments", Answer::json(201, R"({"comment":null})"));
    // The record is expected under "comment", and a null there is no record.
    EXPECT_TRUE(outcomeOf([&] { discussions.addComment(postId, "c", "", ""); }).decodeError);
}

// Initials come from a person's name split at plain spaces, with empty pieces skipped and the
// third piece onward ignored. "alpha  beta gamma" gives "alpha" and "beta", hence "AB".
TEST(DiscussionInitials, FromTheFirstCharacterOfTheFirstTwoNames) {
    struct Row {
        const char* name;
        std::optional<std::string> from;
        std::string initials;
    };
    const std::vector<Row> rows = {
        {"no name", std::nullopt, "?"},
        {"empty", "", "?"},
        {"only spaces", "   ", "?"},
        {"two names", "north wind", "NW"},
        {"repeated spaces, third name dropped", "alpha  beta gamma", "AB"},
        {"a leading space", " delta", "D"},
        {"one name", "plato", "P"},
        {"already capitals and digits", "R2 d2", "RD"},
        {"sharp s maps to two letters", "ßtraße x", "SSX"},
        {"a ligature maps to two letters", "\uFB01nn o", "FIO"},
        {"a title-case digraph", "\u01C6emal", "\u01C4"},
        {"a decomposed accent stays with its letter", "e\u0301cole", "E\u0301"},
        {"a precomposed accent", "élan vital", "ÉV"},
        {"Greek", "σοφία λόγος", "ΣΛ"},
        {"a script without case", "東京 大阪", "東大"},
        {"an emoji with a skin-tone modifier is one character", "\U0001F44D\U0001F3FD thumbs",
         "\U0001F44D\U0001F3FDT"},
        {"a family emoji joined by ZWJ", "\U0001F468\u200D\U0001F469\u200D\U0001F467 kin",
         "\U0001F468\u200D\U0001F469\u200D\U0001F467K"},
        {"tabs and line breaks do not split", "tab\tname line\nbreak", "TL"},
        {"a no-break space does not split", "a\u00A0b c", "AC"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DiscussionWire::initials(row.from), row.initials);
    }
}

}  // namespace
}  // namespace kelvra::test
