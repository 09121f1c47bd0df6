#pragma once

// The records of the workspace document: the one format in which boards leave the application
// and come back. A document carries one or more maps; a map is one board: its root concept, the
// other concepts, their chat turns and their private notes. The keys of each record in JSON are
// its field names (see WorkspaceJSON).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entities/chat_message.h"
#include "domain/entities/concept_link.h"
#include "domain/entities/node_info.h"
#include "domain/entities/note_record.h"
#include "shared/date_time.h"
#include "shared/uuid.h"

namespace kelvra {

// Counts of a document; informational, never relied on by a reader.
struct ExportMetadata {
    std::int64_t totalMaps = 0;
    std::int64_t totalNodes = 0;  // over all maps: the root plus the entries of `nodes`

    friend bool operator==(const ExportMetadata&, const ExportMetadata&) = default;
};

// One concept. The texts of `state` and `generationLevel` are kept as written: a reader decides
// what an unknown name means.
struct ExportedNode {
    Uuid id;
    std::optional<Uuid> parentId;  // absent for a board's root
    std::string title;
    std::optional<std::string> content;
    std::optional<std::string> previewHint;
    std::string state;  // a NodeState case name
    std::int64_t depth = 0;
    std::optional<std::string> generationLevel;  // an ExpansionLevel case name
    std::optional<std::string> icon;
    std::optional<std::vector<ConceptLink>> links;  // the writer always sets it, empty when none
    std::optional<std::string> videoTutorialURL;    // absolute address text, possibly a local file
    std::optional<std::string> audioNarrationURL;
    TimePoint createdAt{};
    TimePoint updatedAt{};

    friend bool operator==(const ExportedNode&, const ExportedNode&) = default;

    // The concept as documents carry it. Skill names, media jobs and states, video options, the
    // trailer, the course flags and the lock fields stay behind.
    static ExportedNode from(const NodeInfo& node);
};

// One chat turn; the skill names a turn carries in the store are not part of the format.
struct ExportedChatMessage {
    Uuid id;
    Uuid nodeId;
    std::string role;  // a ChatRole case name
    std::string content;
    TimePoint createdAt{};

    friend bool operator==(const ExportedChatMessage&, const ExportedChatMessage&) = default;

    static ExportedChatMessage from(const ChatMessage& message);
};

// The private note of one concept. Stored notes have no identifier: a writer gives each note a
// fresh one every time it writes a document, and readers do not use it.
struct ExportedNote {
    Uuid id;
    Uuid nodeId;
    std::string content;
    TimePoint updatedAt{};

    friend bool operator==(const ExportedNote&, const ExportedNote&) = default;

    static ExportedNote from(const NoteRecord& note, const Uuid& id);
};

// One board. All four members are required, the arrays possibly empty.
struct ExportedMap {
    ExportedNode root;
    std::vector<ExportedNode> nodes;  // every other concept; the root is never among them
    std::vector<ExportedChatMessage> chatMessages;
    std::vector<ExportedNote> notes;

    friend bool operator==(const ExportedMap&, const ExportedMap&) = default;
};

// The document.
struct WorkspaceExport {
    // The format version this build writes and reads at most.
    static constexpr std::string_view kFormatVersion = "1.0";

    std::string version;
    TimePoint exportedAt{};
    std::string appVersion;  // the application's short version text
    ExportMetadata metadata;
    std::vector<ExportedMap> maps;

    friend bool operator==(const WorkspaceExport&, const WorkspaceExport&) = default;

    // A document as the writer makes it: the current format version, made `now`, with the counts
    // of its maps.
    static WorkspaceExport make(std::vector<ExportedMap> maps, TimePoint now, std::string appVersion);
};

}  // namespace kelvra
