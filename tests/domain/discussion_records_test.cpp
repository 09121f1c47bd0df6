// The community's records: equality over every field, and their own JSON form.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/entities/discussion_post.h"
#include "json_keys.h"
#include "shared/json_read.h"

using namespace kelvra;

namespace {

using kelvra::test::keysOf;

// Builds a comment with a fresh random id on each call, so two results differ even when content
// and flag match. The e-mail is left empty on purpose to show that an empty string is a value to
// be kept, not a missing key.
DiscussionComment comment(std::string content, bool liked) {
    DiscussionComment c;
    c.id = Uuid::random();
    c.authorName = "Björn Åström";
    c.authorInitials = "BÅ";
    c.authorId = "user-7";
    c.authorEmail = "";
    c.content = std::move(content);
    c.likeCount = -3;  // kept as sent, negative included
    c.likedByMe = liked;
    // The fraction .125 is a power of two, so the double holds this time exactly and the round
    // trip can be compared with plain equality.
    c.createdAt = fromReferenceSeconds(780000000.125);
    return c;
}

// Ids are random here too, so two calls never serve as equal posts; the tests build one post and
// copy it before changing anything.
DiscussionPost samplePost() {
    DiscussionPost p;
    p.id = Uuid::random();
    p.authorName = "Ada Lovelace";
    p.authorInitials = "AL";
    p.authorId = "user-1";
    p.authorEmail = "ada@example.com";
    p.title = "Notes on the engine";
    p.bodyMarkdown = "**Bold** claim\n\n- one\n- two";
    // This is 2^53 + 1. A decoder that went through a double would give back 9007199254740992 and
    // the round trip would fail.
    p.likeCount = 9007199254740993;  // beyond a double's exact range
    p.commentCount = 5;              // not the number of comments held
    p.likedByMe = true;
    p.reportedByMe = true;
    // The two comments differ in id, content and flag, which the swap in the equality test depends
    // on.
    p.comments = {comment("first", false), comment("second", true)};
    p.createdAt = fromReferenceSeconds(790000000.5);
    return p;
}

}  // namespace

TEST(DiscussionRecords, JsonRoundTripGivesAnEqualPostWithEveryKeyByName) {
    const DiscussionPost post = samplePost();
    const Json encoded = post.toJson();
    // Vectors compare element by element, so this pins the sequence of the keys as well as their
    // names; adding a field means extending the list at its place.
    EXPECT_EQ(keysOf(encoded),
              (std::vector<std::string>{"id", "authorName", "authorInitials", "authorId", "authorEmail",
                                        "title", "bodyMarkdown", "likeCount", "commentCount", "likedByMe",
                                        "reportedByMe", "comments", "createdAt"}));
    EXPECT_EQ(keysOf(encoded["comments"][0]),
              (std::vector<std::string>{"id", "authorName", "authorInitials", "authorId", "authorEmail",
                                        "content", "likeCount", "likedByMe", "createdAt"}));
    EXPECT_EQ(encoded["id"], post.id.toString());

    // Through text, as a stored copy would go.
    const auto reread = json::parse(json::dumpCompact(encoded));
    // The next line dereferences the parse result, so a failed parse has to end the test here.
    ASSERT_TRUE(reread);
    EXPECT_EQ(DiscussionPost::fromJson(*reread), post);

    // Ids are read in either letter case and written in upper case.
    Json lower = encoded;
    std::string id = post.id.toString();
    // std::tolower is undefined for negative values other than EOF, and char may be signed, hence
    // the cast to unsigned char first.
    for (char& ch : id) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    lower["id"] = id;
    const DiscussionPost fromLower = DiscussionPost::fromJson(lower);
    EXPECT_EQ(fromLower.id, post.id);
    EXPECT_EQ(fromLower.toJson()["id"], post.id.toString());
}

TEST(DiscussionRecords, DecodingRequiresEveryKeyNotNullOfItsType) {
    const Json good = samplePost().toJson();
    // Every key of the post, and of a comment inside it: missing, null, or of another type.
    for (const std::string& key : keysOf(good)) {
        SCOPED_TRACE(key);
        Json missing = good;
        missing.erase(key);
        EXPECT_THROW(DiscussionPost::fromJson(missing), JsonDecodeError);
        Json null = good;
        null[key] = nullptr;
        EXPECT_THROW(DiscussionPost::fromJson(null), JsonDecodeError);
        Json wrong = good;
        // An empty object serves as the wrong type for every key because none of the post's fields
        // is encoded as an object.
        wrong[key] = Json::object();
        EXPECT_THROW(DiscussionPost::fromJson(wrong), JsonDecodeError);
    }
    // The second comment is damaged rather than the first, so a decoder that checked only the head
    // of the array would be caught.
    for (const std::string& key : keysOf(good["comments"][1])) {
        SCOPED_TRACE("comment " + key);
        Json missing = good;
        missing["comments"][1].erase(key);
        EXPECT_THROW(DiscussionPost::fromJson(missing), JsonDecodeError);
    }
    struct Row {
        const char* name;
        const char* key;
        Json value;
    };
    // These values are closer to valid than the empty object above. The id lacks its last group,
    // 4.5 must not be cut to 4, and 1 must not pass for true.
    const std::vector<Row> rows = {
        {"an id that is no UUID", "id", "3F2B8C1E-7A4D-4E9B-9C05"},
        {"a count with a fraction", "likeCount", 4.5},
        {"a count as text", "commentCount", "5"},
        {"a flag as a number", "likedByMe", 1},
        {"a date as text", "createdAt", "2025-03-01T09:30:00Z"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Json bad = good;
        bad[row.key] = row.value;
        EXPECT_THROW(DiscussionPost::fromJson(bad), JsonDecodeError);
    }
    EXPECT_THROW(DiscussionPost::fromJson(Json::array()), JsonDecodeError);
}

TEST(DiscussionRecords, EqualityLooksIntoEveryFieldAndEveryComment) {
    const DiscussionPost post = samplePost();
    EXPECT_EQ(post, DiscussionPost(post));

    DiscussionPost flag = post;
    // Only one flag deep in the second comment changes, so equality that compared just the number
    // of comments or their ids would miss it.
    flag.comments[1].likedByMe = !flag.comments[1].likedByMe;
    EXPECT_NE(flag, post);

    DiscussionPost fewer = post;
    fewer.comments.pop_back();
    EXPECT_NE(fewer, post);

    DiscussionPost reordered = post;
    // Both posts hold the same two comments, so only their order can make the posts unequal.
    std::swap(reordered.comments[0], reordered.comments[1]);
    EXPECT_NE(reordered, post);

    DiscussionPost reported = post;
    reported.reportedByMe = false;
    EXPECT_NE(reported, post);

    DiscussionPost later = post;
    // One nanosecond is enough to make posts unequal: times are compared exactly, with no
    // tolerance. The line compiles only while the time type is at least as fine as nanoseconds.
    later.createdAt += std::chrono::nanoseconds(1);
    EXPECT_NE(later, post);
}
