// A text block breaks its lines where Qt's word-then-anywhere wrapping breaks them, long runs
// without a space included.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPdfWriter>
#include <QTextLayout>
#include <vector>

#include "data/services/pdf_export/pdf_text_block.h"

namespace kelvra {
namespace {

// Both the block under test and Qt's reference layout take this font, so a difference in line
// starts can't come from different metrics. Hinting is off so that glyph widths are not fitted to
// a pixel grid.
QFont blockFont() {
    QFont font(QStringLiteral("sans-serif"));
    font.setPointSizeF(11);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Where Qt's own layout of the text, wrapped at word boundaries or else anywhere, starts its lines.
std::vector<int> qtLineStarts(const QString& text, QPaintDevice* device, double width) {
    // Laying out against the same device as the block makes both measure text at its resolution.
    QTextLayout layout(text, blockFont(), device);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<int> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        // The width decides how much text the line takes, so it has to be set before the next
        // createLine(), which carries on where this line ends.
        line.setLineWidth(width);
        starts.push_back(line.textStart());
    }
    layout.endLayout();
    return starts;
}

TEST(PdfTextBlock, LinesBreakWhereWordThenAnywhereWrappingBreaksThem) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    QPdfWriter writer(&buffer);
    // At 72 dpi one device unit is one point, so the widths below are in points.
    writer.setResolution(72);

    QString words;
    while (words.size() < 6000) words += QStringLiteral("Energy moves through the system in small steps. ");
    QString runs;  // runs of every length around the bound, after spaces and after line breaks
    // Lengths go from 900 to 1291 characters (900 + 17 * 23), each run in its own letter from a to
    // x. Where i is divisible by 3 a line separator follows, otherwise ordinary words do.
    for (int i = 0; i < 24; ++i)
        runs += QString(900 + 17 * i, QChar(u'a' + i)) +
                (i % 3 ? QStringLiteral(" tail words ") : QStringLiteral("\u2028"));
    const struct {
        const char* name;
        QString text;
    } rows[] = {
        {"words", words},
        {"a long run between words", QStringLiteral("Some words before ") + QString(12000, u'x') +
                                         QStringLiteral(" and after it, then more ") + words},
        {"one run", QString(9000, u'y')},
        {"runs of many lengths", runs},
        {"an address", QStringLiteral("https://example.org/") + QString(4000, u'p') +
                           QStringLiteral("/index.html?x=1 done")},
        {"wide and narrow letters", QString(3000, u'W') + QString(3000, u'i') + QStringLiteral(" end")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A wide and a narrow column move the break positions, so the same text is cut at
        // different places.
        for (double width : {555.0, 120.0}) {
            const pdf::TextBlock block(row.text, blockFont(), width, Qt::AlignLeft, &writer);
            std::vector<int> starts;
            for (int i = 0; i < block.lineCount(); ++i) starts.push_back(block.lineStart(i));
            EXPECT_EQ(starts, qtLineStarts(row.text, &writer, width)) << width;
        }
    }
}

}  // namespace
}  // namespace kelvra
