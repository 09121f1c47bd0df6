// The community feed routes of FakeBackendServer (see fake_backend_feed.h), under the state's
// mutex like the other built-in routes.

#include <algorithm>

#include "support/fake_backend_state.h"

namespace kelvra::test {

namespace {

using Email = std::optional<std::string>;

// Posts and comments made without a date are dated from here on, one second apart.
const TimePoint kFirstDate = fromUnixSeconds(1735732800.0);  // 2025-01-01T12:00:00Z

using route::bad;
using route::notFound;
using route::objectBody;
using route::ok;
using route::positive;

// Used for ids and for authors' e-mails. Only ASCII letters are folded; other bytes must match
// exactly.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return strings::asciiLowercased(a) == strings::asciiLowercased(b);
}

}  // namespace

// The account is looked up at each rendering, so a post or comment shows the author's present
// name. Without an account the three members are absent, not null.
void FakeBackendServer::Impl::putAuthor(Json& out, const std::string& email) {
    const FakeAccount* author = findAccount(email);
    if (!author) return;
    out["authorId"] = author->id;
    out["authorName"] = author->firstName + " " + author->surname;
    out["authorEmail"] = author->email;
}

// The like lookup is an exact match, so viewer must be spelt as in likedBy, which holds lower-case
// addresses.
Json FakeBackendServer::Impl::feedPostJson(const FakeFeedPost& p, const std::string& viewer) {
    Json out{{"id", p.id}, {"title", p.title}, {"bodyMarkdown", p.bodyMarkdown}};
    putAuthor(out, p.authorEmail);
    out["likeCount"] = p.likedBy.size();
    out["commentCount"] = p.comments.size();
    out["likedByMe"] = p.likedBy.contains(viewer);
    // An undated post gets the same fallback date here as in the sort and the `before` filter, so
    // the order clients see agrees with the dates they read.
    out["createdAt"] = formatIso8601(p.createdAt.value_or(kFirstDate), true);
    return out;
}

Json FakeBackendServer::Impl::feedCommentJson(const FakeFeedComment& c, const std::string& viewer) {
    Json out{{"id", c.id}, {"content", c.content}};
    putAuthor(out, c.authorEmail);
    out["likeCount"] = c.likedBy.size();
    out["likedByMe"] = c.likedBy.contains(viewer);
    out["createdAt"] = formatIso8601(c.createdAt.value_or(kFirstDate), true);
    return out;
}

// The counter is raised before use, so each call gives a date one second later than the last. From
// a counter of 0 the first date is 12:00:01, leaving kFirstDate to undated posts.
TimePoint FakeBackendServer::Impl::nextFeedDate() {
    return kFirstDate + std::chrono::seconds(++feedDates);
}

// Dashes go in before digits 8, 12, 16 and 20, which gives groups of 8-4-4-4-12 and 36 characters
// in all. The digits are plain random values; no UUID version bits are set.
std::string FakeBackendServer::Impl::newFeedId() {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string id;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
        id += kHex[random() & 0xF];
    }
    return id;
}

// The pointer leads into feedPosts, so adding or erasing a post can invalidate it. Use it only
// under the mutex and before such a change.
FakeFeedPost* FakeBackendServer::Impl::findPost(std::string_view id) {
    for (auto& p : feedPosts)
        if (sameIgnoringCase(p.id, id)) return &p;
    return nullptr;
}

// Comments are dated after their post and in list order: if the post gets second 5, its two
// undated comments get 6 and 7. Ids and dates the test supplied are kept.
std::string FakeBackendServer::addPost(FakeFeedPost post) {
    std::lock_guard lock(impl_->mutex);
    if (post.id.empty()) post.id = impl_->newFeedId();
    if (!post.createdAt) post.createdAt = impl_->nextFeedDate();
    for (auto& c : post.comments) {
        if (c.id.empty()) c.id = impl_->newFeedId();
        if (!c.createdAt) c.createdAt = impl_->nextFeedDate();
    }
    impl_->feedPosts.push_back(post);
    return post.id;
}

std::optional<FakeFeedPost> FakeBackendServer::post(std::string_view id) const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy, so the test holds a snapshot that later requests don't alter.
    if (const FakeFeedPost* p = impl_->findPost(id)) return *p;
    return std::nullopt;
}

