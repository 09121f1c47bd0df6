#pragma once

// The concept selected on the canvas, as every model and view of it sees it: its id, its stored
// record as last read, and the two flags of the canvas's generate pop-up. Lives on the GUI thread.
//
// Selecting goes through `load`: it only announces the request; the concept's models answer it
// (they stop their work, empty what they show and read the new concept). Each read of the
// concept's data carries its read number, and `offer` hands it on only while it is still wanted:
// a slow read of a concept the user left never lands on another, and of two reads of one concept
// only the later one lands.
//
// Each concern of the concept (its text and generation, chat, notes and versions, quiz, structure
// edits, media) has its own model. They meet here: `leaving` tells them the shown concept is
// being left (write what is still held for it, drop what is shown), `snapshotRead` hands them a
// read of the concept that was taken (each shows its own part), and the banner's `errorMessage`
// is the one place where any of them reports a failure.
//
// Every property notifies through its own signal (the two stale marks through one), and only when
// its value changes.

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/entities/node_info.h"
#include "domain/usecases/node_snapshot.h"
#include "shared/uuid.h"

namespace kelvra {

// Sets `field` to `value` and emits `owner`'s `changed` when the value differs.
template <class Owner, class T, class U>
void assignNotifying(Owner& owner, T& field, U&& value, void (Owner::*changed)()) {
    if (field == value) return;
    field = std::forward<U>(value);
    emit(owner.*changed)();
}

class SelectedConcept : public QObject {
    Q_OBJECT

public:
    explicit SelectedConcept(QObject* parent = nullptr) : QObject(parent) {}

    // Asks for this concept to be shown (none: nothing is shown).
    void load(std::optional<Uuid> nodeId) { emit loadRequested(std::move(nodeId)); }

    const std::optional<Uuid>& nodeId() const { return nodeId_; }
    const std::optional<NodeInfo>& node() const { return node_; }
    // The loaded concept waits for its first generation (the canvas shows the generate pop-up).
    bool awaitingGenerate() const { return awaitingGenerate_; }
    // A generation started from the canvas's pop-up is under way.
    bool isGeneratingFromPopup() const { return generatingFromPopup_; }
    // Skills are installed for the pop-up and the chat to offer (read with each load).
    bool skillsInstalled() const { return skillsInstalled_; }
    // The explanation as shown (it can be newer than the record's while an edit or a generation
    // lands), and the concept's children as last read (oldest first, at most 20).
    const std::optional<std::string>& content() const { return content_; }
    const std::vector<NodeInfo>& children() const { return children_; }
    // A rename that changed the concept's meaning left its explanation or its children behind.
    bool contentStale() const { return contentStale_; }
    bool childrenStale() const { return childrenStale_; }
    // What went wrong with the last operation on the shown concept (none: nothing to show).
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }

    void setAwaitingGenerate(bool awaiting) {
        assignNotifying(*this, awaitingGenerate_, awaiting, &SelectedConcept::awaitingGenerateChanged);
    }
    void setGeneratingFromPopup(bool generating) {
        assignNotifying(*this, generatingFromPopup_, generating,
                        &SelectedConcept::generatingFromPopupChanged);
    }
    void setSkillsInstalled(bool installed) {
        assignNotifying(*this, skillsInstalled_, installed, &SelectedConcept::skillsInstalledChanged);
    }
    void setContent(std::optional<std::string> text) {
        assignNotifying(*this, content_, std::move(text), &SelectedConcept::contentChanged);
    }
    void setChildren(std::vector<NodeInfo> children) {
        assignNotifying(*this, children_, std::move(children), &SelectedConcept::childrenChanged);
    }
    // Both marks at once; `staleChanged` when either changes.
    void setStale(bool content, bool children) {
        if (contentStale_ == content && childrenStale_ == children) return;
        contentStale_ = content;
        childrenStale_ = children;
        emit staleChanged();
    }
    void setErrorMessage(std::optional<std::string> text) {
        assignNotifying(*this, errorMessage_, std::move(text), &SelectedConcept::errorMessageChanged);
    }

    // ---- for the concept's models

    // A change of concept from a shown one announces `leaving` first, while `nodeId` still
    // names the concept being left (for another or for none).
    void setNodeId(std::optional<Uuid> id) {
        if (nodeId_ && nodeId_ != id) emit leaving();
        assignNotifying(*this, nodeId_, std::move(id), &SelectedConcept::nodeIdChanged);
    }
    void setNode(std::optional<NodeInfo> node) {
        assignNotifying(*this, node_, std::move(node), &SelectedConcept::nodeChanged);
    }
    // Asks for the concept's data to be read again (after an edit changed what is stored).
    void reread(const Uuid& nodeId) { emit rereadRequested(nodeId); }
    // These concepts were deleted from the store (an undo may bring them back): what a model
    // still holds to write for them goes.
    void announceRemoved(const std::vector<Uuid>& nodeIds) { emit conceptsRemoved(nodeIds); }
    // A read of `snapshot.nodeId`'s data, numbered `snapshot.readNumber`, is handed to every model
    // (`snapshotRead`; each shows its own part) only when it is of the selected concept and no
    // read of it begun later was handed on yet. Whether it was. A read without a node means the
    // concept is gone: the loader empties everything and the others show nothing of it.
    bool offer(const NodeSnapshot& snapshot) {
        if (!nodeId_ || *nodeId_ != snapshot.nodeId || snapshot.readNumber <= appliedRead_) return false;
        appliedRead_ = snapshot.readNumber;
        emit snapshotRead(snapshot);
        return true;
    }
    // The user asked the concept's running work to stop (the active generation, the chat
    // exchange, the quiz generation); each model cancels its own, which clears its busy state
    // when it ends. Also asked by every load and every chat send.
    void stopWork() { emit stopRequested(); }

signals:
    // Someone asked for this concept to be shown.
    void loadRequested(std::optional<kelvra::Uuid> nodeId);
    void nodeIdChanged();
    void nodeChanged();
    void awaitingGenerateChanged();
    void generatingFromPopupChanged();
    void skillsInstalledChanged();
    void contentChanged();
    void childrenChanged();
    void staleChanged();
    void errorMessageChanged();
    void rereadRequested(const kelvra::Uuid& nodeId);
    void leaving();
    void conceptsRemoved(const std::vector<kelvra::Uuid>& nodeIds);
    void snapshotRead(const kelvra::NodeSnapshot& snapshot);
    void stopRequested();

private:
    std::optional<Uuid> nodeId_;
    std::optional<NodeInfo> node_;
    bool awaitingGenerate_ = false;
    bool generatingFromPopup_ = false;
    bool skillsInstalled_ = false;
    std::optional<std::string> content_;
    std::vector<NodeInfo> children_;
    bool contentStale_ = false;
    bool childrenStale_ = false;
    std::optional<std::string> errorMessage_;
    std::uint64_t appliedRead_ = 0;  // read number of the last read handed on
};

}  // namespace kelvra
