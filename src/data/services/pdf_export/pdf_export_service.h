#pragma once

// The board as a printable PDF: one A4 page for the start concept and one for every concept below
// it that is neither flagged nor under a flagged concept, depth first, each page showing the
// concept's path, title, depth, explanation, sub-concepts and the user's note, with live links:
// each path segment and sub-concept line jumps to that concept's page, and the back link at the
// foot of every page jumps to the first page.
//
// Text that does not fit on a concept's page continues on follow-on pages of the same concept
// (they repeat the path line and the back link); links always lead to a concept's first page.
// The path line is one line: when the whole path does not fit, it shows the top concept, an
// ellipsis and as many of the nearest concepts as fit. Titles are cut to a bound before they are
// laid out (a page's title and sub-concept lines, shorter ones in the path line).

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/repositories/pdf_exporter.h"
#include "shared/uuid.h"

namespace kelvra {

struct MapSnapshot;
struct NodeInfo;

namespace pdf {
class PdfTools;
}

// A rectangle in PDF page space: points, origin at the bottom-left corner of the page, y up.
struct PdfRect {
    double x = 0;
    double y = 0;  // the lowest edge
    double width = 0;
    double height = 0;

    double top() const { return y + height; }
    friend bool operator==(const PdfRect&, const PdfRect&) = default;
};

class PDFExportService final : public PdfExporter {
public:
    static constexpr double kPageWidth = 595;
    static constexpr double kPageHeight = 842;

    // The links are added by `pdfTools` (none: the PDF module beside the executable).
    explicit PDFExportService(std::shared_ptr<pdf::PdfTools> pdfTools = nullptr);

    // One link area and the concept it leads to.
    struct LinkArea {
        PdfRect rect;
        Uuid targetNodeId;
        friend bool operator==(const LinkArea&, const LinkArea&) = default;
    };

    // The link areas of one drawn page.
    struct DetailLinkRects {
        std::optional<PdfRect> backToOverview;  // leads to the first page
        std::vector<LinkArea> breadcrumbs;      // one per path segment drawn, in path order
        std::vector<LinkArea> children;         // one per sub-concept line (or line part), in drawing order
    };

    // The document's bytes. Safe to call on any thread of a process that has a QGuiApplication
    // (the text is laid out with Qt's fonts); keeps no state between calls. Checks `stop` between
    // pages and throws CancellationError when it is set. Throws ExportError::pdfGenerationFailed
    // when the document cannot be made (no QGuiApplication, the drawing or the link pass fails,
    // the PDF module cannot be opened): then no partial document is returned.
    std::string makePDF(const MapSnapshot& snapshot, std::stop_token stop = {}) const override;

    // The concepts that get a page, in page order: the start concept, then depth first, children
    // oldest first (equal times keep their order in `nodes`), a flagged child skipped with its
    // whole subtree. Each concept appears once even when the snapshot's parents form a loop.
    static std::vector<const NodeInfo*> depthFirst(const MapSnapshot& snapshot);

    // The path from the topmost concept found down to `nodeId` itself: it stops at `rootId`, at a
    // concept without a parent or whose parent is not in `lookup`. Empty when `nodeId` is not in
    // `lookup`.
    static std::vector<const NodeInfo*> ancestors(const Uuid& nodeId,
                                                  const std::unordered_map<Uuid, const NodeInfo*>& lookup,
                                                  const Uuid& rootId);

    // The path line's rectangle divided into one area per path concept, widths in proportion to
    // the titles' user-perceived characters (a sum of 0 counts as 1). Nothing when the line's text
    // or the path is empty.
    static std::vector<LinkArea> breadcrumbAreas(const std::string& lineText,
                                                 const std::vector<const NodeInfo*>& path,
                                                 const PdfRect& line);

    // One piece of a path line as drawn: a (possibly shortened) title and the concept it links
    // to, or the ellipsis standing for the titles left out (no target).
    struct PathPiece {
        std::optional<Uuid> target;
        std::size_t characters = 0;  // user-perceived characters drawn
    };
    // The same division over the pieces drawn: each piece's share follows its characters; the
    // ellipsis takes its share of the line but gets no area.
    static std::vector<LinkArea> breadcrumbAreas(const std::vector<PathPiece>& pieces, const PdfRect& line);

    // Adds the link annotations to a drawn document: `linkTable[i]` holds the areas of page i,
    // `firstPageOf` the first page of each concept. Areas whose target has no page are left out.
    // Each link has no border; its destination is the target page's top-left corner. Throws
    // ExportError::pdfGenerationFailed when the document cannot be read or written, or the PDF
    // module (`tools`; in the first form the one beside the executable) cannot be opened.
    static std::string addDetailAnnotations(const std::string& pdf,
                                            const std::vector<DetailLinkRects>& linkTable,
                                            const std::unordered_map<Uuid, std::size_t>& firstPageOf);
    static std::string addDetailAnnotations(const std::string& pdf,
                                            const std::vector<DetailLinkRects>& linkTable,
                                            const std::unordered_map<Uuid, std::size_t>& firstPageOf,
                                            pdf::PdfTools& tools);

private:
    std::shared_ptr<pdf::PdfTools> pdfTools_;
};

}  // namespace kelvra
