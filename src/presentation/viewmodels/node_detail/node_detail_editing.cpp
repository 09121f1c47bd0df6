// Edits the user makes by hand on one concept: renaming with a timed undo and the stale marks,
// replacing the explanation, and the flag. Each writes only the fields it changes, so a change
// of another field stored meanwhile (a generation, a media status) stays.

#include "domain/generation/title_normalizer.h"
#include "domain/usecases/node_versioning_use_case.h"
#include "presentation/viewmodels/node_detail/node_detail_backend.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// What an edit found and wrote.
struct EditOutcome {
    std::optional<NodeInfo> before;  // none: the concept is not stored (or could not be read)
    std::optional<NodeInfo> after;   // the stored record after the write
};

// The concept as stored, or none when it is missing or cannot be read (the edit then ends
// without a change and without a message).
std::optional<NodeInfo> readNode(NodeRepository& nodes, const Uuid& nodeId) {
    try {
        return nodes.fetch(nodeId);
    } catch (...) {  // an unreadable concept is treated as a missing one
        return std::nullopt;
    }
}

// Keeps the concept's title and explanation as a version before a user's edit. A failure is
// passed over: the edit goes on without it.
void keepVersion(const NodeVersioningUseCase* versioning, const NodeInfo& node) {
    if (!versioning) return;
    try {
        versioning->recordVersion(node, ChangeReason::userEdit);
    } catch (...) {  // the version is a convenience; the user's edit matters more
    }
}

// Writes `change` to the stored concept alone; the record after the change, or none when the
// concept is gone. A failed write throws.
std::optional<NodeInfo> writeFields(NodeRepository& nodes, const Uuid& nodeId,
                                    const std::function<void(NodeInfo&)>& change) {
    std::optional<NodeInfo> after;
    const bool found = nodes.modify(nodeId, [&](NodeInfo& n) {
        change(n);
        after = n;
    });
    return found ? after : std::nullopt;
}

}  // namespace

// ---- rename ------------------------------------------------------------------------------------

void NodeDetailViewModel::rename(const Uuid& nodeId, const std::string& title) {
    const std::string newTitle = text::trimmed(title);
    if (newTitle.empty()) return;
    edits_.start(
        this,
        [backend = backend_, nodeId, newTitle](std::stop_token) {
            EditOutcome out;
            out.before = readNode(backend->nodes(), nodeId);
            if (!out.before || out.before->title == newTitle) return out;
            keepVersion(backend->versioning.get(), *out.before);
            out.after = writeFields(backend->nodes(), nodeId, [&](NodeInfo& n) {
                n.title = newTitle;
                n.updatedAt = backend->time->now();
            });
            return out;
        },
        [this, nodeId, newTitle](TaskResult<EditOutcome> result) {
            // A failed write is not shown as a rename: no undo, no marks, the title field keeps
            // what the user typed.
            if (!result.ok()) return setErrorMessage(userMessage(result.error()));
            const EditOutcome& out = result.value();
            if (!out.before || !out.after) return;  // missing, or unchanged
            scheduleRenameUndo(nodeId, out.before->title);
            if (nodeId_ == nodeId) {
                const double similarity = TitleNormalizer::similarity(text::lowercased(out.before->title),
                                                                      text::lowercased(newTitle));
                if (similarity < kStalenessThreshold) {
                    if (out.before->content) setContentStale(true);
                    if (!children_.empty()) setChildrenStale(true);
                }
                setNode(out.after);
                reloadSnapshot(nodeId);
            }
            emit nodesChanged();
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
            return writeFields(backend->nodes(), undo.nodeId, [&](NodeInfo& n) {
                n.title = undo.oldTitle;
                n.updatedAt = backend->time->now();
            });
        },
        [this, undo](TaskResult<std::optional<NodeInfo>> result) {
            if (!result.ok()) {
                setErrorMessage(userMessage(result.error()));
            } else if (result.value() && nodeId_ == undo.nodeId) {
                setNode(result.value());
            }
            setContentStale(false);
            setChildrenStale(false);
            if (nodeId_ == undo.nodeId) reloadSnapshot(undo.nodeId);
            emit nodesChanged();
        });
}

// ---- content -----------------------------------------------------------------------------------

void NodeDetailViewModel::updateContent(const std::string& text) {
    if (!nodeId_) return;
    const std::string newContent = text::trimmed(text);
    // An explanation is never emptied this way.
    if (newContent.empty() || content_ == newContent) return;
    edits_.start(
        this,
        [backend = backend_, nodeId = *nodeId_, newContent](std::stop_token) {
            EditOutcome out;
            out.before = readNode(backend->nodes(), nodeId);
            if (!out.before) return out;
            keepVersion(backend->versioning.get(), *out.before);
            out.after = writeFields(backend->nodes(), nodeId, [&](NodeInfo& n) {
                n.content = newContent;
                n.updatedAt = backend->time->now();
            });
            return out;
        },
        [this, nodeId = *nodeId_, newContent](TaskResult<EditOutcome> result) {
            // A failed write leaves the explanation as stored and says so.
            if (!result.ok()) return setErrorMessage(userMessage(result.error()));
            if (!result.value().after) return;
            if (nodeId_ == nodeId) setContent(newContent);
            emit nodesChanged();
        });
}

// ---- flag --------------------------------------------------------------------------------------

void NodeDetailViewModel::toggleFlag(const Uuid& nodeId) {
    edits_.start(
        this,
        [backend = backend_, nodeId](std::stop_token) {
            return writeFields(backend->nodes(), nodeId, [&](NodeInfo& n) {
                // Unflagging does not remember the state before: it is always `expanded`.
                n.state = n.state == NodeState::flagged ? NodeState::expanded : NodeState::flagged;
                n.updatedAt = backend->time->now();
            });
        },
        [this, nodeId](TaskResult<std::optional<NodeInfo>> result) {
            if (!result.ok()) return setErrorMessage(userMessage(result.error()));
            if (!result.value()) return;  // the concept is gone
            if (nodeId_ == nodeId) setNode(result.value());
            emit nodesChanged();
            if (nodeId_ == nodeId) reloadSnapshot(nodeId);
        });
}

}  // namespace kelvra
