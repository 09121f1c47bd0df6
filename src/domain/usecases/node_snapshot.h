#pragma once

// What the detail model shows of one concept, read from the store in one go on a worker: the
// node, its chat, children, note, versions, quiz and path from the board's root; and the writes
// of the concept's own records that the model makes (its note, its quiz answers). Plain C++; the
// model applies what is read on the GUI thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/chat_message.h"
#include "domain/entities/node_info.h"
#include "domain/entities/node_version_info.h"
#include "domain/entities/quiz.h"
#include "shared/uuid.h"

namespace kelvra {

class ChatRepository;
class NodeRepository;
class NodeVersionRepository;
class NoteRepository;
class QuizRepository;

// One step of the path from a board's root to a concept.
struct BreadcrumbSegment {
    Uuid nodeId;
    std::string title;  // the title when the path was read

    friend bool operator==(const BreadcrumbSegment&, const BreadcrumbSegment&) = default;
};

// The stores a snapshot is read from. `quizzes` may be null: then no quiz is read.
struct SnapshotSources {
    std::shared_ptr<NodeRepository> nodes;
    std::shared_ptr<ChatRepository> chats;
    std::shared_ptr<NoteRepository> notes;
    std::shared_ptr<NodeVersionRepository> versions;
    std::shared_ptr<QuizRepository> quizzes;
    // Numbers the reads, so that of two snapshots of a concept the one read later wins.
    std::shared_ptr<std::atomic<std::uint64_t>> readCounter = std::make_shared<std::atomic<std::uint64_t>>(0);
};

struct NodeSnapshot {
    Uuid nodeId;
    // Taken when the reads began; later reads have higher numbers.
    std::uint64_t readNumber = 0;
    // None when the concept is not stored or its read failed; the rest is then empty.
    std::optional<NodeInfo> node;
    // Oldest first; equal times in the store's order.
    std::vector<ChatMessage> chatMessages;
    // Oldest first, at most 20.
    std::vector<NodeInfo> children;
    std::string note;
    // Highest version number first.
    std::vector<NodeVersionInfo> versions;
    // Whether a quiz store was there to read (without one the shown quiz stays as it is).
    bool quizRead = false;
    std::optional<QuizSet> quiz;
    // From the board's root to the concept itself, which is always the last segment.
    std::vector<BreadcrumbSegment> breadcrumb;
};

// Reads everything the model shows of `nodeId`. Never throws: each read that fails leaves only
// its own part empty (no messages, no children, an empty note, no versions, no quiz, a path of
// the concept alone), and a concept that cannot be read leaves `node` empty and reads nothing
// else.
NodeSnapshot readSnapshot(const SnapshotSources& sources, const Uuid& nodeId);

// The concept's versions, highest number first. Store failures throw.
std::vector<NodeVersionInfo> readVersions(const SnapshotSources& sources, const Uuid& nodeId);

// Stores the note as typed; a note of white space only deletes the concept's note. Store failures
// throw.
void saveNote(const SnapshotSources& sources, const Uuid& nodeId, const std::string& text);

// Stores the answers given to the concept's quiz; nothing without a quiz store. Store failures
// throw.
void saveQuizAttempt(const SnapshotSources& sources, const Uuid& nodeId,
                     const std::vector<std::optional<std::int64_t>>& attempt);

}  // namespace kelvra
