#pragma once

// The keys a focused text field keeps from its window's commands. Watching the whole application:
//
// - Ctrl+Z and Ctrl+Shift+Z. Qt's text fields (QLineEdit, QPlainTextEdit, QTextEdit) claim them
//   before any shortcut of their window can see them, whether or not they have anything to undo.
//   A fresh press goes on to the window's commands (the application's Undo and Redo) while the
//   focused field has no step of its own to take back (or to do again); with one, the field
//   keeps the key for its typing. A held key's repeats stay with the field: holding Ctrl+Z to
//   take back the typing never runs on into the application's steps. A repeat is known by its
//   flag or by the key's own times (the window system's, not when the event came in): on a busy
//   machine X hands most repeats over as a release and a fresh press stamped with the same time,
//   without the flag. Once the field has had the key, a press at its release's time (a few
//   milliseconds at most) is a repeat; a press after any real pause is fresh, so a quick second
//   Ctrl+Z reaches the window's Undo.
// - Ctrl+Backspace and Ctrl+Delete (deleting the word before and after the cursor) and Ctrl+D.
//   Qt's fields do not claim them, so a window command on those keys (Delete Node, Duplicate
//   Node) would act on the canvas while the user edits text. An editable field (line, plain or
//   rich text, spin box, editable combo box) keeps them.

#include <QObject>
#include <QPointer>

#include <optional>

class QKeyEvent;

namespace kelvra {

class TextFieldUndoKeys : public QObject {
    Q_OBJECT
public:
    explicit TextFieldUndoKeys(QObject* parent = nullptr) : QObject(parent) {}

protected:
    // Install on the application object.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether `press` in `field` repeats the key the field last had.
    bool isRepeat(const QObject* field, const QKeyEvent& press) const;

    // The text field that last had a Ctrl+Z or Ctrl+Shift+Z press, the key pressed, and when it
    // went up since (none while it is down).
    struct Held {
        QPointer<QObject> field;
        int key = 0;
        std::optional<quint64> releasedAt;
    };
    Held held_;
};

}  // namespace kelvra
