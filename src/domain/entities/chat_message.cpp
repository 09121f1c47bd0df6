/*
 * Converts a chat turn to a JSON object and back; both directions use the same six keys, so a key
 * renamed on one side must be renamed on the other.
 */
#include "domain/entities/chat_message.h"

#include "domain/entities/json_coding.h"

namespace kelvra {

Json ChatMessage::toJson() const {
    Json o = Json::object();
    o["id"] = id.toString();
    o["nodeId"] = nodeId.toString();
    o["role"] = coding::enumValue(role);
    o["content"] = content;
    o["createdAt"] = coding::dateValue(createdAt);
    o["skillNames"] = skillNames;
    return o;
}

ChatMessage ChatMessage::fromJson(const Json& object) {
    coding::requireObject(object, "ChatMessage");
    // Fields go into a local message that is returned only at the end, so a read that throws
    // leaves the caller no half-filled one.
    ChatMessage m;
    m.id = json::required<Uuid>(object, "id");
    m.nodeId = json::required<Uuid>(object, "nodeId");
    m.role = coding::requiredEnum<ChatRole>(object, "role");
    m.content = json::required<std::string>(object, "content");
    m.createdAt = json::required<TimePoint>(object, "createdAt");
    m.skillNames = json::required<std::vector<std::string>>(object, "skillNames");
    return m;
}

}  // namespace kelvra
