#pragma once

// The failures of storage and of the operations that change a board's structure, each with the
// text the user is shown (`what()` is that text).

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "shared/uuid.h"

namespace kelvra {

// Why a growth of the board (an expansion, the expansion of a quoted passage) is refused. Each
// case carries the limit that was reached. Not stored; equal when same case and same number.
class DenialReason {
public:
    enum class Kind { depthLimitReached, nodeHasMaxChildren, graphFull };

    static DenialReason depthLimitReached(std::int64_t max) { return {Kind::depthLimitReached, max}; }
    static DenialReason nodeHasMaxChildren(std::int64_t max) { return {Kind::nodeHasMaxChildren, max}; }
    static DenialReason graphFull(std::int64_t maxNodes) { return {Kind::graphFull, maxNodes}; }

    Kind kind() const { return kind_; }
    // The limit: the deepest depth, the most children, or the most concepts of a board.
    std::int64_t limit() const { return limit_; }
    std::string userMessage() const;

    friend bool operator==(const DenialReason&, const DenialReason&) = default;

private:
    DenialReason(Kind kind, std::int64_t limit) : kind_(kind), limit_(limit) {}
    Kind kind_;
    std::int64_t limit_;
};

// The one failure type of every storage operation.
class RepositoryError : public std::exception {
public:
    enum class Kind { notFound, duplicateId, invalidInput, persistenceError, boundedFetchExceeded };

    // `entity` is the store entity's name ("Node", "KnowledgeGraph", "NodeVersion", …).
    static RepositoryError notFound(std::string entity, Uuid id);
    static RepositoryError duplicateId(std::string entity, Uuid id);
    static RepositoryError invalidInput(std::string text);
    // `text` is the store failure's own description.
    static RepositoryError persistenceError(std::string text);
    static RepositoryError boundedFetchExceeded(std::string entity, std::int64_t limit);

    Kind kind() const { return kind_; }
    const std::string& entity() const { return entity_; }  // notFound, duplicateId, boundedFetchExceeded
    const Uuid& id() const { return id_; }                 // notFound, duplicateId
    const std::string& text() const { return text_; }      // invalidInput, persistenceError
    std::int64_t limit() const { return limit_; }          // boundedFetchExceeded

    // The user text ("Node with id … was not found.").
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const RepositoryError& a, const RepositoryError& b) {
        return a.kind_ == b.kind_ && a.entity_ == b.entity_ && a.id_ == b.id_ && a.text_ == b.text_ &&
               a.limit_ == b.limit_;
    }

private:
    explicit RepositoryError(Kind kind) : kind_(kind) {}
    void describe();

    Kind kind_;
    std::string entity_;
    Uuid id_;
    std::string text_;
    std::int64_t limit_ = 0;
    std::string description_;
};

// Why an operation on a node (delete, duplicate, detach, merge, expand) was refused.
class NodeLifecycleError : public std::exception {
public:
    enum class Kind {
        nodeNotFound,
        graphNotFound,
        cannotDeleteRoot,
        cannotDuplicateRoot,
        cannotDetachRoot,
        cannotMergeNodeWithItself,
        expansionDenied,
    };

    static NodeLifecycleError nodeNotFound(Uuid id) { return {Kind::nodeNotFound, id}; }
    static NodeLifecycleError graphNotFound(Uuid id) { return {Kind::graphNotFound, id}; }
    static NodeLifecycleError cannotDeleteRoot(Uuid id) { return {Kind::cannotDeleteRoot, id}; }
    static NodeLifecycleError cannotDuplicateRoot(Uuid id) { return {Kind::cannotDuplicateRoot, id}; }
    static NodeLifecycleError cannotDetachRoot(Uuid id) { return {Kind::cannotDetachRoot, id}; }
    static NodeLifecycleError cannotMergeNodeWithItself(Uuid id) {
        return {Kind::cannotMergeNodeWithItself, id};
    }
    static NodeLifecycleError expansionDenied(DenialReason reason) { return NodeLifecycleError(reason); }

    Kind kind() const { return kind_; }
    // The node or board concerned; nothing for expansionDenied.
    const std::optional<Uuid>& id() const { return id_; }
    // The reason of expansionDenied; nothing otherwise.
    const std::optional<DenialReason>& reason() const { return reason_; }

