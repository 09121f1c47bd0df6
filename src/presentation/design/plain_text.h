#pragma once

// Text from a store, a file or a server is shown as it stands, never as markup. Qt takes a
// tooltip, or a label whose text format is automatic, for rich text as soon as it looks like
// markup: labels that show such text are set to Qt::PlainText, and tooltips go through
// plainToolTip().

#include <QString>

class QWidget;

namespace kelvra {

// `text` as a tooltip that shows it literally: unchanged where Qt shows it as plain text anyway,
// else escaped into a paragraph that keeps its white space and line breaks.
QString plainToolTip(const QString& text);

// Gives `widget` the tooltip `text` (through plainToolTip) and the same text, as it stands, as its
// accessible description: Qt otherwise hands the tooltip to assistive technology, markup and all.
void setPlainToolTip(QWidget* widget, const QString& text);

// `text` with a zero-width space between the characters of every run without white space longer
// than any word (24 characters): a label that wraps can then break a long name or address of
// someone else's text anywhere instead of growing wider than its window. Words keep whole.
QString breakableText(const QString& text);

}  // namespace kelvra
