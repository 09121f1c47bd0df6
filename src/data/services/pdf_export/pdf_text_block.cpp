#include "data/services/pdf_export/pdf_text_block.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace kelvra::pdf {

QString drawableText(const std::string& utf8) {
    const QString in = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    QString out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in.at(i);
        const char16_t u = c.unicode();
        if (u == u'\r') {
            if (i + 1 < in.size() && in.at(i + 1) == u'\n') ++i;
            out.append(QChar::LineSeparator);
        } else if (u == u'\n' || u == QChar::ParagraphSeparator) {
            out.append(QChar::LineSeparator);
        } else if (u == u'\t' || !(u < 0x20 || (u >= 0x7F && u < 0xA0))) {
            out.append(c);
        }
    }
    return out;
}

namespace {

// A run of this many characters without a place to break never fits on one line.
constexpr qsizetype kLongRun = 1000;

// The places where a line may end, ascending: the line boundaries of the Unicode line breaking
// rules and every white space (the layout breaks after white space too).
std::vector<qsizetype> breakPlaces(const QString& text) {
    std::vector<qsizetype> places;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (qsizetype p = finder.toNextBoundary(); p >= 0; p = finder.toNextBoundary()) places.push_back(p);
    std::vector<qsizetype> spaces;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace()) spaces.push_back(i + 1);
    }
    std::vector<qsizetype> merged;
    merged.reserve(places.size() + spaces.size());
    std::merge(places.begin(), places.end(), spaces.begin(), spaces.end(), std::back_inserter(merged));
    return merged;
}

}  // namespace

TextBlock::TextBlock(const QString& text, const QFont& font, double width, Qt::Alignment alignment,
                     QPaintDevice* device, const QList<QTextLayout::FormatRange>& formats)
    : layout_(text, font, device) {
    if (!formats.isEmpty()) layout_.setFormats(formats);
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A line that starts in a run too long for it is broken anywhere, as the option above would
    // break it; but the option measures the rest of the run again for every line, so a long text
    // without spaces would take time that grows with the square of its length.
    QTextOption anywhere = option;
    anywhere.setWrapMode(QTextOption::WrapAnywhere);
    const std::vector<qsizetype> places =
        text.size() > kLongRun ? breakPlaces(text) : std::vector<qsizetype>{};
    bool breakingAnywhere = false;

    layout_.setTextOption(option);
    layout_.setCacheEnabled(true);
    layout_.beginLayout();
    double y = 0;
    qsizetype start = 0;
    for (;;) {
        if (!places.empty()) {
            const auto next = std::upper_bound(places.begin(), places.end(), start);
            const bool longRun = (next == places.end() ? text.size() : *next) - start > kLongRun;
            if (longRun != breakingAnywhere) {
                layout_.setTextOption(longRun ? anywhere : option);
                breakingAnywhere = longRun;
            }
        }
        QTextLine line = layout_.createLine();
        if (!line.isValid()) break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        start = line.textStart() + line.textLength();
    }
    layout_.endLayout();
    layout_.setTextOption(option);
    minHeight_ = QFontMetricsF(font, device).height() + 2;
}

double TextBlock::height() const {
    return std::max(std::ceil(linesHeight(0, lineCount())), minHeight_);
}

double TextBlock::linesHeight(int from, int to) const {
    if (from >= to) return 0;
    const QTextLine first = layout_.lineAt(from);
    const QTextLine last = layout_.lineAt(to - 1);
    return last.y() + last.height() - first.y();
}

int TextBlock::linesFitting(int from, double available) const {
    const int n = lineCount();
    if (from >= n) return 0;
    const double top = layout_.lineAt(from).y();
    int to = from;
    while (to < n) {
        const QTextLine line = layout_.lineAt(to);
        if (line.y() + line.height() - top > available) break;
        ++to;
    }
    return to - from;
}

void TextBlock::drawLines(QPainter& painter, double left, double top, int from, int to) const {
    if (from >= to) return;
    const double shift = top - layout_.lineAt(from).y();
    for (int i = from; i < to; ++i) layout_.lineAt(i).draw(&painter, QPointF(left, shift));
}

}  // namespace kelvra::pdf
