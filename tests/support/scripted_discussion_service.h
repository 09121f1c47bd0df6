/*
 * Each override passes through enter, which logs the call and plays at most one script queued for
 * that operation. Only when enter returns normally does the call go on to the store or, for the
 * two fetches, to a queued page if there is one. The log, the scripts and the pages share one
 * mutex, which is released before a gate is waited on, so a test can still read the log or queue
 * more while a call is held.
 */
#pragma once

// A discussion service for view-model and view tests: the in-memory service answers, every call
// is logged, and the next calls of an operation can be scripted to fail, to hold until the test
// opens a gate, or (for the two fetches) to answer a given page.
//
//   ScriptedDiscussionService service;
//   service.nextFeed({posts, true});                        // the next fetchFeed answers this
//   service.failNext("fetchMyPosts", BackendError::network());
//   auto gate = service.holdNext("deletePost");             // held until gate->open()
//   ... gate->awaitEntered(); ... gate->open();
//   service.calls("fetchMyPosts")                           // what was asked, in order

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "domain/community/local_stub_discussion_service.h"
#include "domain/repositories/discussion_service.h"
#include "support/gate.h"

namespace kelvra::test {

class ScriptedDiscussionService final : public DiscussionService {
public:
    // Each override fills in only the fields its arguments map to, and the rest keep their
    // defaults. The overrides use designated initializers, so they must name the fields in this
    // order.
    struct Call {
        std::string op = {};
        std::optional<TimePoint> before = {};
        std::int64_t page = 0;
        std::int64_t limit = 0;
        // The post's id, also in the calls about a comment, whose own id goes into commentId.
        Uuid id = {};
        Uuid commentId = {};
        // The body of a new post, the text of a comment or the reason of a report, depending on
        // op. The title of a new post is not logged.
        std::string content = {};
        std::string authorName = {};
        std::string authorInitials = {};
    };

    // Where unscripted calls go; tests fill it with createPost and friends.
    LocalStubDiscussionService store;
    // Applied to every post fetchPostDetail answers (the in-memory service keeps no e-mails).
    std::function<void(DiscussionPost&)> detailEdit;

    // `op` must be spelled as the override passes it to enter, otherwise the script is never
    // played. The error is later thrown as the static type Error, so pass the concrete type and
    // not a reference to its base.
    template <class Error>
    void failNext(const std::string& op, Error error) {
        std::lock_guard lock(mutex_);
        scripts_[op].push_back({nullptr, std::make_exception_ptr(std::move(error))});
    }
    // For an exception already captured. Overload resolution prefers this non-template to the
    // template above, which would wrap the pointer itself as the thrown object.
    void failNext(const std::string& op, std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        scripts_[op].push_back({nullptr, std::move(error)});
    }
    // The gate is shared with the queued script, so it outlives the test's own pointer if a call
    // is still waiting at it.
    std::shared_ptr<Gate> holdNext(const std::string& op) {
        auto gate = std::make_shared<Gate>();
        std::lock_guard lock(mutex_);
        scripts_[op].push_back({gate, nullptr});
        return gate;
    }
    // A held call that then fails.
    template <class Error>
    std::shared_ptr<Gate> holdThenFail(const std::string& op, Error error) {
        auto gate = std::make_shared<Gate>();
        std::lock_guard lock(mutex_);
        scripts_[op].push_back({gate, std::make_exception_ptr(std::move(error))});
        return gate;
    }
    // Pages wait in a queue separate from the scripts, so a fetch that a script makes fail uses up
    // no page and the next successful fetch gets it.
    void nextFeed(FeedPage page) {
        std::lock_guard lock(mutex_);
        feeds_.push_back(std::move(page));
    }
    void nextMine(std::vector<DiscussionPost> page) {
        std::lock_guard lock(mutex_);
        mine_.push_back(std::move(page));
    }

    // An empty `op` returns the whole log. The result is a copy, so later calls do not change it.
    std::vector<Call> calls(const std::string& op = {}) const {
        std::lock_guard lock(mutex_);
        std::vector<Call> out;
        for (const auto& c : log_)
            if (op.empty() || c.op == op) out.push_back(c);
        return out;
    }

