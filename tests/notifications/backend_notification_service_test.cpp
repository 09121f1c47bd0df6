// The backend notification service against the fake backend: what each call sends, how a page is
// read (strictly: one bad record fails the page) and how failures reach the caller.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/backend/backend_notification_service.h"
#include "shared/json_read.h"
#include "support/backend_fixture.h"
#include "support/backend_users.h"

namespace kelvra::test {
namespace {

// These ids are in lower case, while the request paths checked below carry the upper-case form.
// Responses are compared as parsed Uuid values, so letter case does not decide equality.
constexpr const char* kNotificationId = "0b5e8c1e-77aa-4d2c-9f00-1c2d3e4f5a6b";
constexpr const char* kPostId = "c0ffee00-1234-4abc-8def-0123456789ab";

// Signs Ann in before each test body runs. `tokens` keeps the pair that sign-in returned, and the
// tests build the expected Authorization header from its access token.
class BackendNotificationServiceTest : public ::testing::Test, public BackendEnv {
protected:
    BackendNotificationServiceTest() { tokens = signIn(kAnn); }

    // Wraps the fixture's client in a shared_ptr whose deleter does nothing, because the fixture
    // still owns the client and an ordinary deleter would free it too early. Each call builds a
    // new service, so whatever carries over between calls lives in the client or the fake backend.
    BackendNotificationService service() {
        return BackendNotificationService(
            std::shared_ptr<BackendAPIClient>(client.get(), [](BackendAPIClient*) {}));
    }

    TokenPair tokens;
};

// One notification on the wire with the given members replaced ("-" removes the member).
std::string page(const std::vector<std::pair<std::string, std::string>>& changes,
                 const std::string& tail = "") {
    Json item = Json::object();
    item["id"] = kNotificationId;
    item["type"] = "like_comment";
    item["actorName"] = "Ben Okafor";
    item["actorInitials"] = "BO";
    item["postId"] = kPostId;
    item["postTitle"] = "Why does ice float?";
    item["commentId"] = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    item["read"] = false;
    item["createdAt"] = "2025-03-01T12:00:00.250Z";
    // `raw` is JSON text, not a plain value: a string needs its own quotes inside the C++ literal,
    // while null becomes a JSON null. A key that is not among the defaults is added, which is how
    // the extra-keys row gets its "mood" member.
    for (const auto& [key, raw] : changes) {
        if (raw == "-") {
            item.erase(key);
        } else {
            item[key] = *json::parse(raw);
        }
    }
    // `tail` is pasted in straight after the items array, so it has to begin with its own comma,
    // as kCounts does. With no tail the page has neither unreadCount nor hasMore.
    return R"({"items":[)" + json::dumpCompact(item) + "]" + tail + "}";
}

const std::string kCounts = R"(,"unreadCount":3,"hasMore":true)";

TEST_F(BackendNotificationServiceTest, FetchReadsThePageAsSentAndRaisesPagingValues) {
    FakeNotification older;
    older.id = kNotificationId;
    older.type = "like_post";
    older.read = true;
    older.createdAt = "2025-01-01T12:00:00Z";
    backend.addNotification(kAnn, older);
    // Type and date stay at the defaults of FakeNotification, so the kind and createdAt checked
    // below for this record rest on those defaults.
    FakeNotification newer;
    newer.postId = kPostId;
    newer.commentId = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    newer.actorName = "Cy";
    backend.addNotification(kAnn, newer);

    const NotificationPage got = service().fetch(1, 30);
    ASSERT_EQ(got.items.size(), 2u);
    EXPECT_EQ(got.unreadCount, 1);
    EXPECT_FALSE(got.hasMore);
    const NotificationItem& first = got.items[0];  // the server's order: newest first
    EXPECT_EQ(first.kind, NotificationItem::Kind::commentPost);
    EXPECT_EQ(first.actorName, "Cy");
    EXPECT_EQ(first.postId, *Uuid::parse(kPostId));
    // commentId is optional, so it is compared with the optional that parse returns, without
    // dereferencing. The upper-case text equals the lower-case id stored above.
    EXPECT_EQ(first.commentId, Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));
    EXPECT_FALSE(first.isRead);
    EXPECT_EQ(first.createdAt, fromReferenceSeconds(757425600.0));
    const NotificationItem& second = got.items[1];
    EXPECT_EQ(second.id, *Uuid::parse(kNotificationId));
    EXPECT_EQ(second.kind, NotificationItem::Kind::likePost);
    EXPECT_EQ(second.commentId, std::nullopt);
    EXPECT_TRUE(second.isRead);

