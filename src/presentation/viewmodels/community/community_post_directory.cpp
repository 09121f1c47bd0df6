/*
 * Looks a title up with a linear scan of the lists the two view models hold at the moment of the
 * call, so a post in both gets the feed's title, and one that neither has loaded gives nullopt.
 */
#include "presentation/viewmodels/community/community_post_directory.h"

#include "presentation/viewmodels/community/discussion_view_model.h"
#include "presentation/viewmodels/community/my_posts_view_model.h"

namespace kelvra {

std::optional<std::string> CommunityPostDirectory::postTitle(const Uuid& postId) const {
    for (const auto& post : feed_.posts())
        if (post.id == postId) return post.title;
    for (const auto& post : mine_.posts())
        if (post.id == postId) return post.title;
    return std::nullopt;
}

}  // namespace kelvra
