// Edits of a board's shape: deleting a concept with a timed undo, adding a child by hand,
// merging, duplicating, detaching and the course switch. They act on any concept of the board.

#include <algorithm>

#include "domain/entities/knowledge_graph_info.h"
#include "domain/usecases/add_manual_child_use_case.h"
#include "domain/usecases/detach_node_use_case.h"
#include "domain/usecases/duplicate_node_use_case.h"
#include "domain/usecases/merge_nodes_use_case.h"
#include "presentation/viewmodels/node_detail/node_detail_backend.h"

namespace kelvra {

// ---- deletion ----------------------------------------------------------------------------------

std::optional<NodeDetailViewModel::DeleteUndo> NodeDetailViewModel::pendingDeleteUndo() const {
    if (!deleteUndo_) return std::nullopt;
    return deleteUndo_->record;
}

void NodeDetailViewModel::deleteNode(const Uuid& nodeId) {
    logUsage(Usage::nodeDeleted);
    if (!backend_->deleteNode) return;  // not wired: nothing to delete with
    edits_.start(
        this,
        [backend = backend_, nodeId](std::stop_token) {
            auto held = std::make_shared<HeldDeletion>();
            held->outcome = backend->deleteNode->execute(nodeId);
            return held;
        },
        [this, nodeId](TaskResult<std::shared_ptr<HeldDeletion>> result) {
            finishDelete(nodeId, result.ok() ? result.value() : nullptr, result.error());
        });
}

void NodeDetailViewModel::finishDelete(const Uuid& nodeId, std::shared_ptr<HeldDeletion> held,
                                       const std::exception_ptr& error) {
    if (!held) {
        setErrorMessage(userMessage(error));
        return;
    }
    const std::vector<NodeInfo>& removed = held->outcome.snapshot.nodes;
    const std::optional<Uuid> parentId = held->outcome.parentId;
    // The panel empties when what it shows is gone: the deleted concept itself, or a concept
    // under it.
    const bool showsRemoved =
        selected_->nodeId() && (*selected_->nodeId() == nodeId ||
                                std::any_of(removed.begin(), removed.end(),
                                            [&](const NodeInfo& n) { return n.id == *selected_->nodeId(); }));
    // A note still waiting for the pause belonged to a deleted concept: it would come back as a
    // note without a concept.
    if (noteWaiting_ && std::any_of(removed.begin(), removed.end(),
                                    [&](const NodeInfo& n) { return n.id == noteWaiting_->nodeId; }))
        noteWaiting_.reset();
    held->record = DeleteUndo{parentId, nodeId, time_->now() + kDeleteUndoWindow};
    scheduleDeleteUndo(std::move(held));
    if (showsRemoved) {
        clear();
        emit selectNodeRequested(parentId);
    }
    emit nodesChanged();
}

void NodeDetailViewModel::scheduleDeleteUndo(std::shared_ptr<HeldDeletion> held) {
    // A newer deletion replaces the record; the one it replaces can no longer be undone.
    dropDeleteUndo();
    auto record = std::make_unique<HeldDeletion>(std::move(*held));
    HeldDeletion* armed = record.get();
    // The timer belongs to its record: it goes with it, so it can never end a newer one.
    record->timer = timers_->makeTimer(
        std::chrono::duration_cast<std::chrono::milliseconds>(kDeleteUndoWindow), false, [this, armed] {
            if (deleteUndo_.get() == armed) dropDeleteUndo();
        });
    record->timer->start();
    deleteUndo_ = std::move(record);
    emit pendingDeleteUndoChanged();
}

void NodeDetailViewModel::dropDeleteUndo() {
    if (!deleteUndo_) return;
    std::unique_ptr<HeldDeletion> gone = std::move(deleteUndo_);
    if (backend_->deleteNode && !gone->outcome.heldMedia.empty()) {
        edits_.start(
            this,
            [useCase = backend_->deleteNode, outcome = gone->outcome](std::stop_token) {
                useCase->releaseMedia(outcome);
            },
            [](TaskResult<void>) {});
    }
    emit pendingDeleteUndoChanged();
    // The timer may be the caller: a timer may go inside its own call, which then touches
    // nothing of it.
}

void NodeDetailViewModel::undoDelete() {
    if (!deleteUndo_ || !(time_->now() < deleteUndo_->record.expiresAt) || !backend_->deleteNode) return;
    // Taken before anything is written: a second undo finds nothing.
    std::shared_ptr<HeldDeletion> held = std::move(deleteUndo_);
    held->timer.reset();
    emit pendingDeleteUndoChanged();

    edits_.start(
        this, [backend = backend_, held](std::stop_token) { backend->deleteNode->restore(held->outcome); },
        [this, restoredId = held->record.restoredId](TaskResult<void> result) {
            // A failure put nothing back (the message says so); the deletion stands.
            if (!result.ok()) {
                setErrorMessage(userMessage(result.error()));
                return;
            }
            emit selectNodeRequested(restoredId);
            emit nodesChanged();
        });
}

// ---- adding, merging, duplicating, detaching ---------------------------------------------------

void NodeDetailViewModel::addManualChild(const Uuid& parentId, const std::string& title,
                                         std::function<void(std::optional<std::string>)> onResult) {
    if (!backend_->addManualChild) return;
    edits_.start(
        this,
        [backend = backend_, parentId, title](std::stop_token) {
            backend->addManualChild->execute(parentId, title);
        },
        [this, parentId, onResult = std::move(onResult)](TaskResult<void> result) {
            std::optional<std::string> refusal;
            if (!result.ok()) {
                try {
                    std::rethrow_exception(result.error());
                } catch (const ManualAddError& e) {
                    refusal = e.userMessage();
                } catch (...) {  // every other failure has the model's own text
                    refusal = userMessage(std::current_exception());
                }
            } else {
                if (selected_->nodeId() == parentId) reloadSnapshot(parentId);
                emit nodesChanged();
            }
            if (onResult) onResult(refusal);
        });
}

void NodeDetailViewModel::addManualChild(const std::string& title) {
    if (!selected_->node()) return;
    addManualChild(selected_->node()->id, title,
                   [this](std::optional<std::string> refusal) { setManualChildError(std::move(refusal)); });
}

void NodeDetailViewModel::merge(const Uuid& sourceId, const Uuid& targetId) {
    if (!backend_->merge) return;
    edits_.start(
        this,
        [backend = backend_, sourceId, targetId](std::stop_token) {
            backend->merge->execute(sourceId, targetId);
        },
        [this, sourceId, targetId](TaskResult<void> result) {
            if (!result.ok()) return setErrorMessage(userMessage(result.error()));
            if (selected_->nodeId() == sourceId) emit selectNodeRequested(targetId);
            emit nodesChanged();
        });
}

void NodeDetailViewModel::duplicate(const Uuid& nodeId) {
    if (!backend_->duplicate) return;
    edits_.start(
        this, [backend = backend_, nodeId](std::stop_token) { backend->duplicate->execute(nodeId); },
        [this](TaskResult<void> result) {
            if (!result.ok()) return setErrorMessage(userMessage(result.error()));
            emit nodesChanged();
        });
}

void NodeDetailViewModel::detach(const Uuid& nodeId) {
    if (!backend_->detach) return;
    edits_.start(
        this, [backend = backend_, nodeId](std::stop_token) { return backend->detach->execute(nodeId).id; },
        [this, nodeId](TaskResult<Uuid> result) {
            if (!result.ok()) return setErrorMessage(userMessage(result.error()));
            emit openBoardRequested(result.value());
            emit selectNodeRequested(nodeId);
        });
}

void NodeDetailViewModel::toggleIncludeInCourse(const Uuid& nodeId) {
    edits_.start(
        this,
        [backend = backend_, nodeId](std::stop_token) {
            // Only the course switch is written: a change of another field made meanwhile stays.
            // A failed write still reloads the board (the switch is silent); a missing concept
            // does not.
            try {
                return backend->edit->toggleIncludeInCourse(nodeId);
            } catch (...) {  // silent by design: the board shows what is stored
                return true;
            }
        },
        [this](TaskResult<bool> result) {
            if (result.ok() && result.value()) emit nodesChanged();
        });
}

}  // namespace kelvra
