#include "data/services/pdf_export/pdf_text_block.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLine>
#include <QTextOption>
#include <cmath>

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

TextBlock::TextBlock(const QString& text, const QFont& font, double width, Qt::Alignment alignment,
                     QPaintDevice* device)
    : layout_(text, font, device) {
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_.setTextOption(option);
    layout_.setCacheEnabled(true);
    layout_.beginLayout();
    double y = 0;
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout_.endLayout();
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
