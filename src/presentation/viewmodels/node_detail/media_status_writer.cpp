/*
 * Forwards one patch to each target that is set.
 */
#include "presentation/viewmodels/node_detail/media_status_writer.h"

namespace kelvra {

void MediaStatusWriter::record(const Uuid& nodeId, const MediaPatch& patch) const {
    if (toLoadedNode_) toLoadedNode_(nodeId, patch);
    // A throw here comes after the loaded node's hand-over.
    if (store_) store_->record(nodeId, patch);
}

}  // namespace kelvra
