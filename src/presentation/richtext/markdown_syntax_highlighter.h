#pragma once

#include <QColor>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace kelvra {

// The colours of Markdown source, one set for the light and one for the dark appearance. Every
// colour reads at 4.5:1 or better on the light or dark backgrounds of the application.
struct MarkdownSyntaxTheme {
    QColor heading;
    QColor marker;   // list markers, quote markers, thematic breaks, emphasis markers
    QColor code;     // code spans and code blocks
    QColor link;     // link and image texts
    QColor address;  // link and image targets, autolinks
    QColor quote;

    static const MarkdownSyntaxTheme& light();
    static const MarkdownSyntaxTheme& dark();
};

// Colours Markdown source in a text document: headings, list and quote markers, thematic
// breaks, fenced and indented code, code spans, strong and emphasised text, links and images.
// It only lays formats over the text (the document's content and its undo history stay as they
// are) and, like every QSyntaxHighlighter, re-colours only the lines an edit touched (and the
// ones after them while a code fence opens or closes).
class MarkdownSyntaxHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit MarkdownSyntaxHighlighter(QTextDocument* document, bool dark = false);

    bool dark() const { return dark_; }
    // Switches the colour set and re-colours the whole document.
    void setDark(bool dark);

    // Lines coloured since construction, for tests of how much an edit re-colours.
    long long linesHighlighted() const { return linesHighlighted_; }

protected:
    void highlightBlock(const QString& text) override;

private:
    void highlightInline(const QString& text, qsizetype from);
    const MarkdownSyntaxTheme& theme() const {
        return dark_ ? MarkdownSyntaxTheme::dark() : MarkdownSyntaxTheme::light();
    }

    bool dark_ = false;
    long long linesHighlighted_ = 0;
};

}  // namespace kelvra
