#pragma once

// Text from a store, a file or a server is shown as it stands, never as markup. Qt takes a
// tooltip, or a label whose text format is automatic, for rich text as soon as it looks like
// markup: labels that show such text are set to Qt::PlainText, and tooltips go through
// plainToolTip().

#include <QString>

namespace kelvra {

// `text` as a tooltip that shows it literally: unchanged where Qt shows it as plain text anyway,
// else escaped into a paragraph that keeps its white space and line breaks.
QString plainToolTip(const QString& text);

}  // namespace kelvra
