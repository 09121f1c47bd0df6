#include "presentation/viewmodels/node_detail/concept_edits_model.h"

#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <vector>

#include "domain/entities/errors.h"
#include "domain/entities/knowledge_graph_info.h"
#include "domain/entities/store_refusal.h"
#include "domain/generation/title_normalizer.h"
#include "domain/repositories/usage_event_log.h"
#include "domain/usecases/add_manual_child_use_case.h"
#include "domain/usecases/delete_node_use_case.h"
#include "domain/usecases/detach_node_use_case.h"
#include "domain/usecases/duplicate_node_use_case.h"
#include "domain/usecases/edit_node_use_case.h"
#include "domain/usecases/merge_nodes_use_case.h"
#include "presentation/tasks/timer_source.h"
#include "presentation/viewmodels/node_detail/concept_failure.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"
#include "shared/text.h"

namespace kelvra {

using EditOutcome = EditNodeUseCase::Outcome;

namespace {

// "The new title was not saved: database or disk is full."
std::string refusalText(const char* lead, const std::exception_ptr& error) {
    return std::string(lead) + ": " + storeRefusalWords(error);
}

}  // namespace

// Lives on the GUI thread; the work on the pool holds only its outcome and its abandoned mark.
struct ConceptEditsModel::HeldDeletion {
    std::shared_ptr<const DeleteNodeUseCase::Outcome> outcome;
    DeleteUndo record;
    std::unique_ptr<ShellTimer> timer;  // ends this record's window; goes with the record
    bool windowEnded = false;           // its timer has fired
    // The model went while an undo of it ran: that undo, when it puts nothing back, lets the
    // held files go itself.
    std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);
};

ConceptEditsModel::ConceptEditsModel(SelectedConcept& selection, ConceptEditsDependencies dependencies,
                                     QObject* parent)
    : QObject(parent),
      selection_(selection),
      backend_(std::make_shared<const ConceptEditsDependencies>(std::move(dependencies))),
      time_(backend_->time ? backend_->time : &SystemTimeSource::shared()),
      pool_(backend_->pool ? backend_->pool : QThreadPool::globalInstance()),
      timers_(backend_->timers),
      usage_(pool_),
      edits_(pool_) {
    if (!timers_) {
        ownTimers_ = std::make_unique<QtTimerSource>();
        timers_ = ownTimers_.get();
    }
    // A refusal of a child added under the concept goes with the concept, and with every load.
    connect(&selection_, &SelectedConcept::loadRequested, this,
            [this] { setManualChildError(std::nullopt); });
    connect(&selection_, &SelectedConcept::nodeIdChanged, this,
            [this] { setManualChildError(std::nullopt); });
}

ConceptEditsModel::~ConceptEditsModel() {
    // A deletion that can no longer be undone lets its media files go; nothing comes back.
    if (deleteUndo_ && backend_->deleteNode)
        pool_->start([useCase = backend_->deleteNode, outcome = deleteUndo_->outcome] {
            try {
                useCase->releaseMedia(*outcome);
            } catch (...) {  // no one is left to tell
            }
        });
    // An undo still under way ends on the pool; when it puts nothing back, it lets the files go.
    for (const auto& held : undoing_) *held->abandoned = true;
}

void ConceptEditsModel::logDeletion() {
    if (!backend_->analytics) return;
    // A newer event supersedes only the (empty) delivery: every logging runs to its end.
    usage_.start(
        this,
        [analytics = backend_->analytics](std::stop_token) { analytics->log(AnalyticsEvent::nodeDeleted); },
        [](TaskResult<void>) {});
}

void ConceptEditsModel::fail(const std::exception_ptr& error) {
    selection_.setErrorMessage(conceptFailureText(error));
}

void ConceptEditsModel::fail(const std::exception_ptr& error, const Uuid& nodeId, const char* what,
                             const char* refusedLead) {
    logRefusedEdit(backend_->log.get(), nodeId, what, error);
    if (refusedLead && isStoreRefusal(error))
        return selection_.setErrorMessage(refusalText(refusedLead, error));
    fail(error);
}

