#pragma once

// Draws the pages of one concept onto a PDF being written: the page itself and, when its text
// does not fit, follow-on pages that repeat the path line and the back link. Records the link
// areas of every page drawn.

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <cstddef>
#include <stop_token>
#include <unordered_map>
#include <vector>

#include "data/services/pdf_export/pdf_export_service.h"

class QColor;
class QPainter;
class QPdfWriter;

namespace kelvra {
struct NodeInfo;
struct NoteRecord;
}  // namespace kelvra

namespace kelvra::pdf {

class TextBlock;

// Titles are cut to this many user-perceived characters before they are laid out on a concept's
// own page and in a sub-concept line (a title never needs more than a page).
inline constexpr std::size_t kTitleLimit = 500;

// What one concept's pages show.
struct DetailContent {
    const NodeInfo* node = nullptr;
    std::vector<const NodeInfo*> path;      // from the top down to the node; empty when unknown
    std::vector<const NodeInfo*> children;  // the visible sub-concepts, in page order
    const NoteRecord* note = nullptr;
};

class DetailPages {
public:
    using LinkTable = std::vector<PDFExportService::DetailLinkRects>;

    // `painter` is active on `writer`, whose first page is open and still empty.
    DetailPages(QPdfWriter& writer, QPainter& painter, LinkTable& table, std::stop_token stop);

    // Draws the concept's pages, starting a new page unless none was drawn yet; one entry of the
    // link table per page drawn. Throws ExportError::pdfGenerationFailed when a page cannot be
    // opened and CancellationError when stopped between pages.
    void draw(const DetailContent& content);

private:
    // A concept's title as the path line shows it, laid out once for the whole document.
    struct PathSegment {
        QString text;
        double width = 0;
        std::size_t characters = 0;
    };
    const PathSegment& pathSegment(const NodeInfo* node);

    void beginPage();
    void finishPage();
    void continueOnNextPage();
    void drawPathLine();
    PdfRect flowBlock(const TextBlock& block, double x, double width, const QColor& colour,
                      const NodeInfo* linkTarget);
    void drawLines(const TextBlock& block, const QColor& colour, double x, double top, int from, int to);
    void drawTitleAndBadge();
    void drawChildren();
    void drawNotes();
    bool pageIsEmpty() const { return cursor_ >= contentTop_; }

    QPdfWriter& writer_;
    QPainter& painter_;
    LinkTable& table_;
    std::stop_token stop_;
    QFont pathFont_, titleFont_, badgeFont_, bodyFont_, headingFont_, lineFont_, notesLabelFont_, noteFont_;
    QFontMetricsF pathMetrics_;
    double separatorWidth_ = 0, ellipsisWidth_ = 0;
    std::unordered_map<const NodeInfo*, PathSegment> pathSegments_;

    const DetailContent* content_ = nullptr;
    double cursor_ = 0;      // y of the next block's top, page space (y up)
    double contentTop_ = 0;  // the cursor right below this page's path line
};

}  // namespace kelvra::pdf