void FakeBackendServer::Impl::registerFeedRoutes() {
    // Every feed route is registered with bearer authentication; the handlers rely on it when they
    // dereference the caller's e-mail without a check.
    auto route = [this](const char* method, const char* pattern, Own own) {
        addRoute(method, pattern, RouteAuth::bearer, std::move(own), true);
    };

    // Newest first; equal dates in the order the posts were added.
    auto newestFirst = [this](auto keep) {
        // Holds pointers to the stored posts rather than copies, good only while feedPosts is
        // unchanged, that is, within one request.
        std::vector<const FakeFeedPost*> out;
        for (const auto& p : feedPosts)
            if (keep(p)) out.push_back(&p);
        // The sort must be stable, or posts with equal dates could change places.
        std::stable_sort(out.begin(), out.end(), [](const FakeFeedPost* a, const FakeFeedPost* b) {
            return a->createdAt.value_or(kFirstDate) > b->createdAt.value_or(kFirstDate);
        });
        return out;
    };
    auto page = [this](const std::vector<const FakeFeedPost*>& list, std::size_t start, std::size_t size,
                       const std::string& viewer) {
        Json posts = Json::array();
        // Comparing i - start with size avoids the sum start + size, which could overflow for a
        // huge limit.
        for (std::size_t i = start; i < list.size() && i - start < size; ++i)
            posts.push_back(feedPostJson(*list[i], viewer));
        // The first test keeps the unsigned subtraction from wrapping. With 5 posts, start 2 and
        // size 2, 3 remain, which is more than 2, so hasMore is true; from start 4 only 1 remains
        // and it is false.
        const bool more = start < list.size() && list.size() - start > size;
        return ok(200, Json{{"posts", std::move(posts)}, {"hasMore", more}});
    };

    // The fixed routes before the patterns they would match.
    route("GET", "/api/feed/mine", [this, newestFirst, page](const HttpRequest& r, const Email& email) {
        const auto number = positive(r.queryValue("page"));
        const auto limit = positive(r.queryValue("limit"));
        if (!number || !limit) return bad("page and limit must be positive integers");
        const auto list =
            newestFirst([&](const FakeFeedPost& p) { return sameIgnoringCase(p.authorEmail, *email); });
        const auto pagesBefore = static_cast<std::size_t>(*number - 1);
        const auto size = static_cast<std::size_t>(*limit);
        // Dividing first keeps the product below from overflowing. With 5 posts and size 2 the
        // quotient is 2: page 3 starts at 4, while page 4 has 3 pages before it and gets an empty
        // list with hasMore false.
        if (pagesBefore > list.size() / size) return page(list, list.size(), size, *email);
        return page(list, pagesBefore * size, size, *email);
    });

    route("GET", "/api/feed", [newestFirst, page](const HttpRequest& r, const Email& email) {
        const auto limit = positive(r.queryValue("limit"));
        if (!limit) return bad("limit must be a positive integer");
        std::optional<TimePoint> before;
        if (auto text = r.queryValue("before")) {
            before = parseRfc3339(*text);
            // A date that can't be parsed is refused; ignoring it would silently return the newest
            // page again.
            if (!before) return bad("before must be a date");
        }
        // The comparison is strict, so a client that sends the date of the last post it received
        // doesn't get that post twice. hasMore then counts only the older posts.
        const auto list = newestFirst(
            [&](const FakeFeedPost& p) { return !before || p.createdAt.value_or(kFirstDate) < *before; });
        return page(list, 0, static_cast<std::size_t>(*limit), *email);
    });

    route("POST", "/api/feed/posts", [this](const HttpRequest& r, const Email& email) {
        // A missing body leaves both members empty, so it ends in the same 400 as a missing or
        // mistyped member.
        auto body = objectBody(r);
        auto title = body ? json::lenient<std::string>(*body, "title") : std::nullopt;
        auto markdown = body ? json::lenient<std::string>(*body, "bodyMarkdown") : std::nullopt;
        if (!title || !markdown) return bad("title and bodyMarkdown are required");
        FakeFeedPost p;
        // Id and date are drawn only after the checks, so a refused request uses up no date and
        // leaves no gap for the next post.
        p.id = newFeedId();
        p.authorEmail = *email;
        p.title = *title;
        p.bodyMarkdown = *markdown;
        p.createdAt = nextFeedDate();
        feedPosts.push_back(p);
        return ok(201, Json{{"post", feedPostJson(p, *email)}});
    });

    route("GET", "/api/feed/{id}", [this](const HttpRequest& r, const Email& email) {
        const FakeFeedPost* p = findPost(r.param("id"));
        if (!p) return notFound("Post not found");
        Json comments = Json::array();
        // Comments keep the order in which they were added; unlike posts they aren't sorted by
        // date.
        for (const auto& c : p->comments) comments.push_back(feedCommentJson(c, *email));
        return ok(200, Json{{"post", feedPostJson(*p, *email)}, {"comments", std::move(comments)}});
    });

    route("DELETE", "/api/feed/{id}", [this](const HttpRequest& r, const Email& email) {
        auto it = std::find_if(feedPosts.begin(), feedPosts.end(),
                               [&](const FakeFeedPost& p) { return sameIgnoringCase(p.id, r.param("id")); });
        if (it == feedPosts.end()) return notFound("Post not found");
        // Existence is checked before ownership, so an unknown id answers 404 and someone else's
        // post 403. Erasing the post drops its comments and reports too.
        if (!sameIgnoringCase(it->authorEmail, *email)) return Answer::forbidden("Not your post");
        feedPosts.erase(it);
        return Answer::emptySuccess(204);
    });

    route("POST", "/api/feed/{id}/like", [this](const HttpRequest& r, const Email& email) {
        FakeFeedPost* p = findPost(r.param("id"));
        if (!p) return notFound("Post not found");
        // likedBy is a set, so liking twice leaves the count unchanged and still answers 200.
        p->likedBy.insert(*email);
        return ok(200, Json{{"liked", true}, {"likeCount", p->likedBy.size()}});
    });

    route("DELETE", "/api/feed/{id}/like", [this](const HttpRequest& r, const Email& email) {
        FakeFeedPost* p = findPost(r.param("id"));
        if (!p) return notFound("Post not found");
        // Erasing a like that isn't there does nothing, so the request can be repeated and still
        // answers 204.
        p->likedBy.erase(*email);
        return Answer::emptySuccess(204);
    });

    route("POST", "/api/feed/{id}/report", [this](const HttpRequest& r, const Email&) {
        // The post is looked up before the body is read: an unknown post answers 404 even when the
        // reason is missing.
        FakeFeedPost* p = findPost(r.param("id"));
        if (!p) return notFound("Post not found");
        auto body = objectBody(r);
        auto reason = body ? json::lenient<std::string>(*body, "reason") : std::nullopt;
        if (!reason) return bad("reason is required");
        // Reports aren't merged: the same caller reporting twice adds two entries.
        p->reports.push_back(*reason);
        return ok(201, Json{{"ok", true}});
    });

    route("POST", "/api/feed/{id}/comments", [this](const HttpRequest& r, const Email& email) {
        FakeFeedPost* p = findPost(r.param("id"));
        if (!p) return notFound("Post not found");
        auto body = objectBody(r);
        auto content = body ? json::lenient<std::string>(*body, "content") : std::nullopt;
        if (!content) return bad("content is required");
        FakeFeedComment c;
        c.id = newFeedId();
        c.authorEmail = *email;
        c.content = *content;
        c.createdAt = nextFeedDate();
        p->comments.push_back(c);
        return ok(201, Json{{"comment", feedCommentJson(c, *email)}});
    });

    // The comment of a request's post, or the answer that says why there is none.
    auto withComment = [this](const HttpRequest& r, auto act) {
        // Checks the post, then the comment, and calls act only when both exist. The return type
        // is deduced, so act must return the same type as notFound.
        FakeFeedPost* p = findPost(r.param("id"));
        if (!p) return notFound("Post not found");
        auto it = std::find_if(p->comments.begin(), p->comments.end(), [&](const FakeFeedComment& c) {
            return sameIgnoringCase(c.id, r.param("commentId"));
        });
        if (it == p->comments.end()) return notFound("Comment not found");
        return act(*p, it);
    };

    route("POST", "/api/feed/{id}/comments/{commentId}/like",
          [withComment](const HttpRequest& r, const Email& email) {
              return withComment(r, [&](FakeFeedPost&, std::vector<FakeFeedComment>::iterator c) {
                  c->likedBy.insert(*email);
                  return ok(200, Json{{"liked", true}, {"likeCount", c->likedBy.size()}});
              });
          });

    route("DELETE", "/api/feed/{id}/comments/{commentId}/like",
          [withComment](const HttpRequest& r, const Email& email) {
              return withComment(r, [&](FakeFeedPost&, std::vector<FakeFeedComment>::iterator c) {
                  c->likedBy.erase(*email);
                  return Answer::emptySuccess(204);
              });
          });

    route("DELETE", "/api/feed/{id}/comments/{commentId}",
          [withComment](const HttpRequest& r, const Email& email) {
              return withComment(r, [&](FakeFeedPost& p, std::vector<FakeFeedComment>::iterator c) {
                  // Only the comment's own author may delete it; having written the post gives no
                  // right to.
                  if (!sameIgnoringCase(c->authorEmail, *email)) return Answer::forbidden("Not your comment");
                  // This invalidates c and the iterators after it, so it has to be the last use of
                  // c.
                  p.comments.erase(c);
                  return ok(200, Json{{"ok", true}});
              });
          });
}

}  // namespace kelvra::test
