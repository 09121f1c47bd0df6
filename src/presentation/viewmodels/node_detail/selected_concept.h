#pragma once

// The concept selected on the canvas, as every model and view of it sees it: its id, its stored
// record as last read, and the two flags of the canvas's generate pop-up. Lives on the GUI thread.
//
// Selecting goes through `load`: it only announces the request; the concept's models answer it
// (they stop their work, empty what they show and read the new concept). They mark each load
// with `nextLoad` and each read of the concept's data with its read number, and apply a result
// only while `isLatestLoad` / `acceptRead` say it is still wanted: a slow read of a concept the
// user left never lands on another, and of two reads of one concept only the later one lands.
//
// Each concern of the concept (its text and generation, chat, notes and versions, quiz, structure
// edits, media) has its own model. They meet here: `leaving` tells them the shown concept is
// being left (write what is still held for it, drop what is shown), `snapshotRead` hands them a
// read of the concept that was taken (each shows its own part), and the banner's `errorMessage`
// is the one place where any of them reports a failure.
//
// Every property notifies through its own signal, and only when its value changes (a change of
// a field of `node` through `patchNode` always notifies).

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/node_info.h"
#include "domain/usecases/node_snapshot.h"
#include "shared/uuid.h"

namespace kelvra {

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
        assign(awaitingGenerate_, awaiting, &SelectedConcept::awaitingGenerateChanged);
    }
    void setGeneratingFromPopup(bool generating) {
        assign(generatingFromPopup_, generating, &SelectedConcept::generatingFromPopupChanged);
    }
    void setSkillsInstalled(bool installed) {
        assign(skillsInstalled_, installed, &SelectedConcept::skillsInstalledChanged);
    }
    void setContent(std::optional<std::string> text) {
        assign(content_, std::move(text), &SelectedConcept::contentChanged);
    }
    void setChildren(std::vector<NodeInfo> children) {
        assign(children_, std::move(children), &SelectedConcept::childrenChanged);
    }
    void setContentStale(bool stale) { assign(contentStale_, stale, &SelectedConcept::contentStaleChanged); }
    void setChildrenStale(bool stale) {
        assign(childrenStale_, stale, &SelectedConcept::childrenStaleChanged);
    }
    void setErrorMessage(std::optional<std::string> text) {
        assign(errorMessage_, std::move(text), &SelectedConcept::errorMessageChanged);
    }

    // ---- for the concept's models

    // A new load begins: every earlier load's result is unwanted from now on. Its number.
    std::uint64_t nextLoad() { return ++loadToken_; }
    bool isLatestLoad(std::uint64_t token) const { return token == loadToken_; }
    void setNodeId(std::optional<Uuid> id) {
        assign(nodeId_, std::move(id), &SelectedConcept::nodeIdChanged);
    }
    void setNode(std::optional<NodeInfo> node) {
        assign(node_, std::move(node), &SelectedConcept::nodeChanged);
    }
    // Changes fields of the shown record in place; nothing without one.
    void patchNode(const std::function<void(NodeInfo&)>& change) {
        if (!node_) return;
        change(*node_);
        emit nodeChanged();
    }
    // The shown concept is being left for another or for none; `nodeId` still names it.
    void leave() { emit leaving(); }
    // Asks for the concept's data to be read again (after an edit changed what is stored).
    void reread(const Uuid& nodeId) { emit rereadRequested(nodeId); }
    // These concepts were deleted from the store (an undo may bring them back): what a model
    // still holds to write for them goes.
    void announceRemoved(const std::vector<Uuid>& nodeIds) { emit conceptsRemoved(nodeIds); }
    // A read of the selected concept that `acceptRead` took; each model shows its own part. A read
    // without a node means the concept is gone: the loader empties everything (announcing
    // `leaving` first) and the others show nothing of it.
    void publish(const NodeSnapshot& snapshot) { emit snapshotRead(snapshot); }
    // `acceptRead`, then `publish` when it was taken. Whether it was.
    bool offer(const NodeSnapshot& snapshot) {
        if (!acceptRead(snapshot.nodeId, snapshot.readNumber)) return false;
        publish(snapshot);
        return true;
    }
    // The user asked the concept's running work to stop (the active generation, the chat
    // exchange, the quiz generation); each model cancels its own, which clears its busy state
    // when it ends. Also asked by every load and every chat send.
    void stopWork() { emit stopRequested(); }
    // Whether a read of `nodeId`'s data, numbered `readNumber`, may be shown: only the selected
    // concept's, and of two reads of it only the one begun later. Taking it marks it shown.
    bool acceptRead(const Uuid& nodeId, std::uint64_t readNumber) {
        if (!nodeId_ || *nodeId_ != nodeId || readNumber <= appliedRead_) return false;
        appliedRead_ = readNumber;
        return true;
    }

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
    void contentStaleChanged();
    void childrenStaleChanged();
    void errorMessageChanged();
    void rereadRequested(const kelvra::Uuid& nodeId);
    void leaving();
    void conceptsRemoved(const std::vector<kelvra::Uuid>& nodeIds);
    void snapshotRead(const kelvra::NodeSnapshot& snapshot);
    void stopRequested();

private:
    template <class T, class U>
    void assign(T& field, U&& value, void (SelectedConcept::*changed)()) {
        if (field == value) return;
        field = std::forward<U>(value);
        emit(this->*changed)();
    }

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
    std::uint64_t loadToken_ = 0;    // moves on with every load
    std::uint64_t appliedRead_ = 0;  // read number of the last read shown
};

}  // namespace kelvra
