#pragma once

// Posts for the community's tests, and a wait for a model operation's end.

#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "domain/entities/discussion_post.h"

namespace kelvra::test {

inline DiscussionPost post(std::string title, double seconds = 0) {
    DiscussionPost p;
    p.id = Uuid::random();
    p.title = std::move(title);
    p.authorName = "Ann Ash";
    p.authorInitials = "AA";
    p.createdAt = fromReferenceSeconds(seconds);
    return p;
}

inline std::vector<DiscussionPost> posts(int count, const std::string& prefix = "p") {
    std::vector<DiscussionPost> out;
    for (int i = 0; i < count; ++i) out.push_back(post(prefix + std::to_string(i), 1000.0 - i));
    return out;
}

inline std::vector<std::string> titles(const std::vector<DiscussionPost>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.title);
    return out;
}

// Runs an operation that takes a `done` and waits until it has run.
inline bool await(const std::function<void(std::function<void()>)>& operation) {
    bool finished = false;
    operation([&] { finished = true; });
    return QTest::qWaitFor([&] { return finished; }, 10000);
}

}  // namespace kelvra::test
