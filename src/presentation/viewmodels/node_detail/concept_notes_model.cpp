#include "presentation/viewmodels/node_detail/concept_notes_model.h"

#include <QThreadPool>
#include <algorithm>

#include "domain/entities/errors.h"
#include "domain/usecases/concept_records_use_case.h"
#include "domain/usecases/node_versioning_use_case.h"
#include "presentation/tasks/timer_source.h"
#include "presentation/viewmodels/node_detail/concept_failure.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"

namespace kelvra {

namespace {

// The store refuses a note of a concept that no longer exists (its board was deleted or undone).
std::string noteFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RepositoryError& e) {
        if (e.kind() == RepositoryError::Kind::notFound && e.entity() == "Node")
            return "Your note was not saved: its concept no longer exists.";
    } catch (...) {
    }
    return conceptFailureText(error);
}

}  // namespace

ConceptNotesModel::ConceptNotesModel(SelectedConcept& selection, ConceptNotesDependencies dependencies,
                                     QObject* parent)
    : QObject(parent),
      selection_(selection),
      deps_(std::move(dependencies)),
      pool_(deps_.pool ? deps_.pool : QThreadPool::globalInstance()),
      timers_(deps_.timers),
      versionEdits_(pool_),
      writes_(this, pool_) {
    if (!timers_) {
        ownTimers_ = std::make_unique<QtTimerSource>();
        timers_ = ownTimers_.get();
    }
    // Nothing of another concept may stand beside the next one's id (a draft saved then would
    // land there); its note, when a save waits, is written for it first.
    connect(&selection_, &SelectedConcept::leaving, this, &ConceptNotesModel::drop);
    connect(&selection_, &SelectedConcept::nodeIdChanged, this, [this] {
        if (!selection_.nodeId()) drop();
    });
    connect(&selection_, &SelectedConcept::snapshotRead, this, &ConceptNotesModel::show);
    // A note still waiting for the pause that belonged to a deleted concept would come back as a
    // note without a concept.
    connect(&selection_, &SelectedConcept::conceptsRemoved, this, [this](const std::vector<Uuid>& ids) {
        if (noteWaiting_ && std::find(ids.begin(), ids.end(), noteWaiting_->nodeId) != ids.end()) {
            if (noteTimer_) noteTimer_->stop();
            noteWaiting_.reset();
        }
    });
}

ConceptNotesModel::~ConceptNotesModel() {
    // What the user typed is not lost with the model: the waiting save joins the queued writes,
    // which go to the pool when the queue goes.
    if (noteWaiting_) writeNote(*std::exchange(noteWaiting_, std::nullopt));
}

void ConceptNotesModel::updateNote(std::string text) {
    setNoteDraft(text);
    if (!selection_.nodeId()) return;  // nothing to keep it for
    // The save holds the concept and the text of this edit: whatever is selected by the time it
    // runs, the text goes to the concept it was typed for.
    if (noteWaiting_ && noteWaiting_->nodeId != *selection_.nodeId()) flushNoteSave();
    noteWaiting_ = NoteSave{*selection_.nodeId(), std::move(text)};
    if (!noteTimer_) noteTimer_ = timers_->makeTimer(kNoteSaveDelay, false, [this] { flushNoteSave(); });
    noteTimer_->start();  // a restart: the pause counts from this edit
}

void ConceptNotesModel::flushNoteSave() {
    if (noteTimer_) noteTimer_->stop();
    if (!noteWaiting_) return;
    writeNote(*std::exchange(noteWaiting_, std::nullopt));
}

bool ConceptNotesModel::noteUnsaved(const Uuid& nodeId) const {
    return (noteWaiting_ && noteWaiting_->nodeId == nodeId) || noteWritesUnderWay_.count(nodeId) > 0;
}

void ConceptNotesModel::writeNote(NoteSave save) {
    if (!deps_.records) return;
    ++noteWritesUnderWay_[save.nodeId];
    OrderedWrites::Write write;
    // A draft of white space only deletes the note; any other is stored as typed.
    write.work = [records = deps_.records, save] { records->saveNote(save.nodeId, save.text); };
    write.done = [this, save](std::exception_ptr error) {
        if (--noteWritesUnderWay_[save.nodeId] == 0) noteWritesUnderWay_.erase(save.nodeId);
        // A failed save is not shown as saved: `notes` keeps the stored text, the draft stays.
        if (error) {
            const std::string text = noteFailureText(error);
            if (selection_.nodeId() == save.nodeId) return selection_.setErrorMessage(text);
            return emit noteNotSaved(QString::fromStdString(text));
        }
        if (selection_.nodeId() == save.nodeId) setNotes(save.text);
    };
    writes_.enqueue(std::move(write));
}

void ConceptNotesModel::setVersionPinned(const NodeVersionInfo& version, bool pinned) {
    if (!deps_.versioning) return;
    const std::optional<Uuid> nodeId = selection_.nodeId();
    versionEdits_.start(
        this,
        [versioning = deps_.versioning, records = deps_.records, versionId = version.id, pinned,
         nodeId](std::stop_token) {
            try {
                versioning->setPinned(versionId, pinned);
            } catch (...) {  // a version that is gone shows as gone when the list is read again
            }
            std::optional<std::vector<NodeVersionInfo>> list;
            if (!nodeId || !records) return list;
            try {
                list = records->versions(*nodeId);
            } catch (...) {  // an unreadable list shows empty
                list.emplace();
            }
            return list;
        },
        [this, nodeId](TaskResult<std::optional<std::vector<NodeVersionInfo>>> result) {
            if (!result.ok() || !result.value() || selection_.nodeId() != nodeId) return;
            setVersions(std::move(*result.value()));
        });
}

void ConceptNotesModel::restoreVersion(const NodeVersionInfo& version) {
    if (!selection_.nodeId() || !deps_.versioning) return;
    const Uuid nodeId = *selection_.nodeId();
    versionEdits_.start(
        this,
        [versioning = deps_.versioning, versionId = version.id, nodeId](std::stop_token) {
            try {
                versioning->restore(nodeId, versionId);
            } catch (...) {  // the concept is read again and shows what the store holds
            }
        },
        [this, nodeId](TaskResult<void>) { selection_.reread(nodeId); });
}

void ConceptNotesModel::show(const NodeSnapshot& snapshot) {
    setNotes(snapshot.note);
    // Text typed but not stored yet stays in the editor: a read from before its save would put
    // older text back under the user's cursor, and the next save would store that.
    if (!noteUnsaved(snapshot.nodeId)) setNoteDraft(snapshot.note);
    setVersions(snapshot.versions);
}

void ConceptNotesModel::drop() {
    flushNoteSave();
    setNotes({});
    setNoteDraft({});
    setVersions({});
}

void ConceptNotesModel::setNoteDraft(std::string text) {
    if (noteDraft_ == text) return;
    noteDraft_ = std::move(text);
    emit noteDraftChanged();
}
void ConceptNotesModel::setNotes(std::string text) {
    if (notes_ == text) return;
    notes_ = std::move(text);
    emit notesChanged();
}
void ConceptNotesModel::setVersions(std::vector<NodeVersionInfo> versions) {
    if (versions_ == versions) return;
    versions_ = std::move(versions);
    emit versionsChanged();
}

}  // namespace kelvra
