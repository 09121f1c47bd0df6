/*
 * Builds the failures that storage and board operations report, composing each user text while the
 * object is being made, so that what() and userMessage() only hand back a finished string.
 * RepositoryError fills its fields in a factory and then lets describe() turn them into text; the
 * other exception types compose theirs in the constructor. Small helpers in unnamed namespaces
 * supply the noun for each record or step, and the sentences around it are put together here.
 * DenialReason is the exception to this: it is a plain value that words itself on request, and
 * NodeLifecycleError takes over that wording.
 */
#include "domain/entities/errors.h"

#include <utility>

namespace kelvra {

// Puts the stored limit into the sentence of its case: depthLimitReached with 6 gives "Maximum
// depth of 6 levels reached."
std::string DenialReason::userMessage() const {
    const std::string n = std::to_string(limit_);
    switch (kind_) {
        case Kind::depthLimitReached:
            return "Maximum depth of " + n + " levels reached.";
        case Kind::nodeHasMaxChildren:
            return "This concept already has " + n + " sub-concepts (maximum reached).";
        case Kind::graphFull:
            return "This knowledge map has reached the maximum of " + n + " concepts.";
    }
    // Reached only when kind_ holds none of the three enumerators; the caller then gets an empty
    // text.
    return {};
}

// The fields must be set before describe(), which reads them; called earlier, it would word the
// message with an empty entity. The name is moved into the error, so the parameter must not be
// read afterwards.
RepositoryError RepositoryError::notFound(std::string entity, Uuid id) {
    RepositoryError e(Kind::notFound);
    e.entity_ = std::move(entity);
    e.id_ = id;
    e.describe();
    return e;
}

RepositoryError RepositoryError::duplicateId(std::string entity, Uuid id) {
    RepositoryError e(Kind::duplicateId);
    e.entity_ = std::move(entity);
    e.id_ = id;
    e.describe();
    return e;
}

RepositoryError RepositoryError::invalidInput(std::string text) {
    RepositoryError e(Kind::invalidInput);
    e.text_ = std::move(text);
    e.describe();
    return e;
}

RepositoryError RepositoryError::persistenceError(std::string text) {
    RepositoryError e(Kind::persistenceError);
    e.text_ = std::move(text);
    e.describe();
    return e;
}

// The limit stays available as a number through limit() and takes part in equality, besides being
// written into the text.
RepositoryError RepositoryError::boundedFetchExceeded(std::string entity, std::int64_t limit) {
    RepositoryError e(Kind::boundedFetchExceeded);
    e.entity_ = std::move(entity);
    e.limit_ = limit;
    e.describe();
    return e;
}

// Derives description_ from the case and its fields alone, which is why operator== can leave the
// text out. A field changed after this call would not show in the message.
void RepositoryError::describe() {
    switch (kind_) {
        case Kind::notFound:
            description_ = entity_ + " with id " + id_.toString() + " was not found.";
            break;
        case Kind::duplicateId:
            description_ = "A " + entity_ + " with id " + id_.toString() + " already exists.";
            break;
        case Kind::invalidInput:
            description_ = "Invalid input: " + text_;
            break;
        case Kind::persistenceError:
            description_ = "Storage error: " + text_;
            break;
        case Kind::boundedFetchExceeded:
            description_ = entity_ + " fetch exceeded the bounded limit of " + std::to_string(limit_) + ".";
            break;
    }
}

// Serves the cases that concern one node or board. The id is kept for callers and does not appear
// in the text.
NodeLifecycleError::NodeLifecycleError(Kind kind, Uuid id) : kind_(kind), id_(id) {
    switch (kind) {
        case Kind::nodeNotFound:
            message_ = "This concept could not be found.";
            break;
        case Kind::graphNotFound:
            message_ = "This knowledge map could not be found.";
            break;
        case Kind::cannotDeleteRoot:
            message_ = "This is the main concept of the knowledge map and can't be deleted.";
            break;
        case Kind::cannotDuplicateRoot:
            message_ = "The main concept of a knowledge map can't be duplicated.";
            break;
        case Kind::cannotDetachRoot:
            message_ = "This concept is already the root of its own knowledge map.";
            break;
        case Kind::cannotMergeNodeWithItself:
            message_ = "A concept can't be merged with itself.";
            break;
        // Leaves the message empty here: the factory for this case goes through the DenialReason
        // constructor, which has the wording.
        case Kind::expansionDenied:
            break;
    }
}

// Leaves id_ empty, since a denial names a limit and not a node.
NodeLifecycleError::NodeLifecycleError(DenialReason reason)
    : kind_(Kind::expansionDenied), reason_(reason), message_(reason.userMessage()) {}

namespace {

// What the refusal says could not be read or removed.
const char* recordText(DeletionRefusedError::Record record) {
    switch (record) {
        case DeletionRefusedError::Record::chat:
            return "chat";
        case DeletionRefusedError::Record::note:
            return "note";
        case DeletionRefusedError::Record::versions:
            return "saved versions";
        case DeletionRefusedError::Record::quizzes:
            return "quizzes";
        case DeletionRefusedError::Record::concepts:
            return "concepts";
        case DeletionRefusedError::Record::boardRecord:
            return "record";
    }
    // Used only for a value outside the enumeration. The switch has no default label, so a
    // compiler that checks enum switches can point out a Record added later without a word of its
    // own.
    return "records";
}

// The same for a board: the records of all its concepts, or its own record.
const char* boardRecordText(DeletionRefusedError::Record record) {
    // Only chat and note need a plural of their own; "saved versions" and "quizzes" are plural
    // already, and boardRecord stays "record" because a board has one.
    switch (record) {
        case DeletionRefusedError::Record::chat:
            return "chats";
        case DeletionRefusedError::Record::note:
            return "notes";
        default:
            return recordText(record);
    }
}

// Starts with a space because it is appended straight after the full stop of a sentence.
constexpr const char* kDetailsWhere = " Details are in Help \u203A Diagnostics.";

}  // namespace

// Covers failed reads only, so the stage is fixed to reading. For a note with underTheConcept true
// the text begins "This concept was not deleted: the note of a concept under it could not be
// read."
DeletionRefusedError::DeletionRefusedError(Record record, bool underTheConcept)
    : record_(record), stage_(Stage::reading), underTheConcept_(underTheConcept) {
    const std::string what = recordText(record);
    message_ = "This concept was not deleted: " +
               (underTheConcept ? "the " + what + " of a concept under it" : "its " + what) +
               " could not be read." + kDetailsWhere;
}

// Reached through the two factories below, which both pass Stage::removing; the wording says
// "removed" without looking at the stage.
DeletionRefusedError::DeletionRefusedError(Record record, Stage stage, bool ofBoard)
    : record_(record), stage_(stage), ofBoard_(ofBoard) {
    // The removals cover every concept at once: which one held the failing record is not known,
    // and all of them were kept.
    if (ofBoard) {
        message_ = std::string("This board was not deleted: its ") + boardRecordText(record) +
                   " could not be removed, so everything was kept." + kDetailsWhere;
        // Without this return the concept wording below would replace the board's.
        return;
    }
    // When the concepts themselves could not be removed, the sentence says "it could not be
    // removed" rather than "its concepts".
    const std::string what =
        record == Record::concepts ? std::string("it") : std::string("its ") + recordText(record);
    message_ = "This concept was not deleted: " + what + " could not be removed, so everything was kept." +
               kDetailsWhere;
}

DeletionRefusedError DeletionRefusedError::removalFailed(Record record) {
    return DeletionRefusedError(record, Stage::removing, false);
}

DeletionRefusedError DeletionRefusedError::boardRemovalFailed(Record record) {
    return DeletionRefusedError(record, Stage::removing, true);
}

namespace {

// What failed in a regeneration, without its verb: "the notes of its old sub-concepts".
const char* regenerationStepObject(RegenerationRefusedError::Step step) {
    using Step = RegenerationRefusedError::Step;
    switch (step) {
        case Step::oldChats:
            return "the chats of its old sub-concepts";
        case Step::oldNotes:
            return "the notes of its old sub-concepts";
        case Step::oldVersions:
            return "the saved versions of its old sub-concepts";
        case Step::oldQuizzes:
            return "the quizzes of its old sub-concepts";
        case Step::oldConcepts:
            return "its old sub-concepts";
        case Step::explanation:
            return "its new explanation";
        case Step::newConcepts:
            return "its new sub-concepts";
    }
    return "its records";
}

// Chooses the verb for both texts below. A step that is not listed here counts as a removal, so a
// new step that writes must be added.
bool regenerationStepWrites(RegenerationRefusedError::Step step) {
    return step == RegenerationRefusedError::Step::explanation ||
           step == RegenerationRefusedError::Step::newConcepts;
}

}  // namespace

// For newConcepts the text begins "This concept was not regenerated: its new sub-concepts could
// not be saved, so everything was kept."
RegenerationRefusedError::RegenerationRefusedError(Step step) : step_(step) {
    message_ = std::string("This concept was not regenerated: ") + regenerationStepObject(step) +
               " could not be " + (regenerationStepWrites(step) ? "saved" : "removed") +
               ", so everything was kept." + kDetailsWhere;
}

// Uses the same two helpers as the constructor, so both name a step in the same words: oldNotes
// gives "removing the notes of its old sub-concepts".
std::string RegenerationRefusedError::stepDescription(Step step) {
    return std::string(regenerationStepWrites(step) ? "writing " : "removing ") +
           regenerationStepObject(step);
}

// Both endings are prepared at once, because whether an Undo is still on offer is not known here;
// the caller picks one, and what() gives the first.
RestoreFailedError::RestoreFailedError(DeletionRefusedError::Record record) : record_(record) {
    const std::string what = record == DeletionRefusedError::Record::concepts
                                 ? std::string("it")
                                 : std::string("its ") + recordText(record);
    // Ends without punctuation, since one message continues with a full stop and the other with a
    // comma.
    const std::string lead = "This concept could not be brought back: " + what + " could not be saved again";
    message_ = lead + ". Try Undo again while it is offered." + kDetailsWhere;
    noUndoLeftMessage_ = lead + ", and its deletion can no longer be undone." + kDetailsWhere;
}

}  // namespace kelvra
