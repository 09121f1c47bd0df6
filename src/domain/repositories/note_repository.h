#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/entities/note_record.h"
#include "shared/uuid.h"

namespace kelvra {

// The private note of a node, at most one per node. Every operation is one unit of store work,
// may block, and throws RepositoryError.
class NoteRepository {
public:
    virtual ~NoteRepository() = default;

    virtual std::optional<std::string> fetchNote(const Uuid& nodeId) = 0;
    // The notes of the listed nodes, in the store's order.
    virtual std::vector<NoteRecord> fetchNotes(const std::vector<Uuid>& nodeIds) = 0;
    // Sets the node's note (an empty text is an empty note) and stamps it with the current time;
    // notFound ("Node") when no node has the id, and nothing is stored: a note never outlives its
    // concept.
    virtual void upsert(const Uuid& nodeId, const std::string& content) = 0;
    // upsert() for each (node, text) in order, so a later entry for a node leaves its text. A
    // store may write them in one unit of work (then a missing node stores none of them); by
    // default each is set on its own.
    virtual void upsertAll(const std::vector<std::pair<Uuid, std::string>>& notes) {
        for (const auto& [nodeId, content] : notes) upsert(nodeId, content);
    }
    virtual void deleteNote(const Uuid& nodeId) = 0;
    virtual void deleteNotes(const std::vector<Uuid>& nodeIds) = 0;
};

}  // namespace kelvra
