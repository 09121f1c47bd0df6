#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace kelvra {

class DesignEnvironment;
class DetailPanelModel;
enum class DetailField;

// The Notes tab of the detail panel: a badge saying the AI never sees notes, and a plain-text
// editor over the model's note draft with no save button. Every change of the draft while the
// tab lives, typed or loaded, goes to the model's updateNote, which saves after a pause; the
// draft itself lives in the model, so it outlasts a switch of tabs.
class NotesTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEditorMinimumHeight = 220;

    NotesTab(const DesignEnvironment& design, DetailPanelModel& model, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return editor_; }

private:
    void onChanged(DetailField field);

    DetailPanelModel& model_;
    QPlainTextEdit* editor_;
    // Set while the editor shows a draft the model changed, so that is not typed back.
    bool showingModel_ = false;
};

}  // namespace kelvra
