#pragma once

// The undo and redo keys of a text field. Qt's text fields (QLineEdit, QPlainTextEdit, QTextEdit)
// claim Ctrl+Z and Ctrl+Shift+Z before any shortcut of their window can see them, whether or not
// they have anything to undo. Watching the whole application, this leaves a key to the window's
// commands (the application's Undo and Redo) while the focused field has no step of its own to
// take back (or to do again); with one, the field keeps the key for its typing.

#include <QObject>

namespace kelvra {

class TextFieldUndoKeys : public QObject {
    Q_OBJECT
public:
    explicit TextFieldUndoKeys(QObject* parent = nullptr) : QObject(parent) {}

protected:
    // Install on the application object.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace kelvra
