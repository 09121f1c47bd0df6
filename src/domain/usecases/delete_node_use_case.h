#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/chat_message.h"
#include "domain/entities/errors.h"
#include "domain/entities/node_info.h"
#include "domain/entities/node_version_info.h"
#include "domain/repositories/chat_repository.h"
#include "domain/repositories/media_cleanup_service.h"
#include "domain/repositories/node_repository.h"
#include "domain/repositories/node_version_repository.h"
#include "domain/repositories/note_repository.h"
#include "domain/repositories/quiz_repository.h"
#include "domain/repositories/unit_of_work.h"
#include "shared/uuid.h"

namespace kelvra {

class DiagnosticLog;

// How many nodes one subtree read returns; the largest board that expansion lets grow.
inline constexpr std::int64_t kSubtreePageSize = 2000;

// The node and its whole subtree, depth ascending then creation time ascending, read page by
// page so that no node of an oversized subtree is missed. CancellationError between pages.
std::vector<NodeInfo> fetchWholeSubtree(NodeRepository& nodes, const Uuid& rootId, std::stop_token stop = {});

// The removals of a deletion, in their order; a failure names the one under way.
enum class RemovalStep { chatTurns, notes, versions, quizzes, concepts, boardRecord };
// "chat turns", "notes", "versions", "quizzes", "concepts", "board record".
const char* removalStepName(RemovalStep step);
// The records a refusal names for a failing removal.
DeletionRefusedError::Record removalRecord(RemovalStep step);

// Removes the chat turns, notes, versions and quizzes of the nodes, one batched call each, in that
// order. `step` follows the removal under way.
void removeConceptRecords(ChatRepository& chats, NoteRepository& notes, NodeVersionRepository& versions,
                          QuizRepository& quizzes, const std::vector<Uuid>& ids, RemovalStep& step);

// Runs `removals` as one unit of work of `unit` (each store call committed by itself when there
// is none) while `removals` keeps `step` on the removal under way. On a failure, logs `message`
// with `subject` (what was being deleted), the failing step and the store's own words, then
// rethrows. A cancellation passes unlogged.
void runRemovals(UnitOfWork* unit, DiagnosticLog* logger, const std::string& message,
                 const std::string& subject, RemovalStep& step, const std::function<void()>& removals);

// What a removal of media files must leave: the media addresses the stored concepts point at,
// read in one call when one of `removed` has a media address at all (none are needed otherwise:
// an empty list). With `except` the concepts of those identifiers are passed over (a removal not
// stored yet: NodeRepository::fetchMediaAddressesExcept). None when they cannot be read: then no
// file may go, and a warning with `subject` says so.
std::optional<std::vector<std::string>> storedMediaAddresses(NodeRepository& nodes, DiagnosticLog* logger,
                                                             const std::string& subject,
                                                             const std::vector<NodeInfo>& removed,
                                                             const std::vector<Uuid>* except = nullptr);

// Deletes a concept with its whole subtree and everything stored about those concepts (chat
// turns, notes, versions, quizzes, media files), after gathering what an undo needs. Holds no
// mutable state. With a unit of work (of the repositories' store) the removals are one unit: a
// failure at any step leaves everything stored; without one each step is committed by itself.
class DeleteNodeUseCase {
public:
    struct DeletedNote {
        Uuid nodeId;
        std::string content;  // as stored

        friend bool operator==(const DeletedNote&, const DeletedNote&) = default;
    };

    // What an undo needs to re-create the deleted subtree (at most its first 2,000 nodes).
    struct DeletedSubtree {
        // Depth ascending, then creation time: the deleted node first, parents before children.
        std::vector<NodeInfo> nodes;
        // Node by node in the order of `nodes`, each node's turns oldest first.
        std::vector<ChatMessage> chatMessages;
        // One per node whose note is stored and not empty, in the order of `nodes`.
        std::vector<DeletedNote> notes;
        // Node by node, each node's versions highest number first.
        std::vector<NodeVersionInfo> versions;

        friend bool operator==(const DeletedSubtree&, const DeletedSubtree&) = default;
    };

