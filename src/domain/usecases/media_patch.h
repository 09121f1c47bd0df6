#pragma once

// A change of a concept's media fields (status, finished file, compose options) and its write to
// the stored node, field by field, so that another field written meanwhile stays.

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

}  // namespace kelvra
