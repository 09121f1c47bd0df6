#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>

#include "domain/repositories/notification_service.h"

namespace kelvra {

class BackendAPIClient;

// The signed-in user's notifications on the web backend. Every request goes through the shared
// client's send, authenticated, with the client's default time-out:
//
//   fetch        GET    api/notifications?page=P&limit=L     → {items, unreadCount, hasMore}
//   markAllRead  POST   api/notifications/read               "{}"
//   markRead     POST   api/notifications/<ID>/read          "{}"  (ID in upper case)
//   clearAll     DELETE api/notifications                    "{}"
//
// The answers of the three writes are not read. A fetched page is read strictly: an item with a
// "type" outside the three raw values (letter case included), a missing or null required key, a
// malformed UUID, an "unreadCount" that is no 64-bit integer or a "createdAt" in neither date form
// fails the whole page (JsonDecodeError, or BackendError::decoding for the date); keys nobody
// names are ignored. Failures of send reach the caller unchanged. Holds no state of its own: safe
// to call from any thread at once.
class BackendNotificationService final : public NotificationService {
public:
    explicit BackendNotificationService(std::shared_ptr<BackendAPIClient> client);

    NotificationPage fetch(std::int64_t page, std::int64_t limit, std::stop_token stop = {}) override;
    void markAllRead(std::stop_token stop = {}) override;
    void markRead(const Uuid& id, std::stop_token stop = {}) override;
    void clearAll(std::stop_token stop = {}) override;

private:
    std::shared_ptr<BackendAPIClient> client_;
};

}  // namespace kelvra
