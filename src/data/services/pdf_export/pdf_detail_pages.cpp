#include "data/services/pdf_export/pdf_detail_pages.h"

#include <QColor>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

#include "data/services/pdf_export/pdf_markdown.h"
#include "data/services/pdf_export/pdf_text_block.h"
#include "domain/entities/export_error.h"
#include "domain/entities/node_info.h"
#include "domain/entities/note_record.h"
#include "shared/task.h"
#include "shared/text.h"

namespace kelvra::pdf {

namespace {

constexpr double kPageWidth = PDFExportService::kPageWidth;
constexpr double kPageHeight = PDFExportService::kPageHeight;
constexpr double kMargin = 20;
constexpr double kContentWidth = kPageWidth - 2 * kMargin;  // 555
constexpr double kTopLine = kPageHeight - kMargin;          // 822
constexpr double kBadgeWidth = 60;
// Nothing but the back link (y 20 to 34) is drawn below this line.
constexpr double kTextFloor = 40;
// The notes box never reaches below this line.
constexpr double kNotesFloor = 50;
// Titles are cut to this many user-perceived characters before they are laid out in the path
// line.
constexpr std::size_t kPathTitleLimit = 80;
const QString kSeparator = QStringLiteral(" > ");
const QString kEllipsis = QStringLiteral("\u2026");
constexpr PdfRect kBackLinkRect{kMargin, kMargin, kContentWidth, 14};

const QColor& accent() {
    static const QColor c = QColor::fromRgbF(59 / 255.0, 130 / 255.0, 246 / 255.0);
    return c;
}
const QColor& strokeGray() {
    static const QColor c = QColor::fromRgbF(0.8f, 0.8f, 0.8f);
    return c;
}
// Primary text.
const QColor& labelColour() {
    static const QColor c(Qt::black);
    return c;
}
// Secondary text (badge, notes label): a grey dark enough for 4.5:1 on white at these small sizes.
const QColor& grayColour() {
    static const QColor c = QColor::fromRgbF(0.45f, 0.45f, 0.45f);
    return c;
}

QFont systemSans(double pointSize, bool bold) {
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// A title as drawn on a page or in a sub-concept line: cut to the bound.
QString boundedTitle(const std::string& title) {
    return drawableText(text::clippedForDisplay(title, kTitleLimit));
}

// Page space (origin bottom-left, y up) to the painter's space (origin top-left, y down).
double topInPainter(double pageTop) {
    return kPageHeight - pageTop;
}
QRectF toPainter(const PdfRect& r) {
    return QRectF(r.x, kPageHeight - r.y - r.height, r.width, r.height);
}

}  // namespace

DetailPages::DetailPages(QPdfWriter& writer, QPainter& painter, LinkTable& table, std::stop_token stop)
    : writer_(writer),
      painter_(painter),
      table_(table),
      stop_(std::move(stop)),
      pathFont_(systemSans(9, false)),
      titleFont_(systemSans(20, true)),
      badgeFont_(systemSans(8, false)),
      bodyFont_(systemSans(11, false)),
      headingFont_(systemSans(10, true)),
      lineFont_(systemSans(10, false)),
      notesLabelFont_(systemSans(9, true)),
      noteFont_(systemSans(10, false)),
      pathMetrics_(pathFont_, &writer_),
      separatorWidth_(pathMetrics_.horizontalAdvance(kSeparator)),
      ellipsisWidth_(pathMetrics_.horizontalAdvance(kEllipsis)) {}

const DetailPages::PathSegment& DetailPages::pathSegment(const NodeInfo* node) {
    const auto found = pathSegments_.find(node);
    if (found != pathSegments_.end()) return found->second;
    const std::string clipped = text::clippedForDisplay(node->title, kPathTitleLimit);
    QString shown = drawableText(clipped);
    shown.replace(QChar::LineSeparator, QLatin1Char(' '));  // the path is one line
    PathSegment segment{shown, pathMetrics_.horizontalAdvance(shown), text::graphemeCount(clipped)};
    return pathSegments_.emplace(node, std::move(segment)).first->second;
}

void DetailPages::draw(const DetailContent& content) {
    content_ = &content;
    beginPage();
    drawTitleAndBadge();

    const DrawableMarkdown explanation =
        content.node->content
            ? drawableMarkdown(*content.node->content, bodyFont_.pointSizeF(), {accent(), grayColour()})
            : DrawableMarkdown{QStringLiteral("(No content yet.)"), {}};
    const TextBlock body(explanation.text, bodyFont_, kContentWidth, Qt::AlignLeft, &writer_,
                         explanation.formats);
    const PdfRect bodyRect = flowBlock(body, kMargin, kContentWidth, labelColour(), nullptr);
    cursor_ = bodyRect.y - 18;

    drawChildren();
    drawNotes();
    finishPage();
    content_ = nullptr;
}

void DetailPages::beginPage() {
    throwIfCancelled(stop_);
    if (!table_.empty() && !writer_.newPage()) throw ExportError::pdfGenerationFailed();
    table_.emplace_back();
    drawPathLine();
    contentTop_ = cursor_;
}

void DetailPages::finishPage() {
    const TextBlock back(QStringLiteral("← Back to Graph Overview"), lineFont_, kBackLinkRect.width,
                         Qt::AlignLeft, &writer_);
    drawLines(back, accent(), kBackLinkRect.x, kBackLinkRect.top(), 0, std::min(1, back.lineCount()));
    table_.back().backToOverview = kBackLinkRect;
}

void DetailPages::continueOnNextPage() {
    finishPage();
    beginPage();
}

// The path on one line: whole when it fits, else the top concept, an ellipsis and as many of the
// nearest concepts as fit; when not even the concept itself fits beside the top one, an ellipsis
// and the concept's title shortened to the line.
void DetailPages::drawPathLine() {
    const auto& path = content_->path;
    QString text;
    std::vector<PDFExportService::PathPiece> pieces;
    const auto add = [&](const QString& piece, std::optional<Uuid> target, std::size_t characters) {
        if (!pieces.empty()) text += kSeparator;
        text += piece;
        pieces.push_back({std::move(target), characters});
    };
    const auto addShortened = [&](const NodeInfo* node, double room) {
        const QString shortened = pathMetrics_.elidedText(pathSegment(node).text, Qt::ElideRight, room);
        add(shortened, node->id, text::graphemeCount(shortened.toStdString()));
    };
    // A little slack: the line is laid out as a whole, the pieces were measured one by one.
    const double room = kContentWidth - 2;
    const std::size_t n = path.size();
    double whole = n > 1 ? separatorWidth_ * static_cast<double>(n - 1) : 0;
    for (const NodeInfo* node : path) whole += pathSegment(node).width;
    if (whole <= room) {
        for (const NodeInfo* node : path) add(pathSegment(node).text, node->id, pathSegment(node).characters);
    } else if (n == 1) {
        addShortened(path.front(), room);
    } else {
        double used = pathSegment(path.front()).width + separatorWidth_ + ellipsisWidth_;
        std::size_t from = n;  // the first of the nearest concepts shown
        while (from > 1 && used + separatorWidth_ + pathSegment(path[from - 1]).width <= room) {
            used += separatorWidth_ + pathSegment(path[from - 1]).width;
            --from;
        }
        if (from < n) {
            add(pathSegment(path.front()).text, path.front()->id, pathSegment(path.front()).characters);
            add(kEllipsis, std::nullopt, 1);
            for (std::size_t i = from; i < n; ++i)
                add(pathSegment(path[i]).text, path[i]->id, pathSegment(path[i]).characters);
        } else {
            add(kEllipsis, std::nullopt, 1);
            addShortened(path.back(), room - ellipsisWidth_ - separatorWidth_);
        }
    }
    const TextBlock line(text, pathFont_, kContentWidth, Qt::AlignLeft, &writer_);
    const double h =
        line.lineCount() <= 1 ? line.height() : std::max(std::ceil(line.linesHeight(0, 1)), line.minHeight());
    const PdfRect rect{kMargin, kTopLine - h, kContentWidth, h};
    drawLines(line, accent(), rect.x, rect.top(), 0, std::min(1, line.lineCount()));
    if (!text.isEmpty()) table_.back().breadcrumbs = PDFExportService::breadcrumbAreas(pieces, rect);
    cursor_ = rect.y - 10;
}

void DetailPages::drawLines(const TextBlock& block, const QColor& colour, double x, double top, int from,
                            int to) {
    painter_.setPen(colour);
    block.drawLines(painter_, x, topInPainter(top), from, to);
}

// Draws a block at the cursor. A block that reaches below the text floor is split between lines
// and continues at the top of follow-on pages. Returns the rectangle of its last part; each part
// becomes a link area to `linkTarget` on its page when one is given.
PdfRect DetailPages::flowBlock(const TextBlock& block, double x, double width, const QColor& colour,
                               const NodeInfo* linkTarget) {
    const auto record = [&](const PdfRect& rect) {
        if (linkTarget) table_.back().children.push_back({rect, linkTarget->id});
    };
    const double whole = block.height();
    if (cursor_ - whole >= kTextFloor) {
        const PdfRect rect{x, cursor_ - whole, width, whole};
        drawLines(block, colour, x, rect.top(), 0, block.lineCount());
        record(rect);
        return rect;
    }
    const int n = block.lineCount();
    int line = 0;
    PdfRect rect{x, cursor_, width, 0};
    while (line < n) {
        int fit = block.linesFitting(line, cursor_ - kTextFloor);
        if (fit == 0 && !pageIsEmpty()) {
            continueOnNextPage();
            continue;
        }
        fit = std::max(fit, 1);  // a single line taller than a page is drawn, cut at the page edge
        const bool last = line + fit == n;
        const double lines = block.linesHeight(line, line + fit);
        const double h = last ? std::max(std::ceil(lines), block.minHeight()) : lines;
        rect = PdfRect{x, cursor_ - h, width, h};
        drawLines(block, colour, x, rect.top(), line, line + fit);
        record(rect);
        line += fit;
        if (line < n) continueOnNextPage();
    }
    return rect;
}

void DetailPages::drawTitleAndBadge() {
    const NodeInfo& node = *content_->node;
    const TextBlock title(boundedTitle(node.title), titleFont_, kContentWidth - kBadgeWidth, Qt::AlignLeft,
                          &writer_);
    const PdfRect titleRect = flowBlock(title, kMargin, kContentWidth - kBadgeWidth, labelColour(), nullptr);

    const PdfRect badgeRect{kPageWidth - kMargin - kBadgeWidth, titleRect.y + 2, kBadgeWidth, 14};
    const TextBlock badge(QStringLiteral("Depth %1").arg(node.depth), badgeFont_, badgeRect.width,
                          Qt::AlignRight, &writer_);
    drawLines(badge, grayColour(), badgeRect.x, badgeRect.top(), 0, std::min(1, badge.lineCount()));
    cursor_ = titleRect.y - 16;
}

void DetailPages::drawChildren() {
    const auto& children = content_->children;
    if (children.empty()) return;
    std::deque<TextBlock> lines;  // a text layout does not move
    for (const NodeInfo* child : children) {
        lines.emplace_back(QStringLiteral("• ") + boundedTitle(child->title), lineFont_, kContentWidth,
                           Qt::AlignLeft, &writer_);
    }
    // The heading keeps at least the first line with it.
    const double firstLine = std::min(lines.front().height(), lines.front().linesHeight(0, 1));
    if (cursor_ - 22 - firstLine < kTextFloor && !pageIsEmpty()) continueOnNextPage();

    const TextBlock heading(QStringLiteral("Sub-concepts"), headingFont_, kContentWidth, Qt::AlignLeft,
                            &writer_);
    drawLines(heading, labelColour(), kMargin, cursor_, 0, std::min(1, heading.lineCount()));
    cursor_ -= 22;

    for (std::size_t i = 0; i < children.size(); ++i) {
        const PdfRect rect = flowBlock(lines[i], kMargin, kContentWidth, accent(), children[i]);
        cursor_ = rect.y - 4;
    }
    cursor_ -= 8;
}

// The note in a framed box below the blocks above: the box reaches down to the note's end plus
// 30, never below the notes floor. A note that does not fit continues in a box on follow-on
// pages; when not even its first line fits, the box starts on the next page.
void DetailPages::drawNotes() {
    const NoteRecord* note = content_->note;
    if (!note || note->content.empty()) return;
    const TextBlock text(drawableText(note->content), noteFont_, kContentWidth - 8, Qt::AlignLeft, &writer_);
    const TextBlock label(QStringLiteral("My Notes"), notesLabelFont_, kContentWidth - 12, Qt::AlignLeft,
                          &writer_);

    const int n = text.lineCount();
    int line = 0;
    while (line < n) {
        // The note's text runs from 12 below the box's top down to 6 above its bottom.
        const double room = cursor_ - 12 - (kNotesFloor + 6);
        int fit = text.linesFitting(line, room);
        if (fit == 0 && !pageIsEmpty()) {
            continueOnNextPage();
            continue;
        }
        fit = std::max(fit, 1);
        const bool last = line + fit == n;
        const double t =
            last ? std::max(std::ceil(text.linesHeight(line, n)), line == 0 ? text.height() : 0.0) : room;
        const double bottom = std::max(cursor_ - t - 30, kNotesFloor);
        const PdfRect box{kMargin, bottom, kContentWidth, cursor_ - bottom};

        painter_.setPen(QPen(strokeGray(), 1));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawRect(toPainter(box));
        drawLines(label, grayColour(), kMargin + 6, box.top() - 2, 0, std::min(1, label.lineCount()));
        drawLines(text, labelColour(), kMargin + 6, box.top() - 12, line, line + fit);

        cursor_ = box.y;
        line += fit;
        if (line < n) continueOnNextPage();
    }
}

}  // namespace kelvra::pdf
