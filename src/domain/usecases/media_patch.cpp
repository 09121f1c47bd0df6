#include "domain/usecases/media_patch.h"

#include <functional>

#include "domain/repositories/node_repository.h"

namespace kelvra {

void MediaPatch::applyTo(NodeInfo& node) const {
    switch (kind) {
        case Kind::videoStatus:
            node.videoStatus = status;
            break;
        case Kind::audioStatus:
            node.audioStatus = status;
            break;
        case Kind::videoResult:
            node.videoTutorialURL = url;
            node.videoStatus = MediaStatus::ready;
            node.videoComposeOptions = options;
            node.videoJobID.reset();
            break;
        case Kind::audioResult:
            node.audioNarrationURL = url;
            node.audioStatus = MediaStatus::ready;
            break;
        case Kind::videoComposeOptions:
            node.videoComposeOptions = options;
            break;
    }
}

namespace {

// One read-and-write of the stored node, so that a change of another field made meanwhile (the
// other media flow of the concept, an edit) is kept.
void patchStoredNode(NodeRepository& nodes, const Uuid& nodeId,
                     const std::function<void(NodeInfo&)>& change) {
    try {
        nodes.modify(nodeId, change);
    } catch (...) {  // media bookkeeping never fails its flow: the stored node keeps its fields
    }
}

}  // namespace

void persistMediaPatch(NodeRepository& nodes, const Uuid& nodeId, const MediaPatch& patch) {
    patchStoredNode(nodes, nodeId, [&](NodeInfo& node) { patch.applyTo(node); });
}

void persistVideoJobId(NodeRepository& nodes, const Uuid& nodeId, const std::string& jobId) {
    patchStoredNode(nodes, nodeId, [&](NodeInfo& node) { node.videoJobID = jobId; });
}

}  // namespace kelvra
