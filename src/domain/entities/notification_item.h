#pragma once

// One in-app notification of the signed-in user (a like on their post, a comment on their post, a
// like on their comment), and one page of them as a fetch returns it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entities/enum_names.h"
#include "shared/date_time.h"
#include "shared/json.h"
#include "shared/uuid.h"

namespace kelvra {

struct NotificationItem {
    // What happened; stored and sent as its raw value ("like_post", "comment_post",
    // "like_comment"). There is no fallback case: any other text is no kind at all.
    enum class Kind { likePost, commentPost, likeComment };

    Uuid id;
    Kind kind = Kind::likePost;
    std::string actorName;      // the acting user's display name
    std::string actorInitials;  // as the server sends them
    Uuid postId;
    std::string postTitle;
    std::optional<Uuid> commentId;  // the comment concerned, when there is one
    bool isRead = false;            // the only field that changes after the record is made
    TimePoint createdAt{};

    // Every field compared, `isRead` and `createdAt` included.
    friend bool operator==(const NotificationItem&, const NotificationItem&) = default;

    // The kind of a raw value, exact match only; nothing for any other text.
    static std::optional<Kind> kindFromRawValue(std::string_view raw);
    static std::string_view rawValue(Kind kind);

    // The actor's name (trimmed; "Someone" when blank) followed by the phrase of the kind:
    // "Ann liked your post", "Someone commented on your post".
    std::string message() const;
    // `actorInitials` trimmed of white space and newlines; "?" when nothing is left.
    std::string displayInitials() const;

    // The record's own JSON form: keys are the field names, `kind` its raw value, `createdAt`
    // seconds since 2001-01-01 UTC, `commentId` left out when absent.
    Json toJson() const;
    // Strict: every key but "commentId" required with its type (a kind outside the three raw
    // values is a data-corrupted error); "commentId" may be absent or null. Throws
    // JsonDecodeError.
    static NotificationItem fromJson(const Json& object);
};

// One fetched page: its records in the service's order, the user's unread count over every
// notification (not only this page) and whether a further page exists.
struct NotificationPage {
    std::vector<NotificationItem> items;
    std::int64_t unreadCount = 0;
    bool hasMore = false;

    friend bool operator==(const NotificationPage&, const NotificationPage&) = default;
};

}  // namespace kelvra

KELVRA_ENUM_NAMES(kelvra::NotificationItem::Kind, "like_post", "comment_post", "like_comment");