void ConceptEditsModel::setManualChildError(std::optional<std::string> text) {
    if (manualChildError_ == text) return;
    manualChildError_ = std::move(text);
    emit manualChildErrorChanged();
}

// ---- deletion ----------------------------------------------------------------------------------

std::optional<ConceptEditsModel::DeleteUndo> ConceptEditsModel::pendingDeleteUndo() const {
    if (!deleteUndo_) return std::nullopt;
    return deleteUndo_->record;
}

void ConceptEditsModel::deleteNode(const Uuid& nodeId) {
    logDeletion();
    emit deletionAsked(nodeId);
    if (!backend_->deleteNode) {  // not wired: nothing to delete with
        emit deletionEnded(nodeId);
        return;
    }
    edits_.start(
        this,
        [backend = backend_, nodeId](std::stop_token) {
            // Only the outcome is made here: the record and its timer belong to the GUI thread.
            return std::make_shared<const DeleteNodeUseCase::Outcome>(backend->deleteNode->execute(nodeId));
        },
        [this, nodeId](TaskResult<std::shared_ptr<const DeleteNodeUseCase::Outcome>> result) {
            std::shared_ptr<HeldDeletion> held;
            if (result.ok()) {
                held = std::make_shared<HeldDeletion>();
                held->outcome = result.value();
            }
            finishDelete(nodeId, std::move(held), result.error());
            emit deletionEnded(nodeId);
        });
}

void ConceptEditsModel::finishDelete(const Uuid& nodeId, std::shared_ptr<HeldDeletion> held,
                                     const std::exception_ptr& error) {
    if (!held) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const DeletionRefusedError& refusal) {
            // Nothing of the concept's own failed: the window that asked says what was kept.
            emit deletionRefused(nodeId, QString::fromStdString(refusal.userMessage()));
            return;
        } catch (...) {  // told in the concept's banner below
        }
        fail(error);
        return;
    }
    const std::vector<NodeInfo>& removed = held->outcome->snapshot.nodes;
    const std::optional<Uuid> parentId = held->outcome->parentId;
    // The panel empties when what it shows is gone: the deleted concept itself, or a concept
    // under it.
    const bool showsRemoved =
        selection_.nodeId() && (*selection_.nodeId() == nodeId ||
                                std::any_of(removed.begin(), removed.end(),
                                            [&](const NodeInfo& n) { return n.id == *selection_.nodeId(); }));
    std::vector<Uuid> removedIds;
    removedIds.reserve(removed.size());
    for (const NodeInfo& n : removed) removedIds.push_back(n.id);
    selection_.announceRemoved(removedIds);
    held->record = DeleteUndo{parentId, nodeId, time_->now() + kDeleteUndoWindow};
    scheduleDeleteUndo(std::move(held));
    if (showsRemoved) {
        // What is shown is gone: the selection empties (its models drop what they show).
        selection_.load(std::nullopt);
        emit selectNodeRequested(parentId);
    }
    emit nodesChanged();
}

void ConceptEditsModel::scheduleDeleteUndo(std::shared_ptr<HeldDeletion> held) {
    // A newer deletion replaces the record; the one it replaces can no longer be undone.
    dropDeleteUndo();
    HeldDeletion* armed = held.get();
    // The timer belongs to its record: it goes with it, so it can never end a newer one. An undo
    // under way does not stop it; that undo, if it puts nothing back, sees the window ended.
    held->timer = timers_->makeTimer(std::chrono::duration_cast<std::chrono::milliseconds>(kDeleteUndoWindow),
                                     false, [this, armed] {
                                         armed->windowEnded = true;
                                         if (deleteUndo_.get() == armed) dropDeleteUndo();
                                     });
    held->timer->start();
    deleteUndo_ = std::move(held);
    emit pendingDeleteUndoChanged();
}

