#include "domain/entities/errors.h"

#include <utility>

namespace kelvra {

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
    return {};
}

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

RepositoryError RepositoryError::boundedFetchExceeded(std::string entity, std::int64_t limit) {
    RepositoryError e(Kind::boundedFetchExceeded);
    e.entity_ = std::move(entity);
    e.limit_ = limit;
    e.describe();
    return e;
}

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
        case Kind::expansionDenied:
            break;
    }
}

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
    }
    return "records";
}

constexpr const char* kDetailsWhere = " Details are in Help \u203A Diagnostics.";

}  // namespace

DeletionRefusedError::DeletionRefusedError(Record record, bool underTheConcept)
    : record_(record), stage_(Stage::reading), underTheConcept_(underTheConcept) {
    const std::string what = recordText(record);
    message_ = "This concept was not deleted: " +
               (underTheConcept ? "the " + what + " of a concept under it" : "its " + what) +
               " could not be read." + kDetailsWhere;
}

DeletionRefusedError::DeletionRefusedError(Record record, Stage stage) : record_(record), stage_(stage) {
    // The removals cover the concept and every concept under it at once: which one held the
    // failing record is not known, and all of them were kept.
    const std::string what =
        record == Record::concepts ? std::string("it") : std::string("its ") + recordText(record);
    message_ = "This concept was not deleted: " + what + " could not be removed, so everything was kept." +
               kDetailsWhere;
}

DeletionRefusedError DeletionRefusedError::removalFailed(Record record) {
    return DeletionRefusedError(record, Stage::removing);
}

}  // namespace kelvra
