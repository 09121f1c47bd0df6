// The notification routes of FakeBackendServer: one list per account, newest first, paged as
// asked, under the state's mutex.

#include <algorithm>

#include "shared/uuid.h"
#include "support/fake_backend_state.h"

namespace kelvra::test {

namespace {

using Email = std::optional<std::string>;

using route::ok;
using route::positive;

// An absent commentId is written as JSON null, so the member is present in each notification.
Json notificationJson(const FakeNotification& n) {
    Json out{{"id", n.id},
             {"type", n.type},
             {"actorName", n.actorName},
             {"actorInitials", n.actorInitials},
             {"postId", n.postId},
             {"postTitle", n.postTitle}};
    out["commentId"] = n.commentId ? Json(*n.commentId) : Json(nullptr);
    out["read"] = n.read;
    out["createdAt"] = n.createdAt;
    return out;
}

}  // namespace

void FakeBackendServer::Impl::registerNotificationRoutes() {
    auto route = [this](const char* method, const char* pattern, Own own) {
        addRoute(method, pattern, RouteAuth::bearer, std::move(own), true);
    };

    route("GET", "/api/notifications", [this](const HttpRequest& r, const Email& email) {
        const auto page = positive(r.queryValue("page"));
        const auto limit = positive(r.queryValue("limit"));
        if (!page || !limit) return Answer::error(400, "page and limit must be whole numbers of at least 1");
        // An account without notifications gets an empty list here and so an empty page, not an
        // error. The key must match the lower-case form under which addNotification stores.
        const auto& list = notifications[*email];
        const auto total = static_cast<std::uint64_t>(list.size());
        const auto size = static_cast<std::uint64_t>(*limit);
        // With 5 items and size 2, page 3 has index 2: 5 / 2 is 2, so it starts at 4. Page 4 has
        // index 3: 5 / 3 is 1, less than the size, so it starts at the end, 5. Index 0 is tested
        // first to avoid dividing by zero.
        const auto index = static_cast<std::uint64_t>(*page - 1);
        // Past the end as soon as index × size would exceed the list (no overflow).
        const std::uint64_t first =
            (index != 0 && size > total / index) ? total : std::min(total, index * size);
        // Clamping to what remains keeps end within the list, however large the limit.
        const std::uint64_t end = first + std::min(size, total - first);
        Json items = Json::array();
        for (auto i = first; i < end; ++i) items.push_back(notificationJson(list[i]));
        // Counted over the whole list, so the number is the same on each page.
        const auto unread =
            std::count_if(list.begin(), list.end(), [](const FakeNotification& n) { return !n.read; });
        return ok(Json{{"items", std::move(items)}, {"unreadCount", unread}, {"hasMore", end < total}});
    });

    route("POST", "/api/notifications/read", [this](const HttpRequest&, const Email& email) {
        for (auto& n : notifications[*email]) n.read = true;
        return ok(Json{{"ok", true}});
    });

    route("POST", "/api/notifications/{id}/read", [this](const HttpRequest& r, const Email& email) {
        const std::string id = strings::asciiLowercased(r.param("id"));
        for (auto& n : notifications[*email]) {
            if (strings::asciiLowercased(n.id) != id) continue;
            // Marking an already read notification succeeds again; only an id missing from the
            // caller's own list gives 404.
            n.read = true;
            return ok(Json{{"ok", true}});
        }
        return Answer::error(404, "Notification not found");
    });

    route("DELETE", "/api/notifications", [this](const HttpRequest&, const Email& email) {
        notifications[*email].clear();
        return ok(Json{{"ok", true}});
    });
}

std::string FakeBackendServer::addNotification(std::string_view email, FakeNotification notification) {
    if (notification.id.empty()) notification.id = strings::asciiLowercased(Uuid::random().toString());
    if (notification.postId.empty())
        notification.postId = strings::asciiLowercased(Uuid::random().toString());
    std::lock_guard lock(impl_->mutex);
    auto& list = impl_->notifications[strings::asciiLowercased(email)];
    // Newest first comes from inserting at the front: the order follows the calls, and createdAt
    // isn't consulted.
    list.insert(list.begin(), notification);
    return notification.id;
}

std::vector<FakeNotification> FakeBackendServer::notifications(std::string_view email) const {
    std::lock_guard lock(impl_->mutex);
    // Uses find because operator[] would add an empty list for an unknown account during a mere
    // query.
    auto it = impl_->notifications.find(strings::asciiLowercased(email));
    return it == impl_->notifications.end() ? std::vector<FakeNotification>{} : it->second;
}

}  // namespace kelvra::test