void ConceptEditsModel::dropDeleteUndo() {
    if (!deleteUndo_) return;
    std::shared_ptr<HeldDeletion> gone = std::move(deleteUndo_);
    releaseHeldMedia(*gone);
    emit pendingDeleteUndoChanged();
    // The timer may be the caller: a timer may go inside its own call, which then touches
    // nothing of it.
}

void ConceptEditsModel::releaseHeldMedia(const HeldDeletion& held) {
    if (!backend_->deleteNode || held.outcome->heldMedia.empty()) return;
    edits_.start(
        this,
        [useCase = backend_->deleteNode, outcome = held.outcome](std::stop_token) {
            useCase->releaseMedia(*outcome);
        },
        [](TaskResult<void>) {});
}

void ConceptEditsModel::undoDelete() {
    if (!deleteUndo_ || !(time_->now() < deleteUndo_->record.expiresAt) || !backend_->deleteNode) return;
    // Taken off offer before anything is written: a second undo finds nothing. Its timer runs on.
    std::shared_ptr<HeldDeletion> held = std::move(deleteUndo_);
    undoing_.push_back(held);
    emit pendingDeleteUndoChanged();

    edits_.start(
        this,
        [useCase = backend_->deleteNode, outcome = held->outcome,
         abandoned = held->abandoned](std::stop_token) {
            try {
                useCase->restore(*outcome);
            } catch (const RestoreFailedError&) {
                // Nothing was put back and the files are still held; with the model gone no one
                // offers the undo again, so they go.
                if (*abandoned) useCase->releaseMedia(*outcome);
                throw;
            }
        },
        [this, undone = held.get()](TaskResult<void> result) {
            const auto found = std::find_if(undoing_.begin(), undoing_.end(),
                                            [&](const auto& h) { return h.get() == undone; });
            if (found == undoing_.end()) return;
            std::shared_ptr<HeldDeletion> held = *found;
            undoing_.erase(found);
            finishUndoDelete(std::move(held), result.ok() ? nullptr : result.error());
        });
}

void ConceptEditsModel::finishUndoDelete(std::shared_ptr<HeldDeletion> held,
                                         const std::exception_ptr& error) {
    const Uuid restoredId = held->record.restoredId;
    if (!error) {
        held->timer.reset();  // the deletion is undone: its window is over
        emit selectNodeRequested(restoredId);
        emit nodesChanged();
        return;
    }
    std::string message;
    std::optional<std::string> noUndoLeft;
    try {
        std::rethrow_exception(error);
    } catch (const RestoreFailedError& failure) {
        // Nothing was put back and the files are still held: the same undo can be tried again
        // while enough of its window is left to press Undo after reading why it failed (its timer
        // has not ended it, and its time is not running out before the timer comes round) and no
        // newer deletion took its place. Otherwise it can no longer be undone, and the message
        // says so rather than offer an Undo that is gone, or gone before it can be pressed.
        message = failure.userMessage();
        noUndoLeft = failure.noUndoLeftMessage();
    } catch (...) {  // the use case let the files go: the deletion can no longer be undone
        message = conceptFailureText(error);
    }
    if (!noUndoLeft) {
        emit nodesChanged();  // the board shows what is stored
    } else if (!held->windowEnded && !deleteUndo_ &&
               time_->now() + kUndoRetryMargin <= held->record.expiresAt) {
        deleteUndo_ = std::move(held);
        emit pendingDeleteUndoChanged();
    } else {
        message = *noUndoLeft;
        releaseHeldMedia(*held);
    }
    if (!message.empty()) emit deletionUndoFailed(restoredId, QString::fromStdString(message));
}

// ---- adding, merging, duplicating, detaching ---------------------------------------------------

