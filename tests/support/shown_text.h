#pragma once

// What a reader sees of a text Qt may take for markup: a tooltip, or a label whose text format
// is automatic, that looks like markup is shown as rich text.

#include <QLabel>
#include <QString>
#include <QTextDocument>

namespace kelvra::test {

// Outside text that Qt would show as a red heading, a table and a broken image.
inline const QString kMarkupTitle =
    QStringLiteral("<h1 style='color:red'>Big</h1><table><tr><td>x</td></tr></table><img src=x>");

// The text a tooltip shows.
inline QString shownToolTip(const QString& tooltip) {
    if (!Qt::mightBeRichText(tooltip)) return tooltip;
    QTextDocument document;
    document.setHtml(tooltip);
    return document.toPlainText();
}

// The text a label (or a message box) with this text and format shows.
inline QString shownText(const QString& text, Qt::TextFormat format) {
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text))) return text;
    QTextDocument document;
    if (format == Qt::MarkdownText)
        document.setMarkdown(text);
    else
        document.setHtml(text);
    return document.toPlainText();
}
inline QString shownText(const QLabel& label) {
    return shownText(label.text(), label.textFormat());
}

}  // namespace kelvra::test
