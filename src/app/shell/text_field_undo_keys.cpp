#include "app/shell/text_field_undo_keys.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

#include <optional>

namespace kelvra {

namespace {

// Whether the text field `object` has a step to undo (or, for `undo` false, to redo); none when
// it is no text field.
std::optional<bool> hasOwnStep(QObject* object, bool undo) {
    if (auto* line = qobject_cast<QLineEdit*>(object))
        return undo ? line->isUndoAvailable() : line->isRedoAvailable();
    const QTextDocument* document = nullptr;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(object)) {
        if (!plain->isUndoRedoEnabled()) return false;
        document = plain->document();
    } else if (auto* rich = qobject_cast<QTextEdit*>(object)) {
        if (!rich->isUndoRedoEnabled()) return false;
        document = rich->document();
    }
    if (!document) return std::nullopt;
    return undo ? document->isUndoAvailable() : document->isRedoAvailable();
}

// Whether `object` is a field the user can type into.
bool isEditableTextField(QObject* object) {
    if (auto* line = qobject_cast<QLineEdit*>(object)) return !line->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(object)) return !plain->isReadOnly();
    if (auto* rich = qobject_cast<QTextEdit*>(object)) return !rich->isReadOnly();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(object)) return !spin->isReadOnly();
    if (auto* combo = qobject_cast<QComboBox*>(object)) return combo->isEditable();
    return false;
}

// The word deletions of a text field, and Ctrl+D beside them (Duplicate Node's key, which a field
// must not pass to the canvas).
bool isTextEditingKey(const QKeyEvent& key) {
    if (key.matches(QKeySequence::DeleteStartOfWord) || key.matches(QKeySequence::DeleteEndOfWord))
        return true;
    const QKeyCombination pressed = key.keyCombination();
    const Qt::KeyboardModifiers ctrl(Qt::ControlModifier);
    return pressed == QKeyCombination(ctrl, Qt::Key_Backspace) ||
           pressed == QKeyCombination(ctrl, Qt::Key_Delete) || pressed == QKeyCombination(ctrl, Qt::Key_D);
}

}  // namespace

namespace {

// The most a repeat's press may come after its release. X makes both in one go and stamps them
// with the same time; the allowance only covers a window system that reads its clock for each
// and sees it tick in between. A key the user lets go and presses again is up for tens of
// milliseconds at the very least.
constexpr quint64 kRepeatAllowanceMs = 5;

}  // namespace

bool TextFieldUndoKeys::isRepeat(const QObject* field, const QKeyEvent& press) const {
    if (press.isAutoRepeat()) return true;
    if (field != held_.field || press.key() != held_.key) return false;
    // A press the program made itself carries no time to tell a pause by.
    if (press.timestamp() == 0) return false;
    if (!held_.releasedAt) return true;
    // The window system's clock may have wrapped around: taken for a pause.
    if (press.timestamp() < *held_.releasedAt) return false;
    // A press at its release's time is the window system's repeat; any later one is the user's,
    // however quick: two presses a tenth of a second apart are two Undos.
    return press.timestamp() - *held_.releasedAt <= kRepeatAllowanceMs;
}

bool TextFieldUndoKeys::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            break;
        case QEvent::KeyRelease:
            if (watched == held_.field && static_cast<QKeyEvent*>(event)->key() == held_.key)
                held_.releasedAt = static_cast<QKeyEvent*>(event)->timestamp();
            return false;
        case QEvent::FocusOut:
            // The key's release may go elsewhere now: the next press in the field is a fresh one.
            if (watched == held_.field) held_ = {};
            return false;
        default:
            return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (isTextEditingKey(*key)) {
        if (!isEditableTextField(watched)) return false;
        // Claimed: the press goes to the field, no shortcut sees it.
        event->accept();
        return true;
    }
    const bool undo = key->matches(QKeySequence::Undo);
    if (!undo && !key->matches(QKeySequence::Redo)) return false;
    const std::optional<bool> ownStep = hasOwnStep(watched, undo);
    if (!ownStep) return false;
    const bool repeat = isRepeat(watched, *key);
    held_ = {watched, key->key(), std::nullopt};
    if (*ownStep) return false;
    if (repeat) {
        // A held key: the field takes the repeats (with nothing to undo, they do nothing).
        event->accept();
        return true;
    }
    // Not claimed: the key goes on to the window's shortcuts. (Handled here, so the field does
    // not claim it; the widgets around it still may.)
    event->ignore();
    return true;
}

}  // namespace kelvra