    struct Outcome {
        // Node rows removed: the node and all its descendants.
        std::int64_t deletedNodeCount = 0;
        // The deleted node's parent (always present: a root is refused).
        std::optional<Uuid> parentId;
        DeletedSubtree snapshot;
        // The media files of the snapshot's nodes that no concept outside the deletion points
        // at, moved aside until the undo window ends:
        // hand the outcome to restoreMedia() on undo, or to releaseMedia() once the deletion
        // can no longer be undone.
        MediaHold heldMedia;

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    DeleteNodeUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                      std::shared_ptr<ChatRepository> chatRepository,
                      std::shared_ptr<NoteRepository> noteRepository,
                      std::shared_ptr<NodeVersionRepository> versionRepository,
                      std::shared_ptr<QuizRepository> quizRepository,
                      std::shared_ptr<MediaCleanupService> mediaCleanup,
                      std::shared_ptr<UnitOfWork> unitOfWork = nullptr,
                      std::shared_ptr<DiagnosticLog> logger = nullptr);

    // Deletes the node and its subtree. NodeLifecycleError::nodeNotFound or cannotDeleteRoot
    // before anything changes. A removal step that fails (chat turns, notes, versions, quizzes,
    // the nodes) is logged and the held media files go back (the nodes pointing at them are still
    // stored); with a unit of work the steps before it are undone with it and the deletion is
    // refused with DeletionRefusedError::removalFailed, without one the records the steps before
    // removed stay removed and the storage error passes on. The stop token is honoured while gathering,
    // before anything is deleted. A read of the snapshot that fails (a node's chat turns, note or
    // versions) refuses the deletion with DeletionRefusedError, nothing deleted, since an undo
    // could not bring back what was not read; the read's own failure is logged. Quizzes are not
    // read: they go with the deletion and no undo brings them back.
    Outcome execute(const Uuid& nodeId, std::stop_token stop = {}) const;

    // Undoes a deletion: writes back every deleted concept (parents before children), its chat
    // turns, notes and versions, then returns the held media files. Quizzes do not come back. A
    // write that fails is logged. With a unit of work (of the repositories' store) the writes are
    // one unit: when one fails, none stays, the media files stay held (the same outcome can be
    // restored again, or released) and RestoreFailedError names the failing write. Without one,
    // what was written stays, the held media files go for good and the storage error passes on.
    void restore(const Outcome& outcome) const;

    // The undo put the nodes back: their media files return to where they were.
    void restoreMedia(const Outcome& outcome) const;
    // The undo window has passed: the held media files are removed for good, but for those a
    // stored concept points at now (they go back to their places). When the stored addresses
    // cannot be read the files stay held and that is logged: the next start finishes the hold
    // by the store as it then is.
    void releaseMedia(const Outcome& outcome) const;

    // Removes a node and its subtree with everything stored about them and their media files
    // at once (no snapshot, no undo); used where a subtree is replaced. Returns the node rows
    // removed. With a unit of work the removals are one unit: a failure leaves every record and
    // media file of the subtree; it is logged and passes on. The media files go once the store
    // has kept the removal.
    std::int64_t removeSubtree(const Uuid& nodeId) const;

    // The same as a step of the caller's unit of work: removes the node and its subtree with
    // everything stored about them (`step` follows the removal under way), logs nothing and leaves
    // the media files alone. Returns the removed nodes: hand them to deleteMedia() once the
    // caller's unit has committed.
    std::vector<NodeInfo> removeSubtreeRecords(const Uuid& nodeId, RemovalStep& step) const;
    // Deletes the media files of `nodes`, removed from the store, for good: all but those a stored
    // concept points at. When the stored addresses cannot be read, none goes and that is logged.
    void deleteMedia(const std::vector<NodeInfo>& nodes) const;

private:
    // Removes the records of `ids` and then the node `nodeId` with its subtree, as one unit of
    // work when there is one; logs a failure with `message` and passes it on. `step` names the
    // failing removal afterwards. Returns the node rows removed.
    std::int64_t removeAll(const Uuid& nodeId, const std::vector<Uuid>& ids, const std::string& message,
                           RemovalStep& step) const;

    std::shared_ptr<NodeRepository> nodeRepository_;
    std::shared_ptr<ChatRepository> chatRepository_;
    std::shared_ptr<NoteRepository> noteRepository_;
    std::shared_ptr<NodeVersionRepository> versionRepository_;
    std::shared_ptr<QuizRepository> quizRepository_;
    std::shared_ptr<MediaCleanupService> mediaCleanup_;
    std::shared_ptr<UnitOfWork> unitOfWork_;
    std::shared_ptr<DiagnosticLog> logger_;  // none: a refused or failed deletion goes unrecorded
};

}  // namespace kelvra
