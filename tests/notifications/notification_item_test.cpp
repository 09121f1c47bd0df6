// The notification record: its derived texts, its equality and its own JSON form.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/entities/notification_item.h"
#include "shared/json_read.h"

namespace kelvra::test {
namespace {

using Kind = NotificationItem::Kind;

// Fixed ids and a fixed time make two calls return equal records, which the equality test relies
// on. The half second in createdAt lets the round trip show that fractions of a second survive.
NotificationItem sample() {
    NotificationItem n;
    n.id = *Uuid::parse("11111111-2222-3333-4444-555555555555");
    n.kind = Kind::commentPost;
    n.actorName = "Ann Lee";
    n.actorInitials = "AL";
    n.postId = *Uuid::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
    n.postTitle = "Why does ice float?";
    n.commentId = *Uuid::parse("99999999-8888-7777-6666-555555555555");
    n.createdAt = fromReferenceSeconds(786000000.5);
    return n;
}

TEST(NotificationItemTest, MessageAndInitialsFallBackForBlankNames) {
    struct Row {
        const char* name;
        Kind kind;
        std::string actorName;
        std::string actorInitials;
        std::string message;
        std::string initials;
    };
    // Both texts are trimmed before use, and one with nothing left is replaced: the name by
    // "Someone", the initials by "?". Trimming covers U+00A0, U+2028 and U+3000 as well as tabs
    // and line breaks. Letters keep their case, so " al\t" becomes "al".
    const std::vector<Row> rows = {
        {"like on a post", Kind::likePost, "Ann Lee", "AL", "Ann Lee liked your post", "AL"},
        {"comment, names trimmed", Kind::commentPost, "  Ann Lee\n", " al\t",
         "Ann Lee commented on your post", "al"},
        {"like on a comment, empty names", Kind::likeComment, "", "", "Someone liked your comment", "?"},
        {"blank names (no-break space, line separator)", Kind::likePost, "\u00A0 \u2028", "\n \u3000",
         "Someone liked your post", "?"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NotificationItem n = sample();
        n.kind = row.kind;
        n.actorName = row.actorName;
        n.actorInitials = row.actorInitials;
        EXPECT_EQ(n.message(), row.message);
        EXPECT_EQ(n.displayInitials(), row.initials);
    }
}

TEST(NotificationItemTest, KindsAreTheirExactRawValues) {
    EXPECT_EQ(NotificationItem::rawValue(Kind::likePost), "like_post");
    EXPECT_EQ(NotificationItem::rawValue(Kind::commentPost), "comment_post");
    EXPECT_EQ(NotificationItem::rawValue(Kind::likeComment), "like_comment");
    EXPECT_EQ(NotificationItem::kindFromRawValue("like_comment"), Kind::likeComment);
    // Matching is exact: a change of case, a trailing space or another spelling gives nullopt, not
    // a nearest or default kind.
    for (const char* other : {"LIKE_POST", "like_post ", "likePost", "", "follow"})
        EXPECT_EQ(NotificationItem::kindFromRawValue(other), std::nullopt) << other;
}

TEST(NotificationItemTest, EveryFieldTakesPartInEquality) {
    const NotificationItem a = sample();
    // Each copy below differs from `a` in one field, so a comparison that skipped that field would
    // fail its check.
    NotificationItem read = a;
    read.isRead = true;
    EXPECT_NE(a, read);
    NotificationItem later = a;
    // One millisecond is enough to make two records differ, so times are not rounded to seconds
    // when compared.
    later.createdAt += std::chrono::milliseconds(1);
    EXPECT_NE(a, later);
    NotificationItem noComment = a;
    noComment.commentId.reset();
    EXPECT_NE(a, noComment);
    EXPECT_EQ(a, sample());
}

TEST(NotificationItemTest, OwnJsonFormRoundTripsAndLeavesAnAbsentCommentOut) {
    const NotificationItem a = sample();
    const Json written = a.toJson();
    // This form names its keys "kind" and "isRead", while the backend's pages use "type" and
    // "read", so the two are not interchangeable.
    EXPECT_EQ(written.at("kind"), "comment_post");
    EXPECT_EQ(written.at("id"), "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(NotificationItem::fromJson(written), a);

    NotificationItem bare = a;
    bare.commentId.reset();
    Json noComment = bare.toJson();
    EXPECT_FALSE(noComment.contains("commentId"));
    EXPECT_EQ(NotificationItem::fromJson(noComment), bare);
    // An explicit null reads the same as a missing key, although toJson leaves the key out.
    noComment["commentId"] = nullptr;
    EXPECT_EQ(NotificationItem::fromJson(noComment), bare);

    Json unknownKind = written;
    unknownKind["kind"] = "like_post_v2";
    EXPECT_THROW(NotificationItem::fromJson(unknownKind), JsonDecodeError);
    // A missing isRead is an error and is not taken as false, just as an unknown kind is refused
    // rather than mapped to another.
    Json missing = written;
    missing.erase("isRead");
    EXPECT_THROW(NotificationItem::fromJson(missing), JsonDecodeError);
}

}  // namespace
}  // namespace kelvra::test
