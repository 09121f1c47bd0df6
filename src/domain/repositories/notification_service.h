#pragma once

#include <cstdint>
#include <stop_token>

#include "domain/entities/notification_item.h"
#include "shared/uuid.h"

namespace kelvra {

// Where the notification store reaches the signed-in user's notifications. Every operation blocks
// until the service answered and may be called from any thread. Failures are the service's own
// errors (the backend client's BackendError, a decoder's JsonDecodeError), passed on unchanged;
// CancellationError when `stop` is requested first.
class NotificationService {
public:
    virtual ~NotificationService() = default;

    // Page `page` (1 is the first) of `limit` records; values below 1 count as 1.
    virtual NotificationPage fetch(std::int64_t page, std::int64_t limit, std::stop_token stop = {}) = 0;
    // Marks every notification of the user read.
    virtual void markAllRead(std::stop_token stop = {}) = 0;
    // Marks the notification `id` read.
    virtual void markRead(const Uuid& id, std::stop_token stop = {}) = 0;
    // Deletes every notification of the user.
    virtual void clearAll(std::stop_token stop = {}) = 0;
};

}  // namespace kelvra
