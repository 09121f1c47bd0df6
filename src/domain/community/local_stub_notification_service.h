#pragma once

#include <mutex>
#include <vector>

#include "domain/repositories/notification_service.h"

namespace kelvra {

// Notifications kept in memory in place of the server, for tests of whatever takes a
// NotificationService (the application never makes one: it asks the web backend). No operation fails; each
// runs whole under one mutex, so concurrent callers see it whole. Nothing is persisted.
class LocalStubNotificationService final : public NotificationService {
public:
    explicit LocalStubNotificationService(std::vector<NotificationItem> seed = {});

    // Adds a record at the end of the list.
    void inject(NotificationItem item);

    // Page `page` of `limit` records in list order (values below 1 count as 1); the unread count
    // is that of the whole list; `hasMore` when records follow the page. A page past the end is
    // empty with `hasMore` false.
    NotificationPage fetch(std::int64_t page, std::int64_t limit, std::stop_token stop = {}) override;
    void markAllRead(std::stop_token stop = {}) override;
    // Marks the first record with this id read; none: nothing changes.
    void markRead(const Uuid& id, std::stop_token stop = {}) override;
    void clearAll(std::stop_token stop = {}) override;

private:
    std::mutex mutex_;
    std::vector<NotificationItem> items_;
};

}  // namespace kelvra
