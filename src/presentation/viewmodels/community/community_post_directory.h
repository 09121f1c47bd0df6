#pragma once

// The titles of posts the main window names: the feed first, then the user's own posts.

#include "presentation/viewmodels/main_window/post_directory.h"

namespace kelvra {

class DiscussionViewModel;
class MyPostsViewModel;

class CommunityPostDirectory final : public PostDirectory {
public:
    // Both must outlive the directory.
    CommunityPostDirectory(const DiscussionViewModel& feed, const MyPostsViewModel& mine)
        : feed_(feed), mine_(mine) {}
    std::optional<std::string> postTitle(const Uuid& postId) const override;

private:
    const DiscussionViewModel& feed_;
    const MyPostsViewModel& mine_;
};

}  // namespace kelvra
