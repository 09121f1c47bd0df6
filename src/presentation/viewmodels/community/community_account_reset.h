#pragma once

// What the community does when another account becomes active: the feed is emptied and read
// again, then the notifications are emptied (none unread) and read again for the new account,
// then the user's own posts are reset and read again; each step starts when the one before it
// has ended.
//
// At the switch itself every model starts a new account generation, so an answer to a request
// made for the previous account is dropped wherever it arrives. A newer switch ends the older
// switch's chain: the older one starts no further step.

#include <cstdint>
#include <functional>

namespace kelvra {

class DiscussionViewModel;
class MyPostsViewModel;
class NotificationManager;

class CommunityAccountReset {
public:
    // All three must outlive the reset.
    CommunityAccountReset(DiscussionViewModel& feed, NotificationManager& notifications,
                          MyPostsViewModel& mine)
        : feed_(feed), notifications_(notifications), mine_(mine) {}

    // Starts the reset for the account active now; `done` runs once all three steps have ended
    // (never when a newer switch came first).
    void run(std::function<void()> done = {});

private:
    DiscussionViewModel& feed_;
    NotificationManager& notifications_;
    MyPostsViewModel& mine_;
    std::uint64_t switch_ = 0;
};

}  // namespace kelvra
