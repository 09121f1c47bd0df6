#pragma once

// How a concept's video and narration record their progress and outcome: every change is made
// to the loaded node (when it is that concept) and to the stored node, so both hold the same
// media fields whichever flow produced the media.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "domain/usecases/record_media_use_case.h"
#include "shared/uuid.h"

namespace kelvra {

// The five media status setters, for the media flows that run on worker threads. Each hands the
// change to the model (which patches its loaded node on the GUI thread, in call order) and then
// writes the stored node on the calling thread. Safe from any thread.
class MediaStatusWriter {
public:
    // `toLoadedNode` must be safe to call from any thread; it applies the patch on the GUI thread.
    MediaStatusWriter(std::shared_ptr<const RecordMediaUseCase> store,
                      std::function<void(const Uuid&, const MediaPatch&)> toLoadedNode)
        : store_(std::move(store)), toLoadedNode_(std::move(toLoadedNode)) {}

    void setVideoStatus(const Uuid& nodeId, MediaStatus status) const {
        record(nodeId, MediaPatch::videoStatus(status));
    }
    void setAudioStatus(const Uuid& nodeId, MediaStatus status) const {
        record(nodeId, MediaPatch::audioStatus(status));
    }
    void setVideoResult(const Uuid& nodeId, std::string url, VideoComposeOptions options) const {
        record(nodeId, MediaPatch::videoResult(std::move(url), std::move(options)));
    }
    void setAudioResult(const Uuid& nodeId, std::string url) const {
        record(nodeId, MediaPatch::audioResult(std::move(url)));
    }
    void setVideoComposeOptions(const Uuid& nodeId, VideoComposeOptions options) const {
        record(nodeId, MediaPatch::videoComposeOptions(std::move(options)));
    }
    // The stored node only: the provider's job of the running video.
    void setVideoJobId(const Uuid& nodeId, const std::string& jobId) const {
        if (store_) store_->recordVideoJob(nodeId, jobId);
    }

private:
    void record(const Uuid& nodeId, const MediaPatch& patch) const;

    std::shared_ptr<const RecordMediaUseCase> store_;  // none: only the loaded node changes
    std::function<void(const Uuid&, const MediaPatch&)> toLoadedNode_;
};

}  // namespace kelvra
