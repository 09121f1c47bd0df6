// The private note of the loaded concept, saved after a pause in typing, and its saved versions.

#include "domain/usecases/node_versioning_use_case.h"
#include "presentation/viewmodels/node_detail/node_detail_backend.h"

namespace kelvra {

// ---- ordered writes ----------------------------------------------------------------------------

void NodeDetailViewModel::enqueueWrite(StoreWrite write) {
    writeQueue_.push_back(std::move(write));
    if (!writing_) startNextWrite();
}

void NodeDetailViewModel::startNextWrite() {
    if (writeQueue_.empty()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    StoreWrite next = std::move(writeQueue_.front());
    writeQueue_.pop_front();
    writer_.start(
        this, [work = std::move(next.work)](std::stop_token) { work(); },
        [this, done = std::move(next.done)](TaskResult<void> result) {
            if (done) done(result.error());
            startNextWrite();
        });
}

// ---- note --------------------------------------------------------------------------------------

void NodeDetailViewModel::updateNote(std::string text) {
    setNoteDraft(text);
    if (!selected_->nodeId()) return;  // nothing to keep it for
    // The save holds the concept and the text of this edit: whatever is loaded by the time it
    // runs, the text goes to the concept it was typed for.
    if (noteWaiting_ && noteWaiting_->nodeId != *selected_->nodeId()) flushNoteSave();
    noteWaiting_ = NoteSave{*selected_->nodeId(), std::move(text)};
    if (!noteTimer_) noteTimer_ = timers_->makeTimer(kNoteSaveDelay, false, [this] { flushNoteSave(); });
    noteTimer_->start();  // a restart: the pause counts from this edit
}

void NodeDetailViewModel::flushNoteSave() {
    if (noteTimer_) noteTimer_->stop();
    if (!noteWaiting_) return;
    writeNote(*std::exchange(noteWaiting_, std::nullopt));
}

bool NodeDetailViewModel::noteUnsaved(const Uuid& nodeId) const {
    return (noteWaiting_ && noteWaiting_->nodeId == nodeId) || noteWritesUnderWay_.count(nodeId) > 0;
}

void NodeDetailViewModel::writeNote(NoteSave save) {
    ++noteWritesUnderWay_[save.nodeId];
    StoreWrite write;
    // A draft of white space only deletes the note; any other is stored as typed.
    write.work = [backend = backend_, save] { saveNote(backend->sources, save.nodeId, save.text); };
    write.done = [this, save](std::exception_ptr error) {
        if (--noteWritesUnderWay_[save.nodeId] == 0) noteWritesUnderWay_.erase(save.nodeId);
        // A failed save is not shown as saved: `notes` keeps the stored text, the draft stays.
        if (error) return setErrorMessage(userMessage(error));
        if (selected_->nodeId() == save.nodeId) assign(notes_, save.text, &NodeDetailViewModel::notesChanged);
    };
    enqueueWrite(std::move(write));
}

// ---- versions ----------------------------------------------------------------------------------

void NodeDetailViewModel::setVersionPinned(const NodeVersionInfo& version, bool pinned) {
    if (!backend_->versioning) return;
    edits_.start(
        this,
        [backend = backend_, versionId = version.id, pinned, nodeId = selected_->nodeId()](std::stop_token) {
            try {
                backend->versioning->setPinned(versionId, pinned);
            } catch (...) {  // a version that is gone shows as gone when the list is read again
            }
            std::optional<std::vector<NodeVersionInfo>> list;
            if (!nodeId) return list;
            try {
                list = readVersions(backend->sources, *nodeId);
            } catch (...) {  // an unreadable list shows empty
                list.emplace();
            }
            return list;
        },
        [this, nodeId = selected_->nodeId()](TaskResult<std::optional<std::vector<NodeVersionInfo>>> result) {
            if (!result.ok() || !result.value() || selected_->nodeId() != nodeId) return;
            assign(versions_, std::move(*result.value()), &NodeDetailViewModel::versionsChanged);
        });
}

void NodeDetailViewModel::restoreVersion(const NodeVersionInfo& version) {
    if (!selected_->nodeId() || !backend_->versioning) return;
    edits_.start(
        this,
        [backend = backend_, versionId = version.id, nodeId = *selected_->nodeId()](std::stop_token) {
            try {
                backend->versioning->restore(nodeId, versionId);
            } catch (...) {  // the panel is read again and shows what the store holds
            }
            return backend->read->read(nodeId);
        },
        [this](TaskResult<NodeSnapshot> result) {
            if (result.ok()) applySnapshot(result.value());
        });
}

}  // namespace kelvra
