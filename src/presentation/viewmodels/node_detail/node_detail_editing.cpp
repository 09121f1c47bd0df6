// Edits the user makes by hand on one concept: renaming with a timed undo and the stale marks,
// replacing the explanation, and the flag. The edit use case writes them; the model shows the
// outcome.

#include "domain/generation/title_normalizer.h"
#include "domain/usecases/edit_node_use_case.h"
#include "presentation/viewmodels/node_detail/node_detail_backend.h"
#include "shared/text.h"

namespace kelvra {

using EditOutcome = EditNodeUseCase::Outcome;

// ---- rename ------------------------------------------------------------------------------------

void NodeDetailViewModel::rename(const Uuid& nodeId, const std::string& title) {
    const std::string newTitle = text::trimmed(title);
    if (newTitle.empty()) return;
    edits_.start(
        this,
        [backend = backend_, nodeId, newTitle](std::stop_token) {
            return backend->edit->rename(nodeId, newTitle);
        },
        [this, nodeId, newTitle](TaskResult<EditOutcome> result) {
            // A failed write is not shown as a rename: no undo, no marks, the title field keeps
            // what the user typed.
            if (!result.ok()) return setErrorMessage(userMessage(result.error()));
            const EditOutcome& out = result.value();
            if (!out.before || !out.after) return;  // missing, or unchanged
            scheduleRenameUndo(nodeId, out.before->title);
            if (selected_->nodeId() == nodeId) {
                const double similarity = TitleNormalizer::similarity(text::lowercased(out.before->title),
                                                                      text::lowercased(newTitle));
                if (similarity < kStalenessThreshold) {
                    if (out.before->content) setContentStale(true);
                    if (!selected_->children().empty()) setChildrenStale(true);
                }
                setNode(out.after);
                reloadSnapshot(nodeId);
            }
            // A new title leaves the board's shape as it is: the canvas changes that one card.
            emit nodeUpdated(*out.after);
        });
}

void NodeDetailViewModel::scheduleRenameUndo(const Uuid& nodeId, std::string oldTitle) {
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

void NodeDetailViewModel::dropRenameUndo() {
    if (!renameUndo_) return;
    renameUndo_.reset();
    ++renameUndoSerial_;
    emit pendingRenameUndoChanged();
    // The timer may be the caller; it stays until the next rename replaces it.
    if (renameUndoTimer_) renameUndoTimer_->stop();
}

void NodeDetailViewModel::undoRename() {
    if (!renameUndo_ || !(time_->now() < renameUndo_->expiresAt)) return;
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
                setErrorMessage(userMessage(result.error()));
            } else if (result.value() && selected_->nodeId() == undo.nodeId) {
                setNode(result.value());
            }
            setContentStale(false);
            setChildrenStale(false);
            if (selected_->nodeId() == undo.nodeId) reloadSnapshot(undo.nodeId);
            if (result.ok() && result.value()) {
                emit nodeUpdated(*result.value());
            } else {
                emit nodesChanged();  // the board shows what is stored
            }
        });
}

// ---- content -----------------------------------------------------------------------------------

void NodeDetailViewModel::updateContent(const std::string& text) {
    if (!selected_->nodeId()) return;
    const std::string newContent = text::trimmed(text);
    // An explanation is never emptied this way.
    if (newContent.empty() || selected_->content() == newContent) return;
    edits_.start(
        this,
        [backend = backend_, nodeId = *selected_->nodeId(), newContent](std::stop_token) {
            return backend->edit->updateContent(nodeId, newContent);
        },
        [this, nodeId = *selected_->nodeId(), newContent](TaskResult<EditOutcome> result) {
            // A failed write leaves the explanation as stored and says so.
            if (!result.ok()) return setErrorMessage(userMessage(result.error()));
            if (!result.value().after) return;
            if (selected_->nodeId() == nodeId) setContent(newContent);
            emit nodesChanged();
        });
}

// ---- flag --------------------------------------------------------------------------------------

void NodeDetailViewModel::toggleFlag(const Uuid& nodeId) {
    edits_.start(
        this, [backend = backend_, nodeId](std::stop_token) { return backend->edit->toggleFlag(nodeId); },
        [this, nodeId](TaskResult<std::optional<NodeInfo>> result) {
            if (!result.ok()) return setErrorMessage(userMessage(result.error()));
            if (!result.value()) return;  // the concept is gone
            if (selected_->nodeId() == nodeId) setNode(result.value());
            emit nodesChanged();
            if (selected_->nodeId() == nodeId) reloadSnapshot(nodeId);
        });
}

}  // namespace kelvra
