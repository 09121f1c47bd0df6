#pragma once

// One block of text laid out for a PDF page: wrapped at word boundaries (anywhere when a
// word is wider than the block), measured by lines so that a block can be split across pages.
// Never interprets the text as rich text: its parts are set apart only by the formats given.

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <string>

class QPainter;
class QPaintDevice;

namespace kelvra::pdf {

// The text as drawn: line ends (LF, CR, CR LF, U+2029) become line breaks, and control
// characters other than tab (NUL included) are dropped. Invalid UTF-8 becomes U+FFFD.
QString drawableText(const std::string& utf8);

class TextBlock {
public:
    // `formats` set parts of the text apart (ranges of `text`, in order).
    TextBlock(const QString& text, const QFont& font, double width, Qt::Alignment alignment,
              QPaintDevice* device, const QList<QTextLayout::FormatRange>& formats = {});

    int lineCount() const { return layout_.lineCount(); }
    // Where line `i` starts in the text.
    int lineStart(int i) const { return layout_.lineAt(i).textStart(); }
    // The block's height: its lines' height rounded up to a whole point, at least the font's
    // height plus 2.
    double height() const;
    // The least height of a block: the font's height plus 2.
    double minHeight() const { return minHeight_; }
    // The height of lines [from, to), not rounded.
    double linesHeight(int from, int to) const;
    // How many lines from `from` on fit into `available` points of height.
    int linesFitting(int from, double available) const;
    // Draws lines [from, to) with the first line's top at `top` (page coordinates, y down) and
    // the block's left edge at `left`.
    void drawLines(QPainter& painter, double left, double top, int from, int to) const;

private:
    QTextLayout layout_;
    double minHeight_ = 0;
};

}  // namespace kelvra::pdf
