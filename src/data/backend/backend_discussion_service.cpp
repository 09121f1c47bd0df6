#include "data/backend/backend_discussion_service.h"

#include <algorithm>
#include <utility>

#include "data/backend/backend_api_client.h"
#include "data/backend/discussion_wire.h"
#include "data/backend/endpoint_support.h"

namespace kelvra {

namespace {

// Carries out the discussion operations by building a path, a query and a body, passing them to
// the private send and, where a result is wanted, handing the answer to DiscussionWire. The path
// helpers build on each other: a comment's path extends its post's path, and the like paths extend
// either. Bodies come from textBody, which refuses unencodable text before send is reached. Page
// numbers and limits pass through atLeastOne, so 0 or -5 goes out as "1" and 20 as "20".
std::string atLeastOne(std::int64_t n) {
    return std::to_string(std::max<std::int64_t>(n, 1));
}

BackendPath postPath(const Uuid& id) {
    return BackendPath("api/feed").withId(id.toString());
}

BackendPath commentPath(const Uuid& postId, const Uuid& commentId) {
    return postPath(postId).then("comments").withId(commentId.toString());
}

// A body of text members in the order given, each sent exactly as the caller wrote it.
std::string textBody(std::initializer_list<std::pair<const char*, const std::string*>> members) {
    // The list holds pointers, so the strings must outlive this call, and each text is copied only
    // once, into the JSON value. A key given twice would keep its last value.
    Json body = Json::object();
    for (const auto& [key, value] : members) body[key] = *value;
    return BackendJSON::encodeExact(body);
}

}  // namespace

BackendDiscussionService::BackendDiscussionService(std::shared_ptr<BackendAPIClient> client)
    : client_(std::move(client)) {}

// The stop token travels inside the transfer, which the client uses for both attempts and for the
// token refresh between them, so one stop request covers the whole operation.
std::string BackendDiscussionService::send(const BackendPath& path, const char* method,
                                           std::optional<std::string> body, BackendQuery query,
                                           std::stop_token stop) {
    return client_->send(path, method, std::move(body), true, query, std::nullopt,
                         endpoint::transfer(std::move(stop)));
}

FeedPage BackendDiscussionService::fetchFeed(std::optional<TimePoint> before, std::int64_t limit,
                                             std::stop_token stop) {
    BackendQuery query{{"limit", atLeastOne(limit)}};
    // Left out of the query altogether when no time is given, rather than sent empty.
    if (before) query.push_back({"before", formatIso8601(*before, true)});
    return DiscussionWire::feedPage(send("api/feed", "GET", std::nullopt, std::move(query), std::move(stop)));
}

std::vector<DiscussionPost> BackendDiscussionService::fetchMyPosts(std::int64_t page, std::int64_t limit,
                                                                   std::stop_token stop) {
    BackendQuery query{{"page", atLeastOne(page)}, {"limit", atLeastOne(limit)}};
    // Reads the same page form as fetchFeed but keeps only the posts, so the caller is not told
    // whether more pages follow.
    return DiscussionWire::feedPage(
               send("api/feed/mine", "GET", std::nullopt, std::move(query), std::move(stop)))
        .posts;
}

std::optional<DiscussionPost> BackendDiscussionService::fetchPostDetail(const Uuid& id,
                                                                        std::stop_token stop) {
    return DiscussionWire::postDetail(send(postPath(id), "GET", std::nullopt, {}, std::move(stop)));
}

DiscussionPost BackendDiscussionService::createPost(const std::string& title, const std::string& bodyMarkdown,
                                                    const std::string&, const std::string&,
                                                    std::stop_token stop) {
    std::string body = textBody({{"title", &title}, {"bodyMarkdown", &bodyMarkdown}});
    return DiscussionWire::createdPost(send("api/feed/posts", "POST", std::move(body), {}, std::move(stop)));
}

// Liking and unliking share one path and differ only in the method. The answer's body is dropped:
// returning normally means the backend answered with a 2xx status, and everything else arrives as
// an exception.
void BackendDiscussionService::likePost(const Uuid& id, std::stop_token stop) {
    send(postPath(id).then("like"), "POST", std::nullopt, {}, std::move(stop));
}

void BackendDiscussionService::unlikePost(const Uuid& id, std::stop_token stop) {
    send(postPath(id).then("like"), "DELETE", std::nullopt, {}, std::move(stop));
}

DiscussionComment BackendDiscussionService::addComment(const Uuid& postId, const std::string& content,
                                                       const std::string&, const std::string&,
                                                       std::stop_token stop) {
    std::string body = textBody({{"content", &content}});
    return DiscussionWire::createdComment(
        send(postPath(postId).then("comments"), "POST", std::move(body), {}, std::move(stop)));
}

// The post's id is needed as well as the comment's, because a comment is addressed below its post.
void BackendDiscussionService::likeComment(const Uuid& postId, const Uuid& commentId, std::stop_token stop) {
    send(commentPath(postId, commentId).then("like"), "POST", std::nullopt, {}, std::move(stop));
}

void BackendDiscussionService::unlikeComment(const Uuid& postId, const Uuid& commentId,
                                             std::stop_token stop) {
    send(commentPath(postId, commentId).then("like"), "DELETE", std::nullopt, {}, std::move(stop));
}

// Uses the same path as fetchPostDetail; the method alone makes it a deletion.
void BackendDiscussionService::deletePost(const Uuid& id, std::stop_token stop) {
    send(postPath(id), "DELETE", std::nullopt, {}, std::move(stop));
}

void BackendDiscussionService::deleteComment(const Uuid& postId, const Uuid& commentId,
                                             std::stop_token stop) {
    send(commentPath(postId, commentId), "DELETE", std::nullopt, {}, std::move(stop));
}

// An empty reason is not refused here; it goes out as an empty string.
void BackendDiscussionService::reportPost(const Uuid& id, const std::string& reason, std::stop_token stop) {
    std::string body = textBody({{"reason", &reason}});
    send(postPath(id).then("report"), "POST", std::move(body), {}, std::move(stop));
}

}  // namespace kelvra