void ConceptEditsModel::addManualChild(const Uuid& parentId, const std::string& title,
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
                logRefusedEdit(backend_->log.get(), parentId, "adding a sub-concept under it",
                               result.error());
                try {
                    std::rethrow_exception(result.error());
                } catch (const ManualAddError& e) {
                    refusal = e.userMessage();
                } catch (const RepositoryError&) {  // the store's refusal, in its own words
                    refusal = refusalText("The concept was not added", result.error());
                } catch (...) {  // every other failure has the model's own text
                    refusal = conceptFailureText(std::current_exception());
                }
            } else {
                if (selection_.nodeId() == parentId) selection_.reread(parentId);
                emit nodesChanged();
            }
            if (onResult) onResult(refusal);
        });
}

void ConceptEditsModel::addManualChild(const std::string& title,
                                       std::function<void(std::optional<std::string>)> onResult) {
    if (!selection_.node()) return;
    addManualChild(selection_.node()->id, title,
                   [this, onResult = std::move(onResult)](std::optional<std::string> refusal) {
                       setManualChildError(refusal);
                       if (onResult) onResult(std::move(refusal));
                   });
}

void ConceptEditsModel::merge(const Uuid& sourceId, const Uuid& targetId, std::function<void()> started) {
    if (backend_->merge) {
        edits_.start(
            this,
            [backend = backend_, sourceId, targetId](std::stop_token) {
                backend->merge->execute(sourceId, targetId);
            },
            [this, sourceId, targetId](TaskResult<void> result) {
                if (!result.ok()) return fail(result.error(), sourceId, "merging it into another concept");
                if (selection_.nodeId() == sourceId) emit selectNodeRequested(targetId);
                emit nodesChanged();
            });
    }
    if (started) started();
}

void ConceptEditsModel::duplicate(const Uuid& nodeId) {
    if (!backend_->duplicate) return;
    edits_.start(
        this, [backend = backend_, nodeId](std::stop_token) { backend->duplicate->execute(nodeId); },
        [this, nodeId](TaskResult<void> result) {
            if (!result.ok()) return fail(result.error(), nodeId, "duplicating it");
            emit nodesChanged();
        });
}

void ConceptEditsModel::detach(const Uuid& nodeId) {
    if (!backend_->detach) return;
    edits_.start(
        this, [backend = backend_, nodeId](std::stop_token) { return backend->detach->execute(nodeId).id; },
        [this, nodeId](TaskResult<Uuid> result) {
            if (!result.ok()) return fail(result.error(), nodeId, "making it the root of a board of its own");
            emit openBoardRequested(result.value());
            emit selectNodeRequested(nodeId);
        });
}

