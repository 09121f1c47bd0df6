/*
 * Applies single-field edits to a stored concept. Rename and explanation edits read the record
 * first, hand it to the versioning and then write; the flag and the media removals go straight to
 * the shared write step, which also stamps the update time. The media choices and the course
 * switch call the store's modify themselves. Failed reads and failed versioning are swallowed in
 * the helpers, while failed writes reach the caller.
 */
#include "domain/usecases/edit_node_use_case.h"

#include <functional>

namespace kelvra {

EditNodeUseCase::EditNodeUseCase(std::shared_ptr<NodeRepository> nodes,
                                 std::shared_ptr<const NodeVersioningUseCase> versioning, TimeSource& time)
    : nodes_(std::move(nodes)), versioning_(std::move(versioning)), time_(&time) {}

std::optional<NodeInfo> EditNodeUseCase::read(const Uuid& nodeId) const {
    try {
        return nodes_->fetch(nodeId);
    } catch (...) {  // an unreadable concept is treated as a missing one: the edit changes nothing
        return std::nullopt;
    }
}

void EditNodeUseCase::keepVersion(const NodeInfo& node) const {
    if (!versioning_) return;
    try {
        versioning_->recordVersion(node, ChangeReason::userEdit);
    } catch (...) {  // the version is a convenience; the user's edit matters more
    }
}

std::optional<NodeInfo> EditNodeUseCase::write(const Uuid& nodeId,
                                               const std::function<void(NodeInfo&)>& change) const {
    std::optional<NodeInfo> after;
    // The change runs on the record the store hands in, not on a copy read earlier, so other
    // fields keep their stored values. The copy is taken last and therefore carries the new update
    // time.
    const bool found = nodes_->modify(nodeId, [&](NodeInfo& n) {
        change(n);
        n.updatedAt = time_->now();
        after = n;
    });
    return found ? after : std::nullopt;
}

EditNodeUseCase::Outcome EditNodeUseCase::rename(const Uuid& nodeId, const std::string& title) const {
    Outcome out;
    out.before = read(nodeId);
    // An equal title returns with `before` set and `after` empty, so a caller can tell it from a
    // missing concept, where both are empty.
    if (!out.before || out.before->title == title) return out;
    // Kept before the write, from the record read above, so the version holds the old title.
    keepVersion(*out.before);
    out.after = write(nodeId, [&](NodeInfo& n) { n.title = title; });
    return out;
}

std::optional<NodeInfo> EditNodeUseCase::restoreTitle(const Uuid& nodeId, const std::string& title) const {
    return write(nodeId, [&](NodeInfo& n) { n.title = title; });
}

EditNodeUseCase::Outcome EditNodeUseCase::updateContent(const Uuid& nodeId,
                                                        const std::string& content) const {
    Outcome out;
    out.before = read(nodeId);
    if (!out.before) return out;
    keepVersion(*out.before);
    out.after = write(nodeId, [&](NodeInfo& n) { n.content = content; });
    return out;
}

std::optional<NodeInfo> EditNodeUseCase::toggleFlag(const Uuid& nodeId) const {
    return write(nodeId, [](NodeInfo& n) {
        // Unflagging does not remember the state before: it is always `expanded`.
        n.state = n.state == NodeState::flagged ? NodeState::expanded : NodeState::flagged;
    });
}

void EditNodeUseCase::keepMediaChoices(const Uuid& nodeId, bool video, bool audio) const {
    // Fetched directly rather than through read(), so a store failure passes on here.
    const std::optional<NodeInfo> node = nodes_->fetch(nodeId);
    if (!node || (node->wantVideo == video && node->wantAudio == audio)) return;
    // Goes past write() because that would stamp a new update time.
    nodes_->modify(nodeId, [&](NodeInfo& n) {
        n.wantVideo = video;
        n.wantAudio = audio;
    });
}

std::optional<NodeInfo> EditNodeUseCase::removeVideo(const Uuid& nodeId) const {
    return write(nodeId, [](NodeInfo& n) {
        n.videoTutorialURL.reset();
        n.videoStatus = MediaStatus::none;
    });
}

std::optional<NodeInfo> EditNodeUseCase::removeAudio(const Uuid& nodeId) const {
    return write(nodeId, [](NodeInfo& n) {
        n.audioNarrationURL.reset();
        n.audioStatus = MediaStatus::none;
    });
}

bool EditNodeUseCase::toggleIncludeInCourse(const Uuid& nodeId) const {
    return nodes_->modify(nodeId, [&](NodeInfo& n) {
        n.includeInCourse = !n.includeInCourse;
        n.updatedAt = time_->now();
    });
}

}  // namespace kelvra
