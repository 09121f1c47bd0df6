/*
 * Writes chat turns as rows of ChatMessage and reads them back in time order. Each method hands
 * performOnController a lambda that prepares and runs its statements on the given StoreContext,
 * and the list forms return early on an empty list. Reads pass through messageFromRow, which drops
 * rows it cannot rebuild, while deletes work on the rows as stored.
 */
#include "data/persistence/sqlite_chat_repository.h"

#include "data/persistence/perform_on_controller.h"
#include "data/persistence/store_coding.h"

namespace kelvra {

namespace {

// The order is fixed by position: messageFromRow reads columns 0 to 5 and bulkCreate binds ?1 to
// ?6 in this same order, so a column added or moved here must change in both.
#define CHAT_COLUMNS "id, nodeId, role, content, skillNames, createdAt"

// A turn needs its id, node, a known role, content and time; any other row is skipped.
std::optional<ChatMessage> messageFromRow(const StoreStatement& q) {
    auto id = q.uuid(0);
    auto nodeId = q.uuid(1);
    auto roleText = q.textView(2);
    auto content = q.text(3);
    auto createdAt = q.time(5);
    if (!id || !nodeId || !roleText || !content || !createdAt) return std::nullopt;
    auto role = enumFromString<ChatRole>(*roleText);
    if (!role) return std::nullopt;
    ChatMessage m;
    m.id = *id;
    m.nodeId = *nodeId;
    m.role = *role;
    m.content = std::move(*content);
    // Skill names are the one column not required above, so a row without them still gives a turn.
    m.skillNames = decodeStringList(q.textView(4));
    m.createdAt = *createdAt;
    return m;
}

}  // namespace

SqliteChatRepository::SqliteChatRepository(std::shared_ptr<PersistenceController> controller)
    : controller_(std::move(controller)) {}

void SqliteChatRepository::create(const ChatMessage& message) {
    bulkCreate({message});
}

void SqliteChatRepository::bulkCreate(const std::vector<ChatMessage>& messages) {
    if (messages.empty()) return;
    performOnController(*controller_, [&](StoreContext& ctx) {
        auto q = ctx.prepare("INSERT INTO ChatMessage (" CHAT_COLUMNS ") VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        for (const auto& message : messages) {
            q.bindUuid(1, message.id)
                .bindUuid(2, message.nodeId)
                .bindText(3, toString(message.role))
                .bindText(4, message.content)
                .bindText(5, encodeStringList(message.skillNames))
                .bindTime(6, message.createdAt)
                .run();
            // SQLite takes new bindings only after a reset, so without this the second turn could
            // not reuse the statement.
            q.reset();
        }
    });
}

std::vector<ChatMessage> SqliteChatRepository::fetchMessages(const Uuid& nodeId) {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        // Turns with the same createdAt fall back to rowid, which keeps their order the same from
        // one read to the next.
        auto q = ctx.prepare("SELECT " CHAT_COLUMNS
                             " FROM ChatMessage WHERE nodeId = ?1 ORDER BY createdAt, rowid");
        q.bindUuid(1, nodeId);
        std::vector<ChatMessage> out;
        while (q.step()) {
            if (auto m = messageFromRow(q)) out.push_back(std::move(*m));
        }
        return out;
    });
}

std::vector<ChatMessage> SqliteChatRepository::fetchMessages(const std::vector<Uuid>& nodeIds) {
    if (nodeIds.empty()) return {};
    return performOnController(*controller_, [&](StoreContext& ctx) {
        // One statement for the whole list, however long.
        auto q = ctx.prepare("SELECT " CHAT_COLUMNS
                             " FROM ChatMessage WHERE nodeId IN (SELECT value FROM json_each(?1))"
                             " ORDER BY createdAt, rowid");
        // The ids travel as one JSON text in ?1 and json_each unpacks them. The result is ordered
        // by time across all the nodes, not grouped by node.
        q.bindText(1, encodeIdList(nodeIds));
        std::vector<ChatMessage> out;
        while (q.step()) {
            if (auto m = messageFromRow(q)) out.push_back(std::move(*m));
        }
        return out;
    });
}

std::int64_t SqliteChatRepository::deleteMessages(const Uuid& nodeId) {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        ctx.prepare("DELETE FROM ChatMessage WHERE nodeId = ?1").bindUuid(1, nodeId).run();
        return ctx.changes();
    });
}

std::int64_t SqliteChatRepository::deleteMessages(const std::vector<Uuid>& nodeIds) {
    if (nodeIds.empty()) return 0;
    return performOnController(*controller_, [&](StoreContext& ctx) {
        auto q = ctx.prepare("DELETE FROM ChatMessage WHERE nodeId = ?1");
        std::int64_t total = 0;
        for (const auto& id : nodeIds) {
            q.bindUuid(1, id).run();
            // The count is taken after each run, before the next delete replaces it: nodes with 3,
            // 0 and 2 turns give 5, and an id listed twice adds 0 the second time.
            total += ctx.changes();
            q.reset();
        }
        return total;
    });
}

}  // namespace kelvra