    struct Row {
        std::int64_t page, limit;
        const char* query;
    };
    // A page or limit below 1 is raised to 1, and larger values go out untouched: {-2, -5} is sent
    // as page=1&limit=1, while INT64_MAX appears with all its digits, so no upper bound is applied
    // on this side.
    for (const Row& row : std::vector<Row>{{0, 0, "page=1&limit=1"},
                                           {-2, -5, "page=1&limit=1"},
                                           {3, 7, "page=3&limit=7"},
                                           {INT64_MIN, INT64_MAX, "page=1&limit=9223372036854775807"}}) {
        service().fetch(row.page, row.limit);
        // The list also holds the fetch made above and those of earlier rows, so back() picks the
        // request this row has just sent.
        const auto sent = backend.requests("GET", "/api/notifications");
        EXPECT_EQ(sent.back().rawQuery, row.query);
        EXPECT_EQ(sent.back().header("Authorization"), "Bearer " + tokens.access);
        EXPECT_EQ(sent.back().body, "");
    }
}

TEST_F(BackendNotificationServiceTest, WritesSendTheTwoBytesOfAnEmptyObjectAndTheIdInUpperCase) {
    FakeNotification one;
    one.id = kNotificationId;  // the server's own id is lower-case
    backend.addNotification(kAnn, one);
    backend.addNotification(kAnn, FakeNotification{});

    // The fake lists the newest record first, so the one added first, whose id is marked here,
    // sits at index 1. Index 0 has to stay unread until markAllRead, which shows that markRead
    // touches a single record.
    service().markRead(*Uuid::parse(kNotificationId));
    EXPECT_TRUE(backend.notifications(kAnn)[1].read);
    EXPECT_FALSE(backend.notifications(kAnn)[0].read);
    service().markAllRead();
    EXPECT_TRUE(backend.notifications(kAnn)[0].read);
    service().clearAll();
    EXPECT_TRUE(backend.notifications(kAnn).empty());

    // This is a copy, so the scripted calls further down do not alter it. Three entries are
    // expected, which means the fixture's sign-in is not among them. The ASSERT ends the test
    // before an index could run past a shorter log.
    const auto log = backend.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/api/notifications/0B5E8C1E-77AA-4D2C-9F00-1C2D3E4F5A6B/read");
    EXPECT_EQ(log[1].method, "POST");
    EXPECT_EQ(log[1].path, "/api/notifications/read");
    EXPECT_EQ(log[2].method, "DELETE");
    EXPECT_EQ(log[2].path, "/api/notifications");
    for (const auto& entry : log) {
        EXPECT_EQ(entry.body, "{}");
        EXPECT_EQ(entry.header("Content-Type"), "application/json");
        EXPECT_EQ(entry.header("Authorization"), "Bearer " + tokens.access);
        EXPECT_EQ(entry.rawQuery, "");
    }

    // The answers are not read: any 2xx is success, and a refusal is the client's error.
    backend.script("POST", "/api/notifications/read", Answer::notJson());
    EXPECT_NO_THROW(service().markAllRead());
    // A status outside 2xx reaches the caller as a server error holding both the status and the
    // server's message.
    backend.script("DELETE", "/api/notifications", Answer::error(500, "Database down"));
    EXPECT_EQ(backendErrorOf([&] { service().clearAll(); }), BackendError::server(500, "Database down"));
    // No answer is scripted for this call. Ann's list was emptied above, so the fake itself
    // replies 404 for a random id.
    EXPECT_EQ(backendErrorOf([&] { service().markRead(Uuid::random()); }),
              BackendError::server(404, "Notification not found"));
}

TEST_F(BackendNotificationServiceTest, OneBadRecordOrCountFailsTheWholePage) {
    struct Row {
        const char* name;
        std::string body;
        bool decodes;
    };
    // Rows expected to decode use kCounts and hold one item, because the checks in the loop want
    // 1, 3 and true. commentId may be null or absent, yet an empty string fails, as it is present
    // and no UUID. The malformed postId has 11 digits in its last group instead of 12, and
    // 9223372036854775808 is one more than the largest signed 64-bit value.
    const std::vector<Row> rows = {
        {"as sent", page({}, kCounts), true},
        {"extra keys anywhere", page({{"mood", "\"happy\""}}, kCounts + R"(,"next":null)"), true},
        {"commentId null", page({{"commentId", "null"}}, kCounts), true},
        {"commentId absent", page({{"commentId", "-"}}, kCounts), true},
        {"date without fractional seconds", page({{"createdAt", "\"2025-03-01T12:00:00Z\""}}, kCounts), true},
        {"upper-case UUIDs", page({{"id", "\"0B5E8C1E-77AA-4D2C-9F00-1C2D3E4F5A6B\""}}, kCounts), true},
        {"unknown type", page({{"type", "\"follow\""}}, kCounts), false},
        {"type in another letter case", page({{"type", "\"LIKE_COMMENT\""}}, kCounts), false},
        {"missing unreadCount", page({}, R"(,"hasMore":true)"), false},
        {"missing hasMore", page({}, R"(,"unreadCount":3)"), false},
        {"null read", page({{"read", "null"}}, kCounts), false},
        {"missing actorName", page({{"actorName", "-"}}, kCounts), false},
        {"malformed UUID", page({{"postId", "\"c0ffee00-1234-4abc-8def-0123456789a\""}}, kCounts), false},
        {"commentId not a UUID", page({{"commentId", "\"\""}}, kCounts), false},
        {"date in another form", page({{"createdAt", "\"2025-03-01 12:00:00\""}}, kCounts), false},
        {"unreadCount beyond 64 bits", page({}, R"(,"unreadCount":9223372036854775808,"hasMore":false)"),
         false},
        {"unreadCount a fraction", page({}, R"(,"unreadCount":2.5,"hasMore":false)"), false},
        {"an item that is no object", R"({"items":[7],"unreadCount":1,"hasMore":false})", false},
        {"items missing", R"({"unreadCount":1,"hasMore":false})", false},
        {"not an object", "[]", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A scripted answer serves one request, so each row sets its own before fetching.
        backend.script("GET", "/api/notifications", Answer::json(200, row.body));
        // The checks inside the lambda run when fetch returns; a throw skips them and is recorded
        // in `got`. A bad row that decoded by mistake is still caught by the comparison with
        // row.decodes.
        const Outcome got = outcomeOf([&] {
            const NotificationPage read = service().fetch(1, 30);
            EXPECT_EQ(read.items.size(), 1u);
            EXPECT_EQ(read.unreadCount, 3);
            EXPECT_TRUE(read.hasMore);
        });
        EXPECT_EQ(got.threw(), !row.decodes);
        // A date neither form reads is the one failure that is not the decoder's own error.
        if (got.backend) {
            EXPECT_EQ(got.backend->kind(), BackendError::Kind::decoding);
        }
    }
}

TEST_F(BackendNotificationServiceTest, EmptyAndNegativeCountsAndOversizedPagesAreTakenAsSent) {
    backend.script("GET", "/api/notifications",
                   Answer::json(200, R"({"items":[],"unreadCount":-4,"hasMore":true})"));
    // The count is handed on as sent: -4 is neither clamped to zero nor treated as a decoding
    // failure, and hasMore may be true on an empty page.
    const NotificationPage empty = service().fetch(1, 30);
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.unreadCount, -4);
    EXPECT_TRUE(empty.hasMore);

    // The scripted answer has been used up, so the next fetch reads the fake's own store and gets
    // all 500 records in one page.
    for (int i = 0; i < 500; ++i) backend.addNotification(kAnn, FakeNotification{});
    const NotificationPage large = service().fetch(1, 1000);
    EXPECT_EQ(large.items.size(), 500u);

    // Failures of the client arrive unchanged.
    backend.script("GET", "/api/notifications", Answer::rateLimited("Slow down"));
    EXPECT_EQ(backendErrorOf([&] { service().fetch(1, 30); }), BackendError::rateLimited("Slow down"));
    backend.script("GET", "/api/notifications", Answer::closedMidBody(200, page({}, kCounts), 40));
    // The status was 200 but the body breaks off, which counts as a network failure rather than a
    // decoding one.
    EXPECT_EQ(backendErrorOf([&] { service().fetch(1, 30); }), BackendError::network());
    // This comes last because the client has no tokens from here on, and the fetch fails as
    // unauthenticated.
    client->clearTokens();
    EXPECT_EQ(backendErrorOf([&] { service().fetch(1, 30); }), BackendError::unauthenticated());
}

}  // namespace
}  // namespace kelvra::test
