#include "app/shell/text_field_undo_keys.h"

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

}  // namespace

bool TextFieldUndoKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool undo = key->matches(QKeySequence::Undo);
    if (!undo && !key->matches(QKeySequence::Redo)) return false;
    if (hasOwnStep(watched, undo).value_or(true)) return false;
    // Not claimed: the key goes on to the window's shortcuts. (Handled here, so the field does
    // not claim it; the widgets around it still may.)
    event->ignore();
    return true;
}

}  // namespace kelvra
