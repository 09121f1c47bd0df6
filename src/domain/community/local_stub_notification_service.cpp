/*
 * Keeps notifications in one list, items_, guarded by one mutex. Injected records join at the end,
 * fetch copies a page out, and the other operations mark or clear records in place, so the next
 * fetch shows their effect.
 */
#include "domain/community/local_stub_notification_service.h"

#include <algorithm>
#include <utility>

namespace kelvra {

LocalStubNotificationService::LocalStubNotificationService(std::vector<NotificationItem> seed)
    : items_(std::move(seed)) {}

void LocalStubNotificationService::inject(NotificationItem item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
}

NotificationPage LocalStubNotificationService::fetch(std::int64_t page, std::int64_t limit, std::stop_token) {
    std::lock_guard lock(mutex_);
    // Both values are raised to at least 1 before the cast, as a negative one would become a huge
    // unsigned number. `index` counts pages from 0.
    const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(limit, 1));
    const auto index = static_cast<std::uint64_t>(std::max<std::int64_t>(page, 1)) - 1;
    const auto total = static_cast<std::uint64_t>(items_.size());

    NotificationPage out;
    // Counted before the early returns, so a page past the end still carries the unread count.
    out.unreadCount = static_cast<std::int64_t>(
        std::count_if(items_.begin(), items_.end(), [](const NotificationItem& n) { return !n.isRead; }));
    // Offset = index × size, worked out without overflow: past the end as soon as it would exceed
    // the list.
    if (index != 0 && size > total / index) return out;
    // With five records and size 2, page 3 has index 2, offset 4 and end 5, so nothing follows.
    // Page 4 has index 3, and 2 > 5 / 3 has already returned.
    const std::uint64_t offset = index * size;
    if (offset >= total) return out;
    const std::uint64_t end = std::min(total, offset + std::min(size, total - offset));
    out.items.assign(items_.begin() + static_cast<std::ptrdiff_t>(offset),
                     items_.begin() + static_cast<std::ptrdiff_t>(end));
    out.hasMore = end < total;
    return out;
}

void LocalStubNotificationService::markAllRead(std::stop_token) {
    std::lock_guard lock(mutex_);
    for (auto& n : items_) n.isRead = true;
}

void LocalStubNotificationService::markRead(const Uuid& id, std::stop_token) {
    std::lock_guard lock(mutex_);
    auto found =
        std::find_if(items_.begin(), items_.end(), [&](const NotificationItem& n) { return n.id == id; });
    if (found != items_.end()) found->isRead = true;
}

void LocalStubNotificationService::clearAll(std::stop_token) {
    std::lock_guard lock(mutex_);
    items_.clear();
}

}  // namespace kelvra
