#pragma once

#include <QWidget>

class QPlainTextEdit;
class QVBoxLayout;

namespace kelvra {

class DesignEnvironment;
class ConceptNotesModel;
class ErrorBanner;

// The Notes tab of the detail panel: a badge saying the AI never sees notes, and a plain-text
// editor over the notes model's draft with no save button. Every change of the draft while the
// tab lives, typed or loaded, goes to the model's updateNote, which saves after a pause, unless
// it is the stored note already; the draft itself lives in the model, so it outlasts a switch of
// tabs. A save the store refused is said above the editor ("notes-error-banner", heard as an
// alert) with a Retry, until a later save of the concept's note is stored.
class NotesTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEditorMinimumHeight = 220;

    NotesTab(const DesignEnvironment& design, ConceptNotesModel& notes, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return editor_; }

private:
    void onDraftChanged();
    void refreshFailure();

    const DesignEnvironment& design_;
    ConceptNotesModel& notes_;
    QPlainTextEdit* editor_;
    QVBoxLayout* failureSlot_;
    ErrorBanner* failure_ = nullptr;
    // Set while the editor shows a draft the model changed, so that is not typed back.
    bool showingModel_ = false;
};

}  // namespace kelvra
