#pragma once

// The private note of the selected concept and its saved versions. Lives on the GUI thread; the
// store work runs on the pool.
//
// The note is saved once typing has paused for 0.5 s, for the concept it was typed for: a save
// still waiting when the concept is left, the selection is emptied or the model goes is written
// at once; saves land in the order they were asked for. A read of the concept shows its stored
// note and versions, but text typed and not stored yet stays in the editor.
//
// A save the store refuses is not shown as saved: `notes` keeps the stored text, the draft stays,
// `noteFailure` says why in the store's own words, and a Diagnostics line is written. The refused
// text is kept for its concept: shown again beside the failure whenever the concept is shown,
// until a later save of it is stored (the next edit, or `retryNoteSave`).

#include <QObject>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/node_version_info.h"
#include "domain/usecases/node_snapshot.h"
#include "presentation/tasks/task_group.h"
#include "presentation/viewmodels/node_detail/ordered_writes.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class ConceptRecordsUseCase;
class DiagnosticLog;
class NodeVersioningUseCase;
class SelectedConcept;
class ShellTimer;
class TimerSource;

struct ConceptNotesDependencies {
    // Stores the note and reads the versions; none: nothing is stored.
    std::shared_ptr<const ConceptRecordsUseCase> records;
    // Pins and restores versions; none: they do nothing.
    std::shared_ptr<const NodeVersioningUseCase> versioning;
    // The pause before a note is saved; none: QTimer.
    TimerSource* timers = nullptr;
    // None: the global pool.
    QThreadPool* pool = nullptr;
    // Where a refused save is logged; none: it is not.
    std::shared_ptr<DiagnosticLog> log;
};

class ConceptNotesModel : public QObject {
    Q_OBJECT

public:
    // The pause in typing after which a note is saved.
    static constexpr std::chrono::milliseconds kNoteSaveDelay{500};

    // `selection` must outlive the model.
    ConceptNotesModel(SelectedConcept& selection, ConceptNotesDependencies dependencies,
                      QObject* parent = nullptr);
    // The waiting save and the writes not begun yet still reach the store; nothing comes back.
    ~ConceptNotesModel() override;

    // The Notes tab's editor changed: the draft is saved for the selected concept once typing
    // has paused (a blank draft deletes the note).
    void updateNote(std::string text);
    // Pins or unpins a version, then reads the selected concept's versions again.
    void setVersionPinned(const NodeVersionInfo& version, bool pinned);
    // Puts a version's title and explanation back on the selected concept, then has it read again.
    void restoreVersion(const NodeVersionInfo& version);
    // Writes the draft of the selected concept now, when its last save was refused.
    void retryNoteSave();

    // The note as stored.
    const std::string& notes() const { return notes_; }
    // The editor's text.
    const std::string& noteDraft() const { return noteDraft_; }
    // Highest version number first.
    const std::vector<NodeVersionInfo>& versions() const { return versions_; }
    // Why the selected concept's last note save was refused ("Your note was not saved: database
    // or disk is full."); none once a later save of it was stored.
    const std::optional<std::string>& noteFailure() const { return noteFailure_; }
    void setNoteDraft(std::string text);

signals:
    void notesChanged();
    void noteDraftChanged();
    void versionsChanged();
    void noteFailureChanged();
    // A note typed for a concept no longer on show could not be saved (its concept is gone, or
    // the store refused it): `noteFailure`, which is of the concept on show, cannot say so.
    void noteNotSaved(const QString& message);

private:
    // A note save: the concept and the text, fixed when it was asked for.
    struct NoteSave {
        Uuid nodeId;
        std::string text;
    };
    // A note save the store refused: the text not stored and why.
    struct RefusedNote {
        std::string text;
        std::string message;
    };

    void show(const NodeSnapshot& snapshot);
    // Empties what is shown; a waiting save is written first.
    void drop();
    // The waiting save is written now (nothing when none waits).
    void flushNoteSave();
    // Whether text typed for the concept's note is not stored yet (waiting, or being written).
    bool noteUnsaved(const Uuid& nodeId) const;
    void writeNote(NoteSave save);
    void setNotes(std::string text);
    void setVersions(std::vector<NodeVersionInfo> versions);
    // `noteFailure` follows the refusal kept for the selected concept.
    void refreshNoteFailure();

    SelectedConcept& selection_;
    ConceptNotesDependencies deps_;
    QThreadPool* pool_;
    TimerSource* timers_;
    std::unique_ptr<TimerSource> ownTimers_;  // QTimer-based, when none is given
    std::unique_ptr<ShellTimer> noteTimer_;
    std::optional<NoteSave> noteWaiting_;     // a save waiting for the pause in typing
    std::map<Uuid, int> noteWritesUnderWay_;  // note writes queued or running, per concept
    std::map<Uuid, RefusedNote> refused_;     // per concept whose last note save was refused
    TaskGroup versionEdits_;
    OrderedWrites writes_;

    std::string notes_;
    std::string noteDraft_;
    std::vector<NodeVersionInfo> versions_;
    std::optional<std::string> noteFailure_;
};

}  // namespace kelvra
