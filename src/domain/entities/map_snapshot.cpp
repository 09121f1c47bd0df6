/*
 * Finds the children and the note of a concept in a snapshot, by a full scan per call or through
 * an index built in one pass. Both ways return pointers into the snapshot's own vectors, so
 * changing or destroying those vectors invalidates the results.
 */
#include "domain/entities/map_snapshot.h"

#include <algorithm>

namespace kelvra {

namespace {

void sortByCreation(std::vector<const NodeInfo*>& list) {
    // Stability keeps concepts with equal creation times in their order in `nodes`.
    std::stable_sort(list.begin(), list.end(),
                     [](const NodeInfo* a, const NodeInfo* b) { return a->createdAt < b->createdAt; });
}

}  // namespace

std::vector<const NodeInfo*> MapSnapshot::children(const Uuid& parentId) const {
    std::vector<const NodeInfo*> out;
    for (const NodeInfo& n : nodes) {
        if (n.parentId == parentId) out.push_back(&n);
    }
    sortByCreation(out);
    return out;
}

const NoteRecord* MapSnapshot::note(const Uuid& nodeId) const {
    auto it =
        std::find_if(notes.begin(), notes.end(), [&](const NoteRecord& n) { return n.nodeId == nodeId; });
    return it == notes.end() ? nullptr : &*it;
}

std::unordered_map<Uuid, std::vector<const NodeInfo*>> MapSnapshot::childrenByParent() const {
    std::unordered_map<Uuid, std::vector<const NodeInfo*>> out;
    for (const NodeInfo& n : nodes) {
        // A concept without children gets no key. If `root` itself has a parent, that parent
        // becomes a key although it may not be in `nodes`.
        if (n.parentId) out[*n.parentId].push_back(&n);
    }
    for (auto& [parent, list] : out) sortByCreation(list);
    return out;
}

std::unordered_map<Uuid, const NoteRecord*> MapSnapshot::notesByNode() const {
    std::unordered_map<Uuid, const NoteRecord*> out;
    out.reserve(notes.size());
    for (const NoteRecord& n : notes) out.emplace(n.nodeId, &n);  // the first note of a concept stays
    return out;
}

}  // namespace kelvra
