/*
 * Fetches pages of notifications and sends the writes that mark them read or clear them. A fetch
 * goes from clamped query values through the client to pageFrom, which reads the envelope and
 * calls itemFrom for the entries; a single bad entry throws and discards the page. The writes send
 * an empty JSON object and ignore the answer, so only an exception from the client tells the
 * caller that they failed.
 */
#include "data/backend/backend_notification_service.h"

#include <algorithm>
#include <string>
#include <utility>

#include "data/backend/backend_api_client.h"
#include "data/backend/endpoint_support.h"
#include "shared/json_read.h"

namespace kelvra {

namespace {

// Every write carries exactly these two bytes; the client marks any body as JSON.
constexpr const char* kEmptyObject = "{}";

// The caller's wording goes into the message, which tells a bad page apart from a bad item inside
// it.
void requireObject(const SortedJson& value, std::string_view what) {
    if (!value.is_object()) throw JsonDecodeError("expected a JSON object for " + std::string(what));
}

// A string that maps to no kind throws instead of being skipped, so a new kind on the backend must
// be added to kindFromRawValue first, or pages holding it stop loading.
NotificationItem::Kind kindFrom(const SortedJson& object) {
    const auto raw = json::required<std::string>(object, "type");
    if (auto kind = NotificationItem::kindFromRawValue(raw)) return *kind;
    throw JsonDecodeError(
        "data corrupted at key \"type\": cannot initialize NotificationItem.Kind from invalid "
        "string value " +
        raw);
}

NotificationItem itemFrom(const SortedJson& v) {
    requireObject(v, "a notification");
    NotificationItem n;
    n.id = json::required<Uuid>(v, "id");
    n.kind = kindFrom(v);
    n.actorName = json::required<std::string>(v, "actorName");
    n.actorInitials = json::required<std::string>(v, "actorInitials");
    n.postId = json::required<Uuid>(v, "postId");
    n.postTitle = json::required<std::string>(v, "postTitle");
    // The only optional key of an item: absent is accepted, but a malformed UUID still fails the
    // item.
    n.commentId = json::optionalStrict<Uuid>(v, "commentId");
    n.isRead = json::required<bool>(v, "read");
    n.createdAt = BackendJSON::requiredDate(v, "createdAt");
    return n;
}

NotificationPage pageFrom(const SortedJson& v) {
    requireObject(v, "a page of notifications");
    const SortedJson* items = json::member(v, "items");
    if (!items || items->is_null()) throw JsonDecodeError("missing value for key \"items\"");
    // Checked before size() and the loop, since an object in this place could be iterated too and
    // would be read as if its values were items.
    if (!items->is_array()) throw JsonDecodeError("wrong type for key \"items\"");
    NotificationPage page;
    page.items.reserve(items->size());
    for (const SortedJson& item : *items) page.items.push_back(itemFrom(item));
    page.unreadCount = json::required<std::int64_t>(v, "unreadCount");
    page.hasMore = json::required<bool>(v, "hasMore");
    return page;
}

}  // namespace

BackendNotificationService::BackendNotificationService(std::shared_ptr<BackendAPIClient> client)
    : client_(std::move(client)) {}

NotificationPage BackendNotificationService::fetch(std::int64_t page, std::int64_t limit,
                                                   std::stop_token stop) {
    // Values below 1 are raised to 1, so page 0 or -3 asks for page=1. There is no upper bound
    // here.
    const BackendQuery query{{"page", std::to_string(std::max<std::int64_t>(page, 1))},
                             {"limit", std::to_string(std::max<std::int64_t>(limit, 1))}};
    const std::string answer = client_->send("api/notifications", "GET", std::nullopt, true, query,
                                             std::nullopt, endpoint::transfer(std::move(stop)));
    return pageFrom(BackendJSON::decode(answer));
}

void BackendNotificationService::markAllRead(std::stop_token stop) {
    client_->send("api/notifications/read", "POST", std::string(kEmptyObject), true, {}, std::nullopt,
                  endpoint::transfer(std::move(stop)));
}

void BackendNotificationService::markRead(const Uuid& id, std::stop_token stop) {
    // The identifier goes in through withId as one segment, between the fixed route and "read".
    client_->send(BackendPath("api/notifications").withId(id.toString()).then("read"), "POST",
                  std::string(kEmptyObject), true, {}, std::nullopt, endpoint::transfer(std::move(stop)));
}

void BackendNotificationService::clearAll(std::stop_token stop) {
    client_->send("api/notifications", "DELETE", std::string(kEmptyObject), true, {}, std::nullopt,
                  endpoint::transfer(std::move(stop)));
}

}  // namespace kelvra
