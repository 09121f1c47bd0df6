/*
 * Turns the backend's discussion answers into post and comment records. Each reader of an answer
 * goes through answerObject, which decodes the text and insists on an object at the top, then
 * hands the members it needs to postFrom or commentFrom. Both take the author's texts from
 * authorFrom, so posts and comments treat a missing name alike. Failures travel as exceptions, and
 * no state is kept between calls.
 */
#include "data/backend/discussion_wire.h"

#include <cstdint>
#include <vector>

#include "data/backend/backend_json.h"
#include "data/backend/endpoint_support.h"
#include "shared/text.h"

namespace kelvra {

namespace {

using endpoint::requiredArray;
using endpoint::requiredObject;
using endpoint::requireObject;
using json::optionalStrict;
using json::required;

constexpr std::string_view kUnknownAuthor = "Unknown";

// The author members shared by posts and comments.
struct Author {
    std::string name;
    std::string initials;
    std::string id;
    std::string email;
};

Author authorFrom(const SortedJson& v) {
    std::optional<std::string> name = optionalStrict<std::string>(v, "authorName");
    Author a;
    // The initials must be taken before the next line moves the name away. They come from the name
    // as received, so a missing or empty one gives "?" beside "Unknown", not "U".
    a.initials = DiscussionWire::initials(name);
    a.name = name && !name->empty() ? std::move(*name) : std::string(kUnknownAuthor);
    a.id = optionalStrict<std::string>(v, "authorId").value_or("");
    a.email = optionalStrict<std::string>(v, "authorEmail").value_or("");
    return a;
}

DiscussionPost postFrom(const SortedJson& v) {
    requireObject(v);
    DiscussionPost p;
    p.id = required<Uuid>(v, "id");
    p.title = required<std::string>(v, "title");
    p.bodyMarkdown = required<std::string>(v, "bodyMarkdown");
    Author author = authorFrom(v);
    p.authorName = std::move(author.name);
    p.authorInitials = std::move(author.initials);
    p.authorId = std::move(author.id);
    p.authorEmail = std::move(author.email);
    p.likeCount = required<std::int64_t>(v, "likeCount");
    p.commentCount = required<std::int64_t>(v, "commentCount");
    p.likedByMe = required<bool>(v, "likedByMe");
    p.createdAt = BackendJSON::requiredDate(v, "createdAt");
    return p;
}

DiscussionComment commentFrom(const SortedJson& v) {
    requireObject(v);
    DiscussionComment c;
    c.id = required<Uuid>(v, "id");
    c.content = required<std::string>(v, "content");
    Author author = authorFrom(v);
    c.authorName = std::move(author.name);
    c.authorInitials = std::move(author.initials);
    c.authorId = std::move(author.id);
    c.authorEmail = std::move(author.email);
    c.likeCount = required<std::int64_t>(v, "likeCount");
    c.likedByMe = required<bool>(v, "likedByMe");
    c.createdAt = BackendJSON::requiredDate(v, "createdAt");
    return c;
}

SortedJson answerObject(std::string_view answer) {
    SortedJson v = BackendJSON::decode(answer);
    requireObject(v);
    return v;
}

// The first user-perceived character of a piece, upper-cased.
void appendInitial(std::string& out, std::string_view piece) {
    // The first byte is read unchecked, so the piece must not be empty; initials passes only
    // pieces that begin at a non-space byte.
    const auto first = static_cast<unsigned char>(piece[0]);
    // An ASCII character followed by another (or by nothing) is a character of its own, except
    // CR LF; everything else goes through the grapheme and case rules of ICU.
    const bool plain = first < 0x80 && (piece.size() == 1 || (static_cast<unsigned char>(piece[1]) < 0x80 &&
                                                              !(first == '\r' && piece[1] == '\n')));
    if (plain) {
        out +=
            (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : static_cast<char>(first);
        return;
    }
    // An "e" followed by a combining accent ends up here: its second byte is 0x80 or above, and
    // the two code points have to stay together as one character.
    out += text::uppercased(text::graphemePrefix(piece, 1));
}

}  // namespace

// Skips spaces, takes a piece, and stops after two: "Ada  Byron King" gives "AB", the double space
// adding nothing and "King" never being looked at. A name of spaces only yields no piece and so
// "?".
std::string DiscussionWire::initials(const std::optional<std::string>& name) {
    const std::string_view s = name ? std::string_view(*name) : std::string_view();
    std::string out;
    int pieces = 0;
    std::size_t pos = 0;
    while (pieces < 2 && pos < s.size()) {
        if (s[pos] == ' ') {
            ++pos;
            continue;
        }
        // The last piece has no space behind it; find then returns npos, and the minimum turns
        // that into the end of the text.
        const std::size_t end = std::min(s.find(' ', pos), s.size());
        appendInitial(out, s.substr(pos, end - pos));
        ++pieces;
        pos = end;
    }
    return out.empty() ? "?" : out;
}

FeedPage DiscussionWire::feedPage(std::string_view answer) {
    const SortedJson v = answerObject(answer);
    const SortedJson& posts = requiredArray(v, "posts");
    FeedPage page;
    page.posts.reserve(posts.size());
    for (const SortedJson& post : posts) page.posts.push_back(postFrom(post));
    page.hasMore = optionalStrict<bool>(v, "hasMore").value_or(false);
    return page;
}

DiscussionPost DiscussionWire::postDetail(std::string_view answer) {
    const SortedJson v = answerObject(answer);
    const SortedJson& post = requiredObject(v, "post");
    const SortedJson& comments = requiredArray(v, "comments");
    std::vector<DiscussionComment> mapped;
    mapped.reserve(comments.size());
    for (const SortedJson& comment : comments) mapped.push_back(commentFrom(comment));
    // The comments are mapped before the post, so when both are malformed the error thrown is the
    // comment's.
    DiscussionPost p = postFrom(post);
    p.comments = std::move(mapped);
    return p;
}

DiscussionPost DiscussionWire::createdPost(std::string_view answer) {
    // requiredObject returns a reference into the temporary that answerObject made. That temporary
    // lives until the end of the full expression, and postFrom returns a record by value, so the
    // two calls must stay in one statement.
    return postFrom(requiredObject(answerObject(answer), "post"));
}

DiscussionComment DiscussionWire::createdComment(std::string_view answer) {
    return commentFrom(requiredObject(answerObject(answer), "comment"));
}

}  // namespace kelvra
