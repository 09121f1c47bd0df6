#pragma once

#include <QString>
#include <QTextCharFormat>
#include <vector>

class QTextCursor;

namespace kelvra {

// Text as a row of runs, each with the character format that sets it apart (italic, bold,
// monospaced, a link, a highlight background). Runs carry only what differs from the text
// they sit in: font size, weight and colour come from where the text is shown. Model text is
// never read as HTML here: it goes in as plain characters.
struct StyledText {
    struct Run {
        QString text;
        QTextCharFormat format;
    };
    std::vector<Run> runs;

    // One run without any format.
    static StyledText plain(const QString& text);

    void append(const QString& text, const QTextCharFormat& format = {});
    QString plainText() const;
    bool isEmpty() const;

    // Inserts the runs at the cursor, each run's format merged over `base`, then `code` merged
    // over code runs and `link` over link runs. Line feeds and carriage returns become line
    // separators inside the current paragraph; the ones at the very end are left out.
    void insertInto(QTextCursor& cursor, const QTextCharFormat& base, const QTextCharFormat& code = {},
                    const QTextCharFormat& link = {}) const;

    // Code runs (code spans, code blocks) carry a mark of their own.
    static void markAsCode(QTextCharFormat& format);
    static bool isCode(const QTextCharFormat& format);
};

}  // namespace kelvra
