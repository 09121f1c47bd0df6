#include "data/subtitles/subtitle_bar.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvra {

namespace {

// No bar shows more than a line or two: text beyond this many UTF-16 units can never be seen, so
// it is not laid out (a very long sentence would otherwise be shaped whole, twice).
constexpr qsizetype kMaxShapedLength = 2000;

QString shapedPart(const QString& text) {
    if (text.size() <= kMaxShapedLength) return text;
    qsizetype cut = kMaxShapedLength;
    if (text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut) + QChar(0x2026);
}

}  // namespace

QFont subtitleFont(double pixelSize, int dpi) {
    QFont font;
    font.setFamilies(
        {QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPointSizeF(std::max(1.0, pixelSize) * 72.0 / std::max(1, dpi));
    return font;
}

QImage renderSubtitleBar(const QString& text, const SubtitleLook& look, const QRect& area) {
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (image.isNull()) return image;

    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.translate(-area.topLeft());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, SubtitleLook::kBarAlpha));
    const QRectF bar(look.bar.x, look.bar.y, look.bar.width, look.bar.height);
    painter.drawRoundedRect(bar, SubtitleLook::kCornerRadius, SubtitleLook::kCornerRadius);

    const QFont font = subtitleFont(look.fontSize, image.logicalDpiY());
    const QRectF box(look.text.x, look.text.y, look.text.width, look.text.height);
    const QString shown = shapedPart(text);

    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LayoutDirectionAuto);
    QTextLayout layout(shown, font, &image);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);

    // The lines the box holds, at least one; one line more tells whether text remains.
    const double lineHeight = QFontMetricsF(font, &image).height();
    const int capacity = std::max(1, static_cast<int>(std::floor(box.height() / lineHeight)));
    std::vector<QTextLine> lines;
    bool more = false;
    double y = 0;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(box.width());
        if (static_cast<int>(lines.size()) == capacity) {
            more = true;
            break;
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
        lines.push_back(line);
    }
    layout.endLayout();

    painter.setPen(QColor::fromRgbF(1, 1, 1, SubtitleLook::kTextAlpha));
    painter.setFont(font);
    // The lines are centred on the box's middle; the box is as high as the font's size, so one
    // line fills it and reaches a little above and below it, still inside the bar.
    const QPointF origin(box.left(), box.center().y() - y / 2);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        if (!(last && more)) {
            lines[i].draw(&painter, origin);
            continue;
        }
        const QString rest = shown.mid(lines[i].textStart());
        const QString elided = QFontMetricsF(font, &image).elidedText(rest, Qt::ElideRight, box.width());
        const QRectF lineBox(box.left(), origin.y() + lines[i].y(), box.width(), lines[i].height());
        painter.drawText(lineBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, elided);
    }
    return image;
}

}  // namespace kelvra
