/*
 * Turns a notification into the wording a view shows and converts the record to and from JSON. The
 * kind goes through the enum's table of raw names, while its wording comes from a separate phrase
 * table in this file. toJson and fromJson share the same keys, so a change to one has to be made
 * in the other.
 */
#include "domain/entities/notification_item.h"

#include <array>

#include "domain/entities/json_coding.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// One phrase per Kind, in the order the enum declares its cases. Each starts with a space because
// message() appends it straight to the name: "Ann" with likePost gives "Ann liked your post".
constexpr std::array<std::string_view, 3> kPhrases = {" liked your post", " commented on your post",
                                                      " liked your comment"};

}  // namespace

std::optional<NotificationItem::Kind> NotificationItem::kindFromRawValue(std::string_view raw) {
    return enumFromString<Kind>(raw);
}

std::string_view NotificationItem::rawValue(Kind kind) {
    return toString(kind);
}

std::string NotificationItem::message() const {
    std::string name = text::trimmed(actorName);
    if (name.empty()) name = "Someone";
    name += caseText(kPhrases, kind);
    return name;
}

std::string NotificationItem::displayInitials() const {
    std::string initials = text::trimmed(actorInitials);
    return initials.empty() ? std::string("?") : initials;
}

Json NotificationItem::toJson() const {
    Json o = Json::object();
    o["id"] = id.toString();
    o["kind"] = coding::enumValue(kind);
    o["actorName"] = actorName;
    o["actorInitials"] = actorInitials;
    o["postId"] = postId.toString();
    o["postTitle"] = postTitle;
    if (commentId) o["commentId"] = commentId->toString();
    o["isRead"] = isRead;
    o["createdAt"] = coding::dateValue(createdAt);
    return o;
}

NotificationItem NotificationItem::fromJson(const Json& object) {
    coding::requireObject(object, "NotificationItem");
    // Filled as a local, so a throw from any field leaves the caller without a half-read record.
    NotificationItem n;
    n.id = json::required<Uuid>(object, "id");
    n.kind = coding::requiredEnum<Kind>(object, "kind");
    n.actorName = json::required<std::string>(object, "actorName");
    n.actorInitials = json::required<std::string>(object, "actorInitials");
    n.postId = json::required<Uuid>(object, "postId");
    n.postTitle = json::required<std::string>(object, "postTitle");
    n.commentId = json::optionalStrict<Uuid>(object, "commentId");
    n.isRead = json::required<bool>(object, "isRead");
    n.createdAt = json::required<TimePoint>(object, "createdAt");
    return n;
}

}  // namespace kelvra