    const std::string& userMessage() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const NodeLifecycleError& a, const NodeLifecycleError& b) {
        return a.kind_ == b.kind_ && a.id_ == b.id_ && a.reason_ == b.reason_;
    }

private:
    NodeLifecycleError(Kind kind, Uuid id);
    explicit NodeLifecycleError(DenialReason reason);

    Kind kind_;
    std::optional<Uuid> id_;
    std::optional<DenialReason> reason_;
    std::string message_;
};

// A deletion of a concept or a board that left everything stored. Either records that the undo
// of a concept's deletion would put back (chat turns, the note, saved versions) could not be read,
// of the concept itself or of a concept under it, and nothing was deleted; or one of the removals
// (chat turns, notes, versions, quizzes, the concepts themselves, a board's record) failed, and the
// removals that went before it were undone with it. The store's own failure is in the diagnostic
// log.
class DeletionRefusedError : public std::exception {
public:
    enum class Record { chat, note, versions, quizzes, concepts, boardRecord };
    enum class Stage { reading, removing };

    // A read of `record` failed (chat, note or versions).
    DeletionRefusedError(Record record, bool underTheConcept);
    // The removal of `record` failed; the records are those of the concept and every concept
    // under it, removed together.
    static DeletionRefusedError removalFailed(Record record);
    // The removal of `record` failed while a board was being deleted: the records of all its
    // concepts, or its own record.
    static DeletionRefusedError boardRemovalFailed(Record record);

    Record record() const { return record_; }
    Stage stage() const { return stage_; }
    // The unreadable records belong to a concept under the one being deleted.
    bool underTheConcept() const { return underTheConcept_; }
    // What was not deleted was a board.
    bool ofBoard() const { return ofBoard_; }

    // "This concept was not deleted: its note could not be read. Details are in Help › Diagnostics."
    const std::string& userMessage() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    DeletionRefusedError(Record record, Stage stage, bool ofBoard);

    Record record_;
    Stage stage_ = Stage::reading;
    bool underTheConcept_ = false;
    bool ofBoard_ = false;
    std::string message_;
};

// A regeneration of a concept that left everything stored: one of its store steps failed (the
// removal of its old sub-concepts' chat turns, notes, versions or quizzes, or of those concepts,
// or the writing of the concept's new explanation or of its new sub-concepts), and the steps that
// went before it were undone with it. The AI's reply is dropped; the version saved before the AI
// work stays. The store's own failure is in the diagnostic log.
class RegenerationRefusedError : public std::exception {
public:
    enum class Step { oldChats, oldNotes, oldVersions, oldQuizzes, oldConcepts, explanation, newConcepts };

    explicit RegenerationRefusedError(Step step);

    Step step() const { return step_; }
    // What failed, as the refusal and the log name it: "removing the notes of its old
    // sub-concepts", "writing its new explanation", …
    static std::string stepDescription(Step step);

    // "This concept was not regenerated: the notes of its old sub-concepts could not be removed,
    // so everything was kept. Details are in Help › Diagnostics."
    const std::string& userMessage() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Step step_;
    std::string message_;
};

// The undo of a concept's deletion that put nothing back: one of its writes (the concepts, their
// chat turns, notes or versions) failed, and the writes before it were undone with it. The
// deletion stands as it was, its media files still held, so the undo can be tried again. The
// store's own failure is in the diagnostic log.
class RestoreFailedError : public std::exception {
public:
    // chat, note, versions or concepts.
    explicit RestoreFailedError(DeletionRefusedError::Record record);

    DeletionRefusedError::Record record() const { return record_; }

    // "This concept could not be brought back: its note could not be saved again. Try Undo again
    // while it is offered. Details are in Help › Diagnostics."
    const std::string& userMessage() const { return message_; }
    // The same once no Undo is left for the deletion (its window ended while the undo ran):
    // "This concept could not be brought back: its note could not be saved again, and its
    // deletion can no longer be undone. Details are in Help › Diagnostics."
    const std::string& noUndoLeftMessage() const { return noUndoLeftMessage_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    DeletionRefusedError::Record record_;
    std::string message_;
    std::string noUndoLeftMessage_;
};

}  // namespace kelvra
