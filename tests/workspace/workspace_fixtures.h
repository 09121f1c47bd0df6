#pragma once

// The worked example document and small builders shared by the workspace tests.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "data/services/workspace/workspace_export.h"
#include "shared/date_time.h"
#include "shared/uuid.h"
#include "support/golden.h"

namespace kelvra::test {

inline Uuid id(const char* text) {
    return *Uuid::parse(text);
}

inline TimePoint utc(const char* text) {
    return *parseIso8601(text);
}

// A time as a document keeps it: cut to whole seconds.
inline TimePoint wholeSeconds(TimePoint t) {
    return std::chrono::floor<std::chrono::seconds>(t);
}

inline const Uuid kRootId = id("A1B2C3D4-0001-4000-8000-000000000001");
inline const Uuid kChildId = id("A1B2C3D4-0002-4000-8000-000000000002");
inline const Uuid kTurnId = id("A1B2C3D4-0003-4000-8000-000000000003");
inline const Uuid kNoteId = id("A1B2C3D4-0004-4000-8000-000000000004");

// The store's records of one board: Photosynthesis (R) with one child, Light reactions (K); R
// has one chat turn and K a note. Times carry fractions of a second, and R carries fields that
// documents leave behind.
struct PhotosynthesisBoard {
    NodeInfo root;
    NodeInfo child;
    ChatMessage turn;
    NoteRecord note;
};

inline PhotosynthesisBoard photosynthesisBoard() {
    PhotosynthesisBoard b;
    b.root.id = kRootId;
    b.root.title = "Photosynthesis";
    b.root.content = "Plants turn **light** into sugar. See https://example.org/photosynthesis";
    b.root.state = NodeState::expanded;
    b.root.depth = 0;
    b.root.generationLevel = ExpansionLevel::beginner;
    b.root.generationSkillNames = {"socratic"};
    b.root.iconName = "leaf.fill";
    b.root.videoJobID = "job-1";
    b.root.videoStatus = MediaStatus::processing;
    b.root.isLocked = true;
    b.root.wantVideo = true;
    b.root.createdAt = utc("2025-05-01T08:00:00.250Z");
    b.root.updatedAt = utc("2025-05-02T09:30:00.999Z");

    b.child.id = kChildId;
    b.child.parentId = kRootId;
    b.child.title = "Light reactions";
    b.child.previewHint = "Where sunlight splits water \xE2\x80\x94 H\xE2\x82\x82O";
    b.child.state = NodeState::preview;
    b.child.depth = 1;
    b.child.createdAt = utc("2025-05-01T08:05:00Z");
    b.child.updatedAt = b.child.createdAt;

    b.turn = {kTurnId,  kRootId, ChatRole::user, "Why are leaves green?", utc("2025-05-03T12:00:00.5Z"),
              {"tutor"}};
    b.note = {kChildId, "Ask about \"photolysis\" / ATP\nthen the Calvin cycle", utc("2025-05-03T12:30:00Z")};
    return b;
}

// The board as the writer maps it, made at 10:15:00.750 with the note's identifier from the id
// source.
inline WorkspaceExport photosynthesisDocument() {
    const PhotosynthesisBoard b = photosynthesisBoard();
    ExportedMap map{ExportedNode::from(b.root),
                    {ExportedNode::from(b.child)},
                    {ExportedChatMessage::from(b.turn)},
                    {ExportedNote::from(b.note, kNoteId)}};
    return WorkspaceExport::make({map}, utc("2025-05-04T10:15:00.750Z"), "1.0");
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::filesystem::path goldenPath(const std::string& name) {
    return goldenFile("workspace", name);
}

// A concept of a map with only its required members.
inline ExportedNode plainNode(const Uuid& nodeId, std::optional<Uuid> parent, std::string title,
                              std::string state = "preview") {
    ExportedNode n;
    n.id = nodeId;
    n.parentId = parent;
    n.title = std::move(title);
    n.state = std::move(state);
    n.depth = parent ? 1 : 0;
    n.createdAt = utc("2025-01-01T00:00:00Z");
    n.updatedAt = n.createdAt;
    return n;
}

}  // namespace kelvra::test
