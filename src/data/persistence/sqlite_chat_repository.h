/*
 * Gives ChatRepository its SQLite form; the object holds only the shared controller and caches no
 * turns, so each fetch reads the table anew.
 */
#pragma once

#include <memory>

#include "data/persistence/persistence_controller.h"
#include "domain/repositories/chat_repository.h"

namespace kelvra {

// Chat turns in the store's "ChatMessage" table.
class SqliteChatRepository final : public ChatRepository {
public:
    explicit SqliteChatRepository(std::shared_ptr<PersistenceController> controller);

    void create(const ChatMessage& message) override;
    // One unit of work for all turns.
    void bulkCreate(const std::vector<ChatMessage>& messages) override;
    std::vector<ChatMessage> fetchMessages(const Uuid& nodeId) override;
    std::vector<ChatMessage> fetchMessages(const std::vector<Uuid>& nodeIds) override;
    // Returns the number of rows removed, which can exceed what fetchMessages returned, since that
    // skips unreadable rows.
    std::int64_t deleteMessages(const Uuid& nodeId) override;
    std::int64_t deleteMessages(const std::vector<Uuid>& nodeIds) override;

private:
    std::shared_ptr<PersistenceController> controller_;
};

}  // namespace kelvra
