/*
 * Turns a share card into a picture in two steps: measure, then paint. The texts become
 * QTextDocuments of one fixed width, and their heights are stacked into rectangles in points,
 * which give the picture's size. Only then is the buffer allocated and each document painted into
 * its rectangle. One Parts object holds the documents for both steps, so what was measured is what
 * gets painted. The theme supplies colours but no fonts, so it does not affect where things lie.
 */
#include "presentation/views/share/share_card_renderer.h"

#include <sys/mman.h>

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "presentation/design/sv_theme.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/typography.h"
#include "presentation/richtext/markdown_inline.h"
#include "presentation/richtext/styled_text.h"

namespace kelvra {
namespace {

const QString kFooterText = QStringLiteral("Made with Kelvra");
const QString kFooterSymbol = QStringLiteral("graduationcap.fill");
constexpr double kFooterSize = 11;

// Without a document margin the measured height is that of the text alone. Wrapping may break
// inside a word, so a long unbroken address continues on the next line instead of running past the
// 584 points (640 - 2 * 28).
std::unique_ptr<QTextDocument> column(const QFont& font) {
    auto doc = std::make_unique<QTextDocument>();
    doc->setDocumentMargin(0);
    doc->setDefaultFont(font);
    doc->setTextWidth(ShareCardRenderer::kColumnWidth);
    doc->setUndoRedoEnabled(false);
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    return doc;
}

QTextCharFormat colored(const QFont& font, const QColor& color) {
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    return format;
}

// The text's lines (split at LF, CR and CR LF), each with its runs. Trailing empty lines are
// dropped. Each line becomes a paragraph of its own: one long paragraph with many styled runs
// lays out in time that grows with the square of its length.
std::vector<StyledText> lines(const StyledText& text) {
    // Starting with one line keeps out.back() valid for the first piece, and an empty text yields
    // one empty line rather than none.
    std::vector<StyledText> out(1);
    // Kept across runs: a CR that ends one run and an LF that starts the next still make one
    // break. For "a", CR, LF, "b" the CR closes the first line, the LF is skipped and "b" fills
    // the second.
    QChar previous;
    for (const auto& run : text.runs) {
        QString piece;
        for (QChar c : run.text) {
            const bool crlf = c == u'\n' && previous == u'\r';
            previous = c;
            if (crlf) continue;
            if (c == u'\n' || c == u'\r') {
                if (!piece.isEmpty()) out.back().append(piece, run.format);
                piece.clear();
                out.emplace_back();
            } else {
                piece += c;
            }
        }
        if (!piece.isEmpty()) out.back().append(piece, run.format);
    }
    while (out.size() > 1 && out.back().isEmpty()) out.pop_back();
    return out;
}

// A new document already has one empty block, which takes the first line. Blocks are added just
// between lines, so three lines make three paragraphs.
void insertLines(QTextCursor& cursor, const StyledText& text, const QTextCharFormat& base,
                 const QTextCharFormat& code = {}, const QTextCharFormat& link = {}) {
    bool first = true;
    for (const StyledText& line : lines(text)) {
        if (!first) cursor.insertBlock();
        first = false;
        line.insertInto(cursor, base, code, link);
    }
}

}  // namespace

// Defined here because the header merely declares QTextDocument, and unique_ptr needs the complete
// type to delete it.
ShareCardRenderer::Texts::Texts() = default;
ShareCardRenderer::Texts::Texts(Texts&&) noexcept = default;
ShareCardRenderer::Texts::~Texts() = default;

// The title and explanation documents exist for every card, even when their text is empty, and
// Parts relies on that for the explanation. A null children document marks a card without
// children.
ShareCardRenderer::Texts ShareCardRenderer::texts(const ShareCard& card, const SVTheme& theme) {
    Texts out;
    const QFont titleFont = Typography::system(26, QFont::Bold);
    out.title = column(titleFont);
    QTextCursor(out.title.get()).insertText(card.title, colored(titleFont, theme.textPrimary));

    const QFont bodyFont = Typography::system(14);
    out.explanation = column(bodyFont);
    if (!card.explanation.isEmpty()) {
        QTextCursor cursor(out.explanation.get());
        const QTextCharFormat base = colored(bodyFont, theme.textPrimary);
        // Inline Markdown only; what does not convert is shown as written.
        if (auto styled = MarkdownInline::convert(card.explanation)) {
            QTextCharFormat code;
            // Takes over the family alone: the 13 passed to monospaced() does not reach this
            // format.
            code.setFontFamilies({Typography::monospaced(13).family()});
            QTextCharFormat link;
            link.setForeground(theme.textAccent);
            link.setFontUnderline(true);
            insertLines(cursor, *styled, base, code, link);
        } else {
            insertLines(cursor, StyledText::plain(card.explanation), base);
        }
    }

    if (!card.childTitles.isEmpty()) {
        const QFont childFont = Typography::system(13);
        out.children = column(childFont);
        QTextCursor cursor(out.children.get());
        const QTextCharFormat format = colored(childFont, theme.textSecondary);
        for (qsizetype i = 0; i < card.childTitles.size(); ++i) {
            if (i > 0) cursor.insertBlock();
            QTextBlockFormat block;
            // insertBlock() hands the previous block's format on, so the margin is set anew for
            // each line. The last one gets 0, which keeps a trailing gap out of the measured
            // height: three children get 6, 6 and 0.
            block.setBottomMargin(i + 1 < card.childTitles.size() ? kChildSpacing : 0);
            cursor.setBlockFormat(block);
            cursor.insertText(QStringLiteral("•  ") + card.childTitles[i], format);
        }
    }
    return out;
}

namespace {

// The card's texts with where they go.
struct Parts {
    ShareCardRenderer::Texts texts;
    QFont footerFont = Typography::system(kFooterSize, QFont::Medium);

