#pragma once

#include <cstdint>
#include <vector>

#include "domain/entities/chat_message.h"
#include "shared/uuid.h"

namespace kelvra {

// The chat turns about each node. Every operation is one unit of store work, may block, and
// throws RepositoryError.
class ChatRepository {
public:
    virtual ~ChatRepository() = default;

    // Appends the turn (no check for a stored turn with the same id).
    virtual void create(const ChatMessage& message) = 0;
    // Appends every turn, in order. A store may write them in one unit of work; by default each
    // is created on its own.
    virtual void bulkCreate(const std::vector<ChatMessage>& messages) {
        for (const auto& m : messages) create(m);
    }
    // The node's turns, oldest first.
    virtual std::vector<ChatMessage> fetchMessages(const Uuid& nodeId) = 0;
    // The turns of all listed nodes, oldest first across the nodes.
    virtual std::vector<ChatMessage> fetchMessages(const std::vector<Uuid>& nodeIds) = 0;
    // The number of turns deleted.
    virtual std::int64_t deleteMessages(const Uuid& nodeId) = 0;
    virtual std::int64_t deleteMessages(const std::vector<Uuid>& nodeIds) = 0;
};

}  // namespace kelvra
