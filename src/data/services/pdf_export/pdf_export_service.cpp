/*
 * Turns a map snapshot into PDF bytes in two passes: the pages are drawn first, then the links are
 * added to the finished bytes. For each node in depthFirst order, makePDF gathers the path from
 * ancestors, the unflagged children and the note, and gives them to one shared drawer. The drawer
 * adds a link table entry for each page, while firstPageOf notes the index at which a node's pages
 * begin. The links have to wait for the second pass because a sub-concept's page is drawn after
 * the page that points to it.
 */
#include "data/services/pdf_export/pdf_export_service.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <unordered_set>

#include "data/pdf_module/pdf_tools.h"
#include "data/services/pdf_export/pdf_detail_pages.h"
#include "data/services/pdf_export/pdf_text_block.h"
#include "domain/entities/export_error.h"
#include "domain/entities/map_snapshot.h"
#include "shared/text.h"

namespace kelvra {

std::vector<const NodeInfo*> PDFExportService::depthFirst(const MapSnapshot& snapshot) {
    const auto childrenOf = snapshot.childrenByParent();
    std::vector<const NodeInfo*> order;
    std::unordered_set<Uuid> visited;
    // An explicit stack instead of recursion: a chain of thousands of concepts needs no deep stack.
    std::vector<const NodeInfo*> stack{&snapshot.root};
    while (!stack.empty()) {
        const NodeInfo* node = stack.back();
        stack.pop_back();
        if (!visited.insert(node->id).second) continue;  // parents that form a loop
        order.push_back(node);
        const auto it = childrenOf.find(node->id);
        if (it == childrenOf.end()) continue;
        // Pushed in reverse because the stack hands back the last one first: with children A and
        // B, B is pushed before A, so A and its subtree come out before B.
        for (auto child = it->second.rbegin(); child != it->second.rend(); ++child) {
            if ((*child)->state != NodeState::flagged) stack.push_back(*child);
        }
    }
    return order;
}

std::vector<const NodeInfo*> PDFExportService::ancestors(
    const Uuid& nodeId, const std::unordered_map<Uuid, const NodeInfo*>& lookup, const Uuid& rootId) {
    std::vector<const NodeInfo*> path;
    std::unordered_set<Uuid> seen;
    auto it = lookup.find(nodeId);
    // A concept met a second time ends the walk: parents that form a loop.
    while (it != lookup.end() && seen.insert(it->first).second) {
        const NodeInfo* node = it->second;
        path.push_back(node);
        if (node->id == rootId || !node->parentId) break;
        it = lookup.find(*node->parentId);
    }
    // The walk climbs from the node, so the result is reversed: gathering B, A, root returns root,
    // A, B.
    return {path.rbegin(), path.rend()};
}

std::vector<PDFExportService::LinkArea> PDFExportService::breadcrumbAreas(
    const std::string& lineText, const std::vector<const NodeInfo*>& path, const PdfRect& line) {
    if (lineText.empty() || path.empty()) return {};
    std::vector<PathPiece> pieces;
    pieces.reserve(path.size());
    for (const NodeInfo* n : path) pieces.push_back({n->id, text::graphemeCount(n->title)});
    return breadcrumbAreas(pieces, line);
}

std::vector<PDFExportService::LinkArea> PDFExportService::breadcrumbAreas(
    const std::vector<PathPiece>& pieces, const PdfRect& line) {
    std::vector<LinkArea> areas;
    std::size_t sum = 0;
    for (const PathPiece& piece : pieces) sum += piece.characters;
    // Avoids a division by zero when no piece has characters; the areas then have width 0.
    if (sum == 0) sum = 1;
    double x = line.x;
    for (const PathPiece& piece : pieces) {
        const double width = line.width * static_cast<double>(piece.characters) / static_cast<double>(sum);
        if (piece.target) areas.push_back({PdfRect{x, line.y, width, line.height}, *piece.target});
        x += width;
    }
    return areas;
}

namespace {

// The board's title (the start concept's where the board has none), cut as a page's title is.
QString documentTitle(const MapSnapshot& snapshot) {
    const std::string& title = snapshot.graph.title.empty() ? snapshot.root.title : snapshot.graph.title;
    QString shown = pdf::drawableText(text::clippedForDisplay(title, pdf::kTitleLimit));
    shown.replace(QChar::LineSeparator, QLatin1Char(' '));
    return shown;
}

}  // namespace

PDFExportService::PDFExportService(std::shared_ptr<pdf::PdfTools> pdfTools)
    : pdfTools_(pdfTools ? std::move(pdfTools) : pdf::PdfTools::beside()) {}

std::string PDFExportService::makePDF(const MapSnapshot& snapshot, std::stop_token stop) const {
    // Fonts and text layout need the GUI application; without it Qt would abort the process.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw ExportError::pdfGenerationFailed();

    const std::vector<const NodeInfo*> pages = depthFirst(snapshot);
    std::unordered_map<Uuid, const NodeInfo*> lookup;
    lookup.reserve(snapshot.nodes.size());
    // The map points into the snapshot, which must stay unchanged while pages are drawn. When an
    // id occurs twice, emplace keeps the first node.
    for (const NodeInfo& n : snapshot.nodes) lookup.emplace(n.id, &n);
    const auto childrenOf = snapshot.childrenByParent();
    const auto notes = snapshot.notesByNode();

    std::unordered_map<Uuid, std::size_t> firstPageOf;
    std::vector<DetailLinkRects> linkTable;
    QByteArray bytes;
    {
        // The writer fills bytes through this buffer, so bytes is read only after painter.end()
        // has succeeded and this scope has closed.
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly)) throw ExportError::pdfGenerationFailed();
        QPdfWriter writer(&buffer);
        writer.setPageSize(
            QPageSize(QSizeF(kPageWidth, kPageHeight), QPageSize::Point, QString(), QPageSize::ExactMatch));
        // Without margins the painter covers the full 595 by 842 page, which the drawer's y flip
        // relies on; it applies its own margin of 20.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        writer.setResolution(72);  // one unit of the painter is one point
        writer.setTitle(documentTitle(snapshot));
        QPainter painter;
        if (!painter.begin(&writer)) throw ExportError::pdfGenerationFailed();
        // The link table must still be empty here: the drawer opens a new page only once the table
        // has entries, since painter.begin has already opened the first.
        pdf::DetailPages drawer(writer, painter, linkTable, stop);
        for (const NodeInfo* node : pages) {
            pdf::DetailContent content;
            content.node = node;
            content.path = ancestors(node->id, lookup, snapshot.root.id);
            if (const auto it = childrenOf.find(node->id); it != childrenOf.end()) {
                for (const NodeInfo* child : it->second) {
                    if (child->state != NodeState::flagged) content.children.push_back(child);
                }
            }
            if (const auto it = notes.find(node->id); it != notes.end()) content.note = it->second;
            // Must come before draw, while the table's size is still the index of the page about
            // to be added: if the first concept takes 3 pages, the second is recorded at 3.
            firstPageOf.emplace(node->id, linkTable.size());
            drawer.draw(content);
        }
        if (!painter.end()) throw ExportError::pdfGenerationFailed();
    }
    if (bytes.isEmpty()) throw ExportError::pdfGenerationFailed();
    return addDetailAnnotations(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                linkTable, firstPageOf, *pdfTools_);
}

}  // namespace kelvra
