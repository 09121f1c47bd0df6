#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/chat_message.h"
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

// Deletes a concept with its whole subtree and everything stored about those concepts (chat
// turns, notes, versions, quizzes, media files), after gathering what an undo needs. Holds no
// mutable state. Not a transaction: each deletion step is committed by itself, in order.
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
        // The media files of the snapshot's nodes, moved aside until the undo window ends:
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
    // before anything changes; storage errors of the deletion steps pass on at once, and the
    // records the steps before removed stay removed, while the held media files go back (the
    // nodes pointing at them are still stored). The stop token is honoured while gathering,
    // before anything is deleted. A read of the snapshot that fails (a node's chat turns, note or
    // versions) refuses the deletion with DeletionRefusedError, nothing deleted, since an undo
    // could not bring back what was not read; the read's own failure is logged. Quizzes are not
    // read: they go with the deletion and no undo brings them back.
    Outcome execute(const Uuid& nodeId, std::stop_token stop = {}) const;

    // Undoes a deletion: writes back every deleted concept (parents before children), its chat
    // turns, notes and versions, then returns the held media files. With a unit of work (of the
    // repositories' store) the writes are one unit: when one fails, none stays, the held media
    // files go for good and the failure passes on. Quizzes do not come back.
    void restore(const Outcome& outcome) const;

    // The undo put the nodes back: their media files return to where they were.
    void restoreMedia(const Outcome& outcome) const;
    // The undo window has passed: the held media files are removed for good.
    void releaseMedia(const Outcome& outcome) const;

    // Removes a node and its subtree with everything stored about them and their media files
    // at once (no snapshot, no undo); used where a subtree is replaced. Returns the node rows
    // removed. Storage errors pass on.
    std::int64_t removeSubtree(const Uuid& nodeId) const;

private:
    // Deletes chat turns, notes, versions and quizzes of the nodes, one batched call each.
    void deleteRelatedRecords(const std::vector<Uuid>& ids) const;

    std::shared_ptr<NodeRepository> nodeRepository_;
    std::shared_ptr<ChatRepository> chatRepository_;
    std::shared_ptr<NoteRepository> noteRepository_;
    std::shared_ptr<NodeVersionRepository> versionRepository_;
    std::shared_ptr<QuizRepository> quizRepository_;
    std::shared_ptr<MediaCleanupService> mediaCleanup_;
    std::shared_ptr<UnitOfWork> unitOfWork_;
    std::shared_ptr<DiagnosticLog> logger_;  // none: a refused deletion goes unrecorded
};

}  // namespace kelvra
