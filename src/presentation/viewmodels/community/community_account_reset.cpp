/*
 * Chains three reloads as nested completion callbacks, each comparing the number of its own switch
 * with the shared counter before going on.
 */
#include "presentation/viewmodels/community/community_account_reset.h"

#include <utility>

#include "presentation/viewmodels/community/discussion_view_model.h"
#include "presentation/viewmodels/community/my_posts_view_model.h"
#include "presentation/viewmodels/community/notification_manager.h"

namespace kelvra {

void CommunityAccountReset::run(std::function<void()> done) {
    // Two quick runs take 1 and 2; when the first one's feed load ends, 1 no longer matches and
    // its chain stops there.
    const std::uint64_t current = ++switch_;
    feed_.beginAccountGeneration();
    notifications_.beginAccountGeneration();
    mine_.beginAccountGeneration();

    auto stillCurrent = [this, current] { return current == switch_; };
    feed_.setPosts({});
    // Without `mutable`, `done` would be const here and the inner std::move would copy it.
    feed_.loadFeed([this, stillCurrent, done = std::move(done)]() mutable {
        if (!stillCurrent()) return;
        notifications_.setItems({});
        notifications_.setUnreadCount(0);
        notifications_.refreshForAccountSwitch([this, stillCurrent, done = std::move(done)]() mutable {
            if (!stillCurrent()) return;
            mine_.resetForAccountSwitch();
            mine_.load([stillCurrent, done = std::move(done)] {
                // Calling an empty `done`, the default, would throw std::bad_function_call.
                if (stillCurrent() && done) done();
            });
        });
    });
}

}  // namespace kelvra
