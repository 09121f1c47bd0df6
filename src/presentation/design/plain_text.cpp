/*
 * Turns text into forms that Qt widgets show literally: escaped for tooltips, and with extra break
 * points for labels that wrap.
 */
#include "presentation/design/plain_text.h"

#include <QTextDocument>
#include <QWidget>

namespace kelvra {

QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

void setPlainToolTip(QWidget* widget, const QString& text) {
    widget->setToolTip(plainToolTip(text));
    widget->setAccessibleDescription(text);
}

QString breakableText(const QString& text) {
    constexpr qsizetype kLongestWord = 24;
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        if (text.at(at).isSpace()) {
            out += text.at(at++);
            continue;
        }
        qsizetype end = at;
        while (end < text.size() && !text.at(end).isSpace()) ++end;
        // A run of 24 characters is copied whole. One of 25 plain letters gains 24 break points,
        // one before each letter but the first.
        if (end - at <= kLongestWord) {
            out += QStringView(text).mid(at, end - at);
        } else {
            // A run longer than any word may break between any two characters (never inside a
            // surrogate pair or before a combining mark).
            for (qsizetype i = at; i < end; ++i) {
                const QChar c = text.at(i);
                if (i > at && !c.isLowSurrogate() && !c.isMark()) out += QChar(0x200B);
                out += c;
            }
        }
        // The character at the old position was not white space, so end lies past it and each
        // round moves on.
        at = end;
    }
    return out;
}

}  // namespace kelvra