void ConceptEditsModel::toggleIncludeInCourse(const Uuid& nodeId) {
    if (!backend_->edit) return;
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

// ---- rename ------------------------------------------------------------------------------------

void ConceptEditsModel::rename(const Uuid& nodeId, const std::string& title) {
    const std::string newTitle = text::trimmed(title);
    if (newTitle.empty() || !backend_->edit) return;
    edits_.start(
        this,
        [backend = backend_, nodeId, newTitle](std::stop_token) {
            return backend->edit->rename(nodeId, newTitle);
        },
        [this, nodeId, newTitle](TaskResult<EditOutcome> result) {
            // A failed write is not shown as a rename: no undo, no marks, the title field keeps
            // what the user typed. A refusal of the store's says its words.
            if (!result.ok())
                return fail(result.error(), nodeId, "saving its new title", "The new title was not saved");
            const EditOutcome& out = result.value();
            if (!out.before || !out.after) return;  // missing, or unchanged
            scheduleRenameUndo(nodeId, out.before->title);
            if (selection_.nodeId() == nodeId) {
                const double similarity = TitleNormalizer::similarity(text::lowercased(out.before->title),
                                                                      text::lowercased(newTitle));
                if (similarity < kStalenessThreshold) {
                    selection_.setStale(selection_.contentStale() || out.before->content.has_value(),
                                        selection_.childrenStale() || !selection_.children().empty());
                }
                selection_.setNode(out.after);
                selection_.reread(nodeId);
            }
            // A new title leaves the board's shape as it is: the canvas changes that one card.
            emit nodeUpdated(*out.after);
        });
}

void ConceptEditsModel::scheduleRenameUndo(const Uuid& nodeId, std::string oldTitle) {
    renameUndo_ = RenameUndo{nodeId, std::move(oldTitle), time_->now() + kRenameUndoWindow};
    const std::uint64_t serial = ++renameUndoSerial_;
    // The timer ends only the record it was armed for.
    renameUndoTimer_ = timers_->makeTimer(
        std::chrono::duration_cast<std::chrono::milliseconds>(kRenameUndoWindow), false, [this, serial] {
            if (serial == renameUndoSerial_) dropRenameUndo();
        });
    renameUndoTimer_->start();
    emit pendingRenameUndoChanged();
}

void ConceptEditsModel::dropRenameUndo() {
    if (!renameUndo_) return;
    renameUndo_.reset();
    ++renameUndoSerial_;
    emit pendingRenameUndoChanged();
    // The timer may be the caller; it stays until the next rename replaces it.
    if (renameUndoTimer_) renameUndoTimer_->stop();
}

void ConceptEditsModel::undoRename() {
    if (!renameUndo_ || !(time_->now() < renameUndo_->expiresAt) || !backend_->edit) return;
    // Taken before anything is written: a second undo finds nothing.
    const RenameUndo undo = *renameUndo_;
    dropRenameUndo();

    edits_.start(
        this,
        [backend = backend_, undo](std::stop_token) {
            return backend->edit->restoreTitle(undo.nodeId, undo.oldTitle);
        },
        [this, undo](TaskResult<std::optional<NodeInfo>> result) {
            if (!result.ok()) {
                fail(result.error(), undo.nodeId, "putting its old title back");
            } else if (result.value() && selection_.nodeId() == undo.nodeId) {
                selection_.setNode(result.value());
            }
            selection_.setStale(false, false);
            if (selection_.nodeId() == undo.nodeId) selection_.reread(undo.nodeId);
            if (result.ok() && result.value()) {
                emit nodeUpdated(*result.value());
            } else {
                emit nodesChanged();  // the board shows what is stored
            }
        });
}

// ---- content -----------------------------------------------------------------------------------

void ConceptEditsModel::updateContent(const std::string& text) {
    if (!selection_.nodeId() || !backend_->edit) return;
    const std::string newContent = text::trimmed(text);
    // An explanation is never emptied this way.
    if (newContent.empty() || selection_.content() == newContent) return;
    edits_.start(
        this,
        [backend = backend_, nodeId = *selection_.nodeId(), newContent](std::stop_token) {
            return backend->edit->updateContent(nodeId, newContent);
        },
        [this, nodeId = *selection_.nodeId(), newContent](TaskResult<EditOutcome> result) {
            // A failed write leaves the explanation as stored and says so.
            if (!result.ok()) return fail(result.error(), nodeId, "saving its new explanation");
            if (!result.value().after) return;
            if (selection_.nodeId() == nodeId) selection_.setContent(newContent);
            emit nodesChanged();
        });
}

// ---- flag --------------------------------------------------------------------------------------

void ConceptEditsModel::toggleFlag(const Uuid& nodeId) {
    if (!backend_->edit) return;
    edits_.start(
        this, [backend = backend_, nodeId](std::stop_token) { return backend->edit->toggleFlag(nodeId); },
        [this, nodeId](TaskResult<std::optional<NodeInfo>> result) {
            if (!result.ok()) return fail(result.error(), nodeId, "saving its flag");
            if (!result.value()) return;  // the concept is gone
            if (selection_.nodeId() == nodeId) selection_.setNode(result.value());
            emit nodesChanged();
            if (selection_.nodeId() == nodeId) selection_.reread(nodeId);
        });
}

}  // namespace kelvra
