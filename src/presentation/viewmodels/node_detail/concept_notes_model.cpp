#include "presentation/viewmodels/node_detail/concept_notes_model.h"

#include <QThreadPool>
#include <algorithm>

#include "domain/entities/errors.h"
#include "domain/entities/store_refusal.h"
#include "domain/usecases/concept_records_use_case.h"
#include "domain/usecases/node_versioning_use_case.h"
#include "presentation/tasks/timer_source.h"
#include "presentation/viewmodels/node_detail/concept_failure.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"

namespace kelvra {

namespace {

// The store refuses a note of a concept that no longer exists (its board was deleted or undone).
bool conceptGone(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RepositoryError& e) {
        return e.kind() == RepositoryError::Kind::notFound && e.entity() == "Node";
    } catch (...) {  // any other failure leaves the concept where it was
        return false;
    }
}

// Why a note was not saved, in the store's own words ("database or disk is full.").
std::string noteFailureText(const std::exception_ptr& error) {
    if (conceptGone(error)) return "Your note was not saved: its concept no longer exists.";
    const std::string words = storeRefusalWords(error);
    return words.empty() ? std::string("Your note was not saved.") : "Your note was not saved: " + words;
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
        refreshNoteFailure();
    });
    connect(&selection_, &SelectedConcept::snapshotRead, this, &ConceptNotesModel::show);
    // A note still waiting for the pause that belonged to a deleted concept would come back as a
    // note without a concept.
    connect(&selection_, &SelectedConcept::conceptsRemoved, this, [this](const std::vector<Uuid>& ids) {
        if (noteWaiting_ && std::find(ids.begin(), ids.end(), noteWaiting_->nodeId) != ids.end()) {
            if (noteTimer_) noteTimer_->stop();
            noteWaiting_.reset();
        }
        for (const Uuid& id : ids) refused_.erase(id);
        refreshNoteFailure();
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
    // A draft of white space only deletes the note; any other is stored as typed. A refusal is
    // logged here, so it is logged too when the model has gone and no one is left to tell.
    write.work = [records = deps_.records, log = deps_.log, save] {
        try {
            records->saveNote(save.nodeId, save.text);
        } catch (...) {
            logRefusedEdit(log.get(), save.nodeId, "saving its note", std::current_exception());
            throw;
        }
    };
    write.done = [this, save](std::exception_ptr error) {
        if (--noteWritesUnderWay_[save.nodeId] == 0) noteWritesUnderWay_.erase(save.nodeId);
        const bool shown = selection_.nodeId() == save.nodeId;
        if (!error) {
            refused_.erase(save.nodeId);
            if (!shown) return;
            setNotes(save.text);
            return refreshNoteFailure();
        }
        // A refused save is not shown as saved: `notes` keeps the stored text, the draft stays,
        // and the text is kept for its concept (not for one that is gone and not on show).
        const std::string text = noteFailureText(error);
        if (shown || !conceptGone(error)) refused_[save.nodeId] = RefusedNote{save.text, text};
        if (shown) return refreshNoteFailure();
        emit noteNotSaved(QString::fromStdString(text));
    };
    writes_.enqueue(std::move(write));
}

void ConceptNotesModel::retryNoteSave() {
    if (!selection_.nodeId()) return;
    const Uuid nodeId = *selection_.nodeId();
    const auto refused = refused_.find(nodeId);
    if (refused == refused_.end()) return;
    // A newer text typed since is on its way already: it goes now.
    if (noteUnsaved(nodeId)) return flushNoteSave();
    writeNote(NoteSave{nodeId, refused->second.text});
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
    // older text back under the user's cursor, and the next save would store that. Text the
    // store refused comes back beside its failure rather than the stored note silently.
    if (!noteUnsaved(snapshot.nodeId)) {
        const auto refused = refused_.find(snapshot.nodeId);
        setNoteDraft(refused != refused_.end() ? refused->second.text : snapshot.note);
    }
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
void ConceptNotesModel::refreshNoteFailure() {
    std::optional<std::string> failure;
    if (selection_.nodeId()) {
        if (const auto refused = refused_.find(*selection_.nodeId()); refused != refused_.end())
            failure = refused->second.message;
    }
    if (noteFailure_ == failure) return;
    noteFailure_ = std::move(failure);
    emit noteFailureChanged();
}

}  // namespace kelvra
