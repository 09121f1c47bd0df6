#pragma once

#include <unordered_map>
#include <vector>

#include "domain/entities/chat_message.h"
#include "domain/entities/knowledge_graph_info.h"
#include "domain/entities/node_info.h"
#include "domain/entities/note_record.h"
#include "shared/uuid.h"

namespace kelvra {

// One board as read for an export: the board record, the concept the export starts from, the
// subtree below it and the chat turns and notes of that subtree. A plain value: it may be handed
// to any thread.
struct MapSnapshot {
    KnowledgeGraphInfo graph;
    NodeInfo root;                          // the start concept: the board's root or the one asked for
    std::vector<NodeInfo> nodes;            // the subtree, `root` included, by depth, then creation time
    std::vector<ChatMessage> chatMessages;  // of the concepts in `nodes`, oldest first
    std::vector<NoteRecord> notes;          // of the concepts in `nodes`, in the note store's order

    friend bool operator==(const MapSnapshot&, const MapSnapshot&) = default;

    // The concepts of `nodes` whose parent is `parentId`, oldest first; concepts made at the same
    // time keep their order in `nodes`. The pointers are valid while `nodes` is unchanged.
    std::vector<const NodeInfo*> children(const Uuid& parentId) const;
    // The first note of `notes` for the concept, or nullptr.
    const NoteRecord* note(const Uuid& nodeId) const;

    // children() of every parent at once, from one pass over `nodes`: for walks that visit every
    // concept.
    std::unordered_map<Uuid, std::vector<const NodeInfo*>> childrenByParent() const;
    // note() of every concept at once.
    std::unordered_map<Uuid, const NoteRecord*> notesByNode() const;
};

}  // namespace kelvra
