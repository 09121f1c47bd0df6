#pragma once

// How a concept's video and narration record their progress and outcome: every change is made
// to the loaded node (when it is that concept) and to the stored node, so both hold the same
// media fields whichever flow produced the media.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "domain/entities/media_options.h"
#include "domain/entities/node_info.h"
#include "shared/uuid.h"

namespace kelvra {

class NodeRepository;

// One media change of a node.
struct MediaPatch {
    enum class Kind { videoStatus, audioStatus, videoResult, audioResult, videoComposeOptions };

    Kind kind = Kind::videoStatus;
    MediaStatus status = MediaStatus::none;
    std::string url;
    std::optional<VideoComposeOptions> options;

    static MediaPatch videoStatus(MediaStatus status) { return {Kind::videoStatus, status, {}, {}}; }
    static MediaPatch audioStatus(MediaStatus status) { return {Kind::audioStatus, status, {}, {}}; }
    // The finished video: its file, status ready, the options it was made with, no job.
    static MediaPatch videoResult(std::string url, VideoComposeOptions options) {
        return {Kind::videoResult, MediaStatus::ready, std::move(url), std::move(options)};
    }
    // The finished narration: its file and status ready.
    static MediaPatch audioResult(std::string url) {
        return {Kind::audioResult, MediaStatus::ready, std::move(url), {}};
    }
    static MediaPatch videoComposeOptions(VideoComposeOptions options) {
        return {Kind::videoComposeOptions, MediaStatus::none, {}, std::move(options)};
    }

    // Sets the patch's fields on `node`; updatedAt is left alone.
    void applyTo(NodeInfo& node) const;
    // Whether the loaded node takes the change too (compose options go to the store only).
    bool reachesLoadedNode() const { return kind != Kind::videoComposeOptions; }
    // Whether the shown stage of a running video ends with it.
    bool endsVideoStage() const { return kind == Kind::videoResult; }
};

// Writes a patch to the stored node: reads it, sets the fields and writes it back in one unit of
// store work. A node that is not stored, or a failing read or write, leaves the store as it was;
// nothing is reported.
void persistMediaPatch(NodeRepository& nodes, const Uuid& nodeId, const MediaPatch& patch);
// Stores the provider's job of a running video on the node; failures are passed over.
void persistVideoJobId(NodeRepository& nodes, const Uuid& nodeId, const std::string& jobId);

// The five media status setters, for the media flows that run on worker threads. Each hands the
// change to the model (which patches its loaded node on the GUI thread, in call order) and then
// writes the stored node on the calling thread. Safe from any thread.
class MediaStatusWriter {
public:
    // `toLoadedNode` must be safe to call from any thread; it applies the patch on the GUI thread.
    MediaStatusWriter(std::shared_ptr<NodeRepository> nodes,
                      std::function<void(const Uuid&, const MediaPatch&)> toLoadedNode)
        : nodes_(std::move(nodes)), toLoadedNode_(std::move(toLoadedNode)) {}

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
        persistVideoJobId(*nodes_, nodeId, jobId);
    }

private:
    void record(const Uuid& nodeId, const MediaPatch& patch) const;

    std::shared_ptr<NodeRepository> nodes_;
    std::function<void(const Uuid&, const MediaPatch&)> toLoadedNode_;
};

}  // namespace kelvra
