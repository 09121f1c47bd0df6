/*
 * Keeps text as a list of runs, each with one character format, and writes them into a document
 * through a cursor. append() joins neighbours of equal format, and insertInto() lays the caller's
 * base, code and link formats around each run's own. Code is recognised by a private property on
 * the format, which markAsCode() sets and isCode() reads.
 */
#include "presentation/richtext/styled_text.h"

#include <QTextCursor>

namespace kelvra {

StyledText StyledText::plain(const QString& text) {
    StyledText out;
    out.append(text);
    return out;
}

void StyledText::append(const QString& text, const QTextCharFormat& format) {
    if (text.isEmpty()) return;
    if (!runs.empty() && runs.back().format == format) {
        runs.back().text += text;
        return;
    }
    runs.push_back({text, format});
}

QString StyledText::plainText() const {
    QString out;
    for (const auto& r : runs) out += r.text;
    return out;
}

bool StyledText::isEmpty() const {
    for (const auto& r : runs)
        if (!r.text.isEmpty()) return false;
    return true;
}

namespace {
// Qt leaves the ids from UserProperty upwards to applications, so this one does not collide with a
// built-in property.
constexpr int kCodeProperty = QTextFormat::UserProperty + 1;
}

void StyledText::markAsCode(QTextCharFormat& format) {
    format.setFontFixedPitch(true);
    format.setProperty(kCodeProperty, true);
}

bool StyledText::isCode(const QTextCharFormat& format) {
    return format.boolProperty(kCodeProperty);
}

void StyledText::insertInto(QTextCursor& cursor, const QTextCharFormat& base, const QTextCharFormat& code,
                            const QTextCharFormat& link) const {
    // Where the shown text ends: trailing line breaks would only add empty lines.
    qsizetype remaining = 0;
    for (const auto& r : runs) remaining += r.text.size();
    // Walks back from the end and goes on to the run before only while a run is nothing but line
    // breaks. For "a" followed by a run of two breaks, remaining drops from 3 to 1; text made only
    // of breaks inserts nothing.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        qsizetype k = it->text.size();
        while (k > 0 && (it->text[k - 1] == u'\n' || it->text[k - 1] == u'\r')) --k;
        remaining -= it->text.size() - k;
        if (k > 0) break;
    }
    // Declared outside the loop so that a CR ending one run and an LF starting the next still make
    // one break.
    QChar previous;
    for (const auto& r : runs) {
        if (remaining <= 0) break;
        QString piece = r.text.left(remaining);
        remaining -= piece.size();
        QString shown;
        shown.reserve(piece.size());
        for (QChar c : piece) {
            if (c == u'\n' && previous == u'\r') {
                previous = c;
                continue;  // CR LF is one break
            }
            previous = c;
            // A line separator breaks the line within the same paragraph, where a newline would
            // start a new block.
            shown += (c == u'\n' || c == u'\r') ? QChar(QChar::LineSeparator) : c;
        }
        QTextCharFormat format = base;
        // A later merge wins where both set a property: the run overrides the base, code overrides
        // the run, and the link format overrides them all.
        format.merge(r.format);
        if (isCode(r.format)) format.merge(code);
        if (r.format.isAnchor()) format.merge(link);
        cursor.insertText(shown, format);
    }
}

}  // namespace kelvra
