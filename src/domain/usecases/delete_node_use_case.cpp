#include "domain/usecases/delete_node_use_case.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "domain/entities/errors.h"
#include "domain/repositories/diagnostic_log.h"
#include "shared/task.h"

namespace kelvra {

std::vector<NodeInfo> fetchWholeSubtree(NodeRepository& nodes, const Uuid& rootId, std::stop_token stop) {
    std::vector<NodeInfo> all;
    for (std::int64_t offset = 0;; offset += kSubtreePageSize) {
        throwIfCancelled(stop);
        std::vector<NodeInfo> page = nodes.fetchNodes(rootId, offset, kSubtreePageSize);
        const bool last = static_cast<std::int64_t>(page.size()) < kSubtreePageSize;
        all.insert(all.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
        if (last) break;
    }
    return all;
}

const char* removalStepName(RemovalStep step) {
    switch (step) {
        case RemovalStep::chatTurns:
            return "chat turns";
        case RemovalStep::notes:
            return "notes";
        case RemovalStep::versions:
            return "versions";
        case RemovalStep::quizzes:
            return "quizzes";
        case RemovalStep::concepts:
            return "concepts";
        case RemovalStep::boardRecord:
            return "board record";
    }
    return "removal";
}

DeletionRefusedError::Record removalRecord(RemovalStep step) {
    using Record = DeletionRefusedError::Record;
    switch (step) {
        case RemovalStep::chatTurns:
            return Record::chat;
        case RemovalStep::notes:
            return Record::note;
        case RemovalStep::versions:
            return Record::versions;
        case RemovalStep::quizzes:
            return Record::quizzes;
        case RemovalStep::concepts:
            return Record::concepts;
        case RemovalStep::boardRecord:
            return Record::boardRecord;
    }
    return Record::concepts;
}

void removeConceptRecords(ChatRepository& chats, NoteRepository& notes, NodeVersionRepository& versions,
                          QuizRepository& quizzes, const std::vector<Uuid>& ids, RemovalStep& step) {
    if (ids.empty()) return;
    step = RemovalStep::chatTurns;
    chats.deleteMessages(ids);
    step = RemovalStep::notes;
    notes.deleteNotes(ids);
    step = RemovalStep::versions;
    versions.deleteVersions(ids);
    step = RemovalStep::quizzes;
    quizzes.deleteQuizzes(ids);
}

void runRemovals(UnitOfWork* unit, DiagnosticLog* logger, const std::string& message,
                 const std::string& subject, RemovalStep& step, const std::function<void()>& removals) {
    try {
        if (unit) {
            unit->perform(removals);
        } else {
            removals();
        }
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& e) {
        if (logger)
            logger->log(LogLevel::error, LogCategory::persistence, message,
                        subject + ", removing its " + removalStepName(step) + ": " + e.what());
        throw;
    }
}

std::optional<std::vector<std::string>> storedMediaAddresses(NodeRepository& nodes, DiagnosticLog* logger,
                                                             const std::string& subject,
                                                             const std::vector<NodeInfo>& removed,
                                                             const std::vector<Uuid>* except) {
    const bool namesAFile = std::any_of(removed.begin(), removed.end(), [](const NodeInfo& n) {
        return n.videoTutorialURL || n.audioNarrationURL;
    });
    if (!namesAFile) return std::vector<std::string>{};
    std::string why;
    try {
        return except ? nodes.fetchMediaAddressesExcept(*except) : nodes.fetchMediaAddresses();
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "unknown error";
    }
    if (logger)
        logger->log(LogLevel::warning, LogCategory::persistence,
                    "Media files kept: the media addresses of the stored concepts could not be read",
                    subject + ": " + why);
    return std::nullopt;
}

namespace {

// What an undo was writing back when it failed.
const char* writeName(DeletionRefusedError::Record record) {
    switch (record) {
        case DeletionRefusedError::Record::chat:
            return "chat turns";
        case DeletionRefusedError::Record::note:
            return "notes";
        case DeletionRefusedError::Record::versions:
            return "versions";
        default:
            return "concepts";
    }
}

std::vector<Uuid> idsOf(const std::vector<NodeInfo>& nodes) {
    std::vector<Uuid> ids;
    ids.reserve(nodes.size());
    for (const auto& n : nodes) ids.push_back(n.id);
    return ids;
}

}  // namespace

DeleteNodeUseCase::DeleteNodeUseCase(
    std::shared_ptr<NodeRepository> nodeRepository, std::shared_ptr<ChatRepository> chatRepository,
    std::shared_ptr<NoteRepository> noteRepository, std::shared_ptr<NodeVersionRepository> versionRepository,
    std::shared_ptr<QuizRepository> quizRepository, std::shared_ptr<MediaCleanupService> mediaCleanup,
    std::shared_ptr<UnitOfWork> unitOfWork, std::shared_ptr<DiagnosticLog> logger)
    : nodeRepository_(std::move(nodeRepository)),
      chatRepository_(std::move(chatRepository)),
      noteRepository_(std::move(noteRepository)),
      versionRepository_(std::move(versionRepository)),
      quizRepository_(std::move(quizRepository)),
      mediaCleanup_(std::move(mediaCleanup)),
      unitOfWork_(std::move(unitOfWork)),
      logger_(std::move(logger)) {}

DeleteNodeUseCase::Outcome DeleteNodeUseCase::execute(const Uuid& nodeId, std::stop_token stop) const {
    const std::optional<NodeInfo> node = nodeRepository_->fetch(nodeId);
    if (!node) throw NodeLifecycleError::nodeNotFound(nodeId);
    if (!node->parentId) throw NodeLifecycleError::cannotDeleteRoot(nodeId);

    // The snapshot covers the first 2,000 nodes; the records and media of any further nodes of
    // an oversized subtree go as well, since the subtree delete removes those nodes too.
    std::vector<NodeInfo> nodes = fetchWholeSubtree(*nodeRepository_, nodeId, stop);
    std::vector<NodeInfo> beyond;
    if (static_cast<std::int64_t>(nodes.size()) > kSubtreePageSize) {
        beyond.assign(std::make_move_iterator(nodes.begin() + kSubtreePageSize),
                      std::make_move_iterator(nodes.end()));
        nodes.resize(static_cast<std::size_t>(kSubtreePageSize));
    }

    Outcome outcome;
    outcome.parentId = node->parentId;
    DeletedSubtree& snapshot = outcome.snapshot;
    // What an undo puts back must be read first: a read that fails refuses the deletion, nothing
    // deleted. Quizzes are not read: an undo never brings them back.
    const auto gather = [&](const NodeInfo& n, DeletionRefusedError::Record record, const auto& read) {
        try {
            read();
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& e) {
            if (logger_)
                logger_->log(LogLevel::error, LogCategory::persistence,
                             "Concept not deleted: what its undo needs could not be read",
                             "Concept " + nodeId.toString() + ": " + e.what());
            throw DeletionRefusedError(record, n.id != nodeId);
        }
    };
    for (const auto& n : nodes) {
        throwIfCancelled(stop);
        gather(n, DeletionRefusedError::Record::chat, [&] {
            auto turns = chatRepository_->fetchMessages(n.id);
            snapshot.chatMessages.insert(snapshot.chatMessages.end(), turns.begin(), turns.end());
        });
        gather(n, DeletionRefusedError::Record::note, [&] {
            auto note = noteRepository_->fetchNote(n.id);
            if (note && !note->empty()) snapshot.notes.push_back({n.id, *note});
        });
        gather(n, DeletionRefusedError::Record::versions, [&] {
            auto versions = versionRepository_->fetchVersions(n.id);
            snapshot.versions.insert(snapshot.versions.end(), versions.begin(), versions.end());
        });
    }
    throwIfCancelled(stop);

    // Nothing is deleted before this point. The media files are only moved aside: an undo can
    // still bring them back. Those a concept outside the deletion points at stay; when that
    // cannot be read, every file stays.
    std::vector<Uuid> ids = idsOf(nodes);
    for (const auto& n : beyond) ids.push_back(n.id);
    const std::string subject = "Concept " + nodeId.toString();
    if (const auto outside = storedMediaAddresses(*nodeRepository_, logger_.get(), subject, nodes, &ids))
        outcome.heldMedia = mediaCleanup_->holdMedia(nodes, *outside);
    RemovalStep step = RemovalStep::chatTurns;
    try {
        outcome.deletedNodeCount = removeAll(nodeId, ids, "Concept not deleted: a removal failed", step);
    } catch (...) {
        // The nodes are still stored: their files go back where the records point.
        mediaCleanup_->restoreMedia(outcome.heldMedia);
        // Every step was undone with the failing one: nothing of the concept is gone, which the
        // refusal says. Without a unit of work what went before stays gone: the failure as it is.
        if (!unitOfWork_) throw;
        throw DeletionRefusedError::removalFailed(removalRecord(step));
    }
    // The nodes past the snapshot cannot come back: their files go once the store has kept the
    // removal.
    if (!beyond.empty()) deleteMedia(beyond);
    snapshot.nodes = std::move(nodes);
    return outcome;
}

void DeleteNodeUseCase::restore(const Outcome& outcome) const {
    using Record = DeletionRefusedError::Record;
    const DeletedSubtree& s = outcome.snapshot;
    Record writing = Record::concepts;
    const auto writeBack = [&] {
        writing = Record::concepts;
        for (const NodeInfo& node : s.nodes) nodeRepository_->create(node);
        writing = Record::chat;
        chatRepository_->bulkCreate(s.chatMessages);
        writing = Record::note;
        std::vector<std::pair<Uuid, std::string>> notes;
        notes.reserve(s.notes.size());
        for (const auto& note : s.notes) notes.emplace_back(note.nodeId, note.content);
        noteRepository_->upsertAll(notes);
        writing = Record::versions;
        for (const NodeVersionInfo& version : s.versions) versionRepository_->create(version);
    };
    try {
        if (unitOfWork_) {
            unitOfWork_->perform(writeBack);
        } else {
            writeBack();
        }
    } catch (const std::exception& e) {
        if (logger_) {
            const std::string subject =
                s.nodes.empty() ? std::string("Concept") : "Concept " + s.nodes.front().id.toString();
            logger_->log(LogLevel::error, LogCategory::persistence,
                         "Concept not brought back: a write failed",
                         subject + ", writing its " + writeName(writing) + ": " + e.what());
        }
        // Nothing was put back: the deletion stands as it was, its files still held for another
        // try until the undo window ends. Without a unit of work some records may be back: the
        // deletion cannot be undone again, and its files go with it.
        if (unitOfWork_) throw RestoreFailedError(writing);
        releaseMedia(outcome);
        throw;
    } catch (...) {  // not a store failure: the undo is not offered again, so the files go
        releaseMedia(outcome);
        throw;
    }
    restoreMedia(outcome);
}

void DeleteNodeUseCase::restoreMedia(const Outcome& outcome) const {
    mediaCleanup_->restoreMedia(outcome.heldMedia);
}

void DeleteNodeUseCase::releaseMedia(const Outcome& outcome) const {
    if (outcome.heldMedia.empty()) return;
    const std::vector<NodeInfo>& removed = outcome.snapshot.nodes;
    const std::string subject =
        removed.empty() ? std::string("Concept") : "Concept " + removed.front().id.toString();
    // Unreadable: the files stay held, and the next start judges them by the store.
    if (const auto stored = storedMediaAddresses(*nodeRepository_, logger_.get(), subject, removed))
        mediaCleanup_->releaseMedia(outcome.heldMedia, *stored);
}

std::int64_t DeleteNodeUseCase::removeSubtree(const Uuid& nodeId) const {
    const std::vector<NodeInfo> nodes = fetchWholeSubtree(*nodeRepository_, nodeId);
    RemovalStep step = RemovalStep::chatTurns;
    const std::int64_t removed =
        removeAll(nodeId, idsOf(nodes), "Concepts not removed: a removal failed", step);
    // Only once the store has kept the removal: until then the nodes point at their files.
    deleteMedia(nodes);
    return removed;
}

std::vector<NodeInfo> DeleteNodeUseCase::removeSubtreeRecords(const Uuid& nodeId, RemovalStep& step) const {
    std::vector<NodeInfo> nodes = fetchWholeSubtree(*nodeRepository_, nodeId);
    removeConceptRecords(*chatRepository_, *noteRepository_, *versionRepository_, *quizRepository_,
                         idsOf(nodes), step);
    step = RemovalStep::concepts;
    nodeRepository_->deleteNode(nodeId);
    return nodes;
}

void DeleteNodeUseCase::deleteMedia(const std::vector<NodeInfo>& nodes) const {
    const std::string subject =
        nodes.empty() ? std::string("Concepts") : "Concept " + nodes.front().id.toString();
    if (const auto stored = storedMediaAddresses(*nodeRepository_, logger_.get(), subject, nodes))
        mediaCleanup_->deleteMedia(nodes, *stored);
}

std::int64_t DeleteNodeUseCase::removeAll(const Uuid& nodeId, const std::vector<Uuid>& ids,
                                          const std::string& message, RemovalStep& step) const {
    std::int64_t removed = 0;
    runRemovals(unitOfWork_.get(), logger_.get(), message, "Concept " + nodeId.toString(), step, [&] {
        removeConceptRecords(*chatRepository_, *noteRepository_, *versionRepository_, *quizRepository_, ids,
                             step);
        step = RemovalStep::concepts;
        removed = nodeRepository_->deleteNode(nodeId);
    });
    return removed;
}

}  // namespace kelvra
