#pragma once

// Reads what the concept's models show of one concept, from the stores, in one go: the node, its
// chat, children, note, versions, quiz and path (see NodeSnapshot). Safe on any thread; each read
// is numbered, so of two reads of a concept the one begun later can be told apart.

#include "domain/usecases/node_snapshot.h"

namespace kelvra {

class ReadConceptUseCase {
public:
    explicit ReadConceptUseCase(SnapshotSources sources) : sources_(std::move(sources)) {}

    // Never throws: a read that fails leaves only its own part empty, and a concept that cannot
    // be read comes back without `node`.
    NodeSnapshot read(const Uuid& nodeId) const { return readSnapshot(sources_, nodeId); }

private:
    SnapshotSources sources_;
};

}  // namespace kelvra
