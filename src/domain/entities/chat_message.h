#pragma once

// One turn of the chat a user holds with the AI about one node.

#include <string>
#include <vector>

#include "domain/entities/enums.h"
#include "shared/date_time.h"
#include "shared/json.h"
#include "shared/uuid.h"

namespace kelvra {

struct ChatMessage {
    Uuid id;
    Uuid nodeId;
    ChatRole role = ChatRole::user;
    std::string content;
    TimePoint createdAt{};
    std::vector<std::string> skillNames;  // skills attached to the turn, in order

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;

    // "id", "nodeId", "role", "content", "createdAt", "skillNames".
    Json toJson() const;
    // All six keys required; a missing key or a wrong type throws JsonDecodeError.
    static ChatMessage fromJson(const Json& object);
};

}  // namespace kelvra
