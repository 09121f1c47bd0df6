#pragma once
// The titles of community posts the main window names in its back history: the discussion feed
// first, then the user's own posts. Until the community exists, NoPosts knows none.

#include <optional>
#include <string>

#include "shared/uuid.h"

namespace kelvra {

class PostDirectory {
public:
    virtual ~PostDirectory() = default;
    // The title of the first post of that id in the feed, else among the user's posts.
    virtual std::optional<std::string> postTitle(const Uuid& postId) const = 0;
};

class NoPosts final : public PostDirectory {
public:
    std::optional<std::string> postTitle(const Uuid&) const override { return std::nullopt; }
};

}  // namespace kelvra
