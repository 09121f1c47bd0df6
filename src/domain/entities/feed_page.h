#pragma once

#include <vector>

#include "domain/entities/discussion_post.h"

namespace kelvra {

// One page of the community feed.
struct FeedPage {
    // In the service's order, without comments.
    std::vector<DiscussionPost> posts;
    // An older page exists: reading on with `before` = the oldest createdAt loaded yields it.
    bool hasMore = false;
};

}  // namespace kelvra