    Parts(const ShareCard& card, const SVTheme& theme) : texts(ShareCardRenderer::texts(card, theme)) {}

    // Rounded up, so a text of 33.2 points takes 34 and the next part starts on a whole point
    // again.
    static qreal height(const QTextDocument* doc) {
        return doc ? std::ceil(doc->documentLayout()->documentSize().height()) : 0;
    }
    // An empty explanation takes no room; the spacing around it stays.
    qreal explanationHeight() const {
        return texts.explanation->isEmpty() ? 0 : height(texts.explanation.get());
    }
    qreal footerHeight() const {
        return std::max<qreal>(kFooterSize, std::ceil(QFontMetricsF(footerFont).height()));
    }

    // Runs down the card with y as the top of the next part. Take a title 31 high, no explanation,
    // no children and a footer 14 high: the title starts at 36 (8 + 28), the explanation at 83
    // with height 0, y moves on to 99, and the footer spans 107 to 121. The inset puts the card's
    // bottom at 149, and the margin makes the picture 157 high.
    ShareCardRenderer::Layout layout() const {
        using R = ShareCardRenderer;
        ShareCardRenderer::Layout out;
        const qreal left = R::kMargin + R::kInset;
        qreal y = R::kMargin + R::kInset;
        out.title = QRectF(left, y, R::kColumnWidth, height(texts.title.get()));
        y = out.title.bottom() + R::kSpacing;
        out.explanation = QRectF(left, y, R::kColumnWidth, explanationHeight());
        y = out.explanation.bottom() + R::kSpacing;
        if (texts.children) {
            out.children = QRectF(left, y, R::kColumnWidth, height(texts.children.get()));
            y = out.children.bottom() + R::kSpacing;
        }
        out.footer = QRectF(left, y + R::kFooterGap, R::kColumnWidth, footerHeight());
        const qreal cardBottom = out.footer.bottom() + R::kInset;
        out.card = QRectF(R::kMargin, R::kMargin, R::kCardWidth, cardBottom - R::kMargin);
        out.size = QSizeF(R::kCardWidth + 2 * R::kMargin, cardBottom + R::kMargin);
        return out;
    }
};

// A picture of `pixels`, transparent. A tall card takes tens of megabytes, and touching fresh
// memory page by page costs more than drawing the card, so the buffer is asked for in huge pages
// where the system offers them.
QImage largeImage(QSize pixels) {
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    // Widened before multiplying, so a tall picture cannot overflow int. At scale 2 a row is 1312
    // pixels or 5248 bytes, and the huge page path begins at 400 rows.
    const std::size_t bytesPerLine = std::size_t(pixels.width()) * 4;
    const std::size_t bytes = bytesPerLine * std::size_t(pixels.height());
    if (pixels.isEmpty() || bytes < kHugePage) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }
    // The size given to aligned_alloc should be a multiple of the alignment, so 3 MiB becomes 4
    // MiB.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* data = std::aligned_alloc(kHugePage, rounded);
    if (!data) return {};
    ::madvise(data, rounded, MADV_HUGEPAGE);
    // Has to follow madvise(): this is the first touch of the memory, and the system picks the
    // page size at that moment.
    std::memset(data, 0, bytes);  // transparent
    // QImage uses the buffer without copying it and calls the cleanup function when the last image
    // sharing it goes away.
    return QImage(
        static_cast<uchar*>(data), pixels.width(), pixels.height(), static_cast<qsizetype>(bytesPerLine),
        QImage::Format_ARGB32_Premultiplied, [](void* p) { std::free(p); }, data);
}

// The layout draws from its own origin, so the painter is moved to the part's corner and the clip
// is given in the document's coordinates. Absent children and an empty explanation are skipped.
void drawDocument(QPainter& p, const QTextDocument* doc, const QRectF& at) {
    if (!doc || at.height() <= 0) return;
    p.save();
    p.translate(at.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(QPointF(0, 0), at.size());
    doc->documentLayout()->draw(&p, context);
    p.restore();
}

}  // namespace

ShareCardRenderer::Layout ShareCardRenderer::layout(const ShareCard& card) {
    return Parts(card, SVTheme::palette(false, false)).layout();
}

QImage ShareCardRenderer::render(const ShareCard& card, qreal scale) {
    return render(card, SVTheme::palette(false, false), scale);
}

QImage ShareCardRenderer::render(const ShareCard& card, const SVTheme& theme, qreal scale) {
    const Parts parts(card, theme);
    const Layout at = parts.layout();
    // Rounded up so that a fractional scale cuts nothing: 157 points at 1.5 are 235.5 pixels and
    // take 236.
    const QSize pixels(static_cast<int>(std::ceil(at.size.width() * scale)),
                       static_cast<int>(std::ceil(at.size.height() * scale)));
    QImage image = largeImage(pixels);
    if (image.isNull()) return {};
    // Set before the painter is created, which from then on takes its coordinates in points; the
    // rectangles of the layout can be used unscaled.
    image.setDevicePixelRatio(scale);

    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(at.card, kCornerRadius, kCornerRadius);
    p.fillPath(shape, theme.sidebarBackground);
    // Everything else lies inside the inset: no clipping to the rounded shape is needed.

    drawDocument(p, parts.texts.title.get(), at.title);
    drawDocument(p, parts.texts.explanation.get(), at.explanation);
    drawDocument(p, parts.texts.children.get(), at.children);

    // The footer: the cap and the brand line at the leading edge, centred on one line.
    const QPixmap cap =
        SymbolIcon::pixmap(kFooterSymbol, static_cast<int>(kFooterSize), theme.textTertiary, scale);
    const qreal mid = at.footer.center().y();
    p.drawPixmap(QPointF(at.footer.left(), mid - kFooterSize / 2), cap);
    p.setFont(parts.footerFont);
    p.setPen(theme.textTertiary);
    // The text starts 17 points in (11 for the symbol, 6 of gap) and is narrowed by the same 17,
    // so its right edge stays on the column's.
    const QRectF text(at.footer.left() + kFooterSize + 6, at.footer.top(),
                      at.footer.width() - kFooterSize - 6, at.footer.height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, kFooterText);
    p.end();
    return image;
}

}  // namespace kelvra
