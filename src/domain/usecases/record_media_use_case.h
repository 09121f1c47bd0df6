#pragma once

// Records a concept's media progress and outcome on its stored node, field by field (see
// MediaPatch), and the provider's job of a running video. Safe on any thread; failures are
// passed over: the media flows that call it have no one to report them to.

#include <memory>
#include <string>

#include "domain/usecases/media_patch.h"

namespace kelvra {

class RecordMediaUseCase {
public:
    explicit RecordMediaUseCase(std::shared_ptr<NodeRepository> nodes) : nodes_(std::move(nodes)) {}

    void record(const Uuid& nodeId, const MediaPatch& patch) const {
        persistMediaPatch(*nodes_, nodeId, patch);
    }
    void recordVideoJob(const Uuid& nodeId, const std::string& jobId) const {
        persistVideoJobId(*nodes_, nodeId, jobId);
    }

private:
    std::shared_ptr<NodeRepository> nodes_;
};

}  // namespace kelvra