    // A page is taken after enter, not when the call is logged. With pages A and B queued and the
    // first fetch held, a second fetch gets A and the first gets B once its gate opens.
    FeedPage fetchFeed(std::optional<TimePoint> before, std::int64_t limit,
                       std::stop_token stop = {}) override {
        enter({.op = "fetchFeed", .before = before, .limit = limit}, stop);
        std::lock_guard lock(mutex_);
        // A queued page is returned as it is, whatever `before` and `limit` ask for. This store
        // call runs with the mutex held, unlike those of the operations below that are not
        // fetching a list.
        if (feeds_.empty()) return store.fetchFeed(before, limit);
        FeedPage page = std::move(feeds_.front());
        feeds_.pop_front();
        return page;
    }
    std::vector<DiscussionPost> fetchMyPosts(std::int64_t page, std::int64_t limit,
                                             std::stop_token stop = {}) override {
        enter({.op = "fetchMyPosts", .page = page, .limit = limit}, stop);
        std::lock_guard lock(mutex_);
        if (mine_.empty()) return store.fetchMyPosts(page, limit);
        auto posts = std::move(mine_.front());
        mine_.pop_front();
        return posts;
    }
    std::optional<DiscussionPost> fetchPostDetail(const Uuid& id, std::stop_token stop = {}) override {
        enter({.op = "fetchPostDetail", .id = id}, stop);
        auto post = store.fetchPostDetail(id);
        // The edit applies to the returned copy, and is skipped when the post was not found.
        if (post && detailEdit) detailEdit(*post);
        return post;
    }
    DiscussionPost createPost(const std::string& title, const std::string& body, const std::string& name,
                              const std::string& initials, std::stop_token stop = {}) override {
        enter({.op = "createPost", .content = body, .authorName = name, .authorInitials = initials}, stop);
        return store.createPost(title, body, name, initials);
    }
    void likePost(const Uuid& id, std::stop_token stop = {}) override {
        enter({.op = "likePost", .id = id}, stop);
        store.likePost(id);
    }
    void unlikePost(const Uuid& id, std::stop_token stop = {}) override {
        enter({.op = "unlikePost", .id = id}, stop);
        store.unlikePost(id);
    }
    DiscussionComment addComment(const Uuid& postId, const std::string& content, const std::string& name,
                                 const std::string& initials, std::stop_token stop = {}) override {
        enter({.op = "addComment",
               .id = postId,
               .content = content,
               .authorName = name,
               .authorInitials = initials},
              stop);
        return store.addComment(postId, content, name, initials);
    }
    void likeComment(const Uuid& postId, const Uuid& commentId, std::stop_token stop = {}) override {
        enter({.op = "likeComment", .id = postId, .commentId = commentId}, stop);
        store.likeComment(postId, commentId);
    }
    void unlikeComment(const Uuid& postId, const Uuid& commentId, std::stop_token stop = {}) override {
        enter({.op = "unlikeComment", .id = postId, .commentId = commentId}, stop);
        store.unlikeComment(postId, commentId);
    }
    // As with the other writes, a scripted error leaves enter before the store is reached, so the
    // post is still there after a failed delete.
    void deletePost(const Uuid& id, std::stop_token stop = {}) override {
        enter({.op = "deletePost", .id = id}, stop);
        store.deletePost(id);
    }
    void deleteComment(const Uuid& postId, const Uuid& commentId, std::stop_token stop = {}) override {
        enter({.op = "deleteComment", .id = postId, .commentId = commentId}, stop);
        store.deleteComment(postId, commentId);
    }
    void reportPost(const Uuid& id, const std::string& reason, std::stop_token stop = {}) override {
        enter({.op = "reportPost", .id = id, .content = reason}, stop);
        store.reportPost(id, reason);
    }

private:
    // A null gate means no waiting and a null error means the call goes on to its normal answer.
    // With both set, the error comes after the gate.
    struct Script {
        std::shared_ptr<Gate> gate;
        std::exception_ptr error;
    };

    // Logs the call, then plays the operation's next script: waits at its gate, throws its error.
    void enter(Call call, std::stop_token stop) {
        // Scripts of one operation are used up in order: after failNext and then holdNext for
        // "likePost", the first call throws, the second waits and the third goes straight to the
        // store.
        std::optional<Script> script;
        {
            std::lock_guard lock(mutex_);
            // The lookup must come before the push below, which moves `call` away.
            auto& queue = scripts_[call.op];
            if (!queue.empty()) {
                script = queue.front();
                queue.pop_front();
            }
            // Logged before any wait or throw, so held and failed calls show up in calls() too.
            log_.push_back(std::move(call));
        }
        if (!script) return;
        // Only the gate receives the stop token; the store calls are made without it.
        if (script->gate) script->gate->pass(stop);
        if (script->error) std::rethrow_exception(script->error);
    }

    // Not recursive, so the fetches lock it only after enter has returned. It does not guard
    // `store` or `detailEdit`.
    mutable std::mutex mutex_;
    std::vector<Call> log_;
    std::map<std::string, std::deque<Script>> scripts_;
    std::deque<FeedPage> feeds_;
    std::deque<std::vector<DiscussionPost>> mine_;
};

}  // namespace kelvra::test
