#pragma once

// One concept node and its light form for the tree layout.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/entities/concept_link.h"
#include "domain/entities/enums.h"
#include "domain/entities/media_options.h"
#include "shared/date_time.h"
#include "shared/uuid.h"

namespace kelvra {

// What the tree layout needs of a node: its identity, its parent (absent for a root) and its
// distance from the root.
template <class T>
concept LayoutNode = requires(const T& node) {
    { node.id } -> std::convertible_to<Uuid>;
    { node.parentId } -> std::convertible_to<std::optional<Uuid>>;
    { node.depth } -> std::convertible_to<std::int64_t>;
};

// One concept node. The defaults are the values of a node made without further information.
struct NodeInfo {
    Uuid id;
    std::optional<Uuid> parentId;  // absent for the root of a board
    std::string title;
    std::optional<std::string> content;      // Markdown; absent until generated or edited
    std::optional<std::string> previewHint;  // proposed with the child by the generation that made it
    NodeState state = NodeState::preview;
    std::int64_t depth = 0;
    std::optional<ExpansionLevel> generationLevel;
    std::vector<std::string> generationSkillNames;
    std::optional<std::string> iconName;
    std::vector<ConceptLink> links;
    std::optional<std::string> videoTutorialURL;  // local file of the generated video
    std::optional<std::string> videoJobID;
    MediaStatus videoStatus = MediaStatus::none;
    std::optional<VideoComposeOptions> videoComposeOptions;
    std::optional<std::string> videoTrailer;
    std::optional<std::string> audioNarrationURL;
    std::optional<std::string> audioJobID;
    MediaStatus audioStatus = MediaStatus::none;
    bool includeInCourse = true;
    bool wantVideo = false;
    bool wantAudio = false;
    bool isLocked = false;  // the board's lock: kept on the root only
    std::optional<TimePoint> lockSetAt;
    std::optional<TimePoint> lastUnlockedAt;
    TimePoint createdAt{};
    TimePoint updatedAt{};

    friend bool operator==(const NodeInfo&, const NodeInfo&) = default;

    // A new node with a fresh identifier, both timestamps `now` and every other field at its
    // new-node value; `depth` is the parent's depth plus one (0 for a root).
    static NodeInfo makeNew(std::string title, std::optional<Uuid> parentId, std::int64_t depth,
                            TimePoint now);
};

// A light node: what the tree layout needs, with the title and state.
struct NodeTitleStub {
    Uuid id;
    std::string title;
    std::optional<Uuid> parentId;
    std::int64_t depth = 0;
    NodeState state = NodeState::preview;

    friend bool operator==(const NodeTitleStub&, const NodeTitleStub&) = default;
};

static_assert(LayoutNode<NodeInfo>);
static_assert(LayoutNode<NodeTitleStub>);

inline NodeInfo NodeInfo::makeNew(std::string title, std::optional<Uuid> parentId, std::int64_t depth,
                                  TimePoint now) {
    NodeInfo n;
    n.id = Uuid::random();
    n.parentId = parentId;
    n.title = std::move(title);
    n.depth = depth;
    n.createdAt = now;
    n.updatedAt = now;
    return n;
}

}  // namespace kelvra
