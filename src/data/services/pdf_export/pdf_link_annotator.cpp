// The link pass of the board PDF: Qt's PDF engine writes only web links, so the links to other
// pages are added to the finished document by the PDF module.

#include <utility>

#include "data/pdf_module/pdf_tools.h"
#include "data/services/pdf_export/pdf_export_service.h"
#include "domain/entities/export_error.h"

namespace kelvra {

std::string PDFExportService::addDetailAnnotations(const std::string& bytes,
                                                   const std::vector<DetailLinkRects>& linkTable,
                                                   const std::unordered_map<Uuid, std::size_t>& firstPageOf) {
    return addDetailAnnotations(bytes, linkTable, firstPageOf, *pdf::PdfTools::beside());
}

std::string PDFExportService::addDetailAnnotations(const std::string& bytes,
                                                   const std::vector<DetailLinkRects>& linkTable,
                                                   const std::unordered_map<Uuid, std::size_t>& firstPageOf,
                                                   pdf::PdfTools& tools) {
    // Each page's links in drawing order: the back link, the path, the sub-concepts.
    std::vector<pdf::LinkAnnotation> links;
    for (std::size_t index = 0; index < linkTable.size(); ++index) {
        const DetailLinkRects& page = linkTable[index];
        const auto add = [&](const PdfRect& area, std::size_t target) {
            links.push_back({.page = index,
                             .x = area.x,
                             .y = area.y,
                             .width = area.width,
                             .height = area.height,
                             .targetPage = target});
        };
        if (page.backToOverview) add(*page.backToOverview, 0);
        for (const auto* list : {&page.breadcrumbs, &page.children}) {
            for (const LinkArea& link : *list) {
                const auto target = firstPageOf.find(link.targetNodeId);
                if (target != firstPageOf.end()) add(link.rect, target->second);
            }
        }
    }
    try {
        pdf::LinkedDocument linked = tools.addLinks(bytes, links);
        // Every failure of the link pass (unreadable input, a write error) is the one PDF failure.
        if (!linked.ok) throw ExportError::pdfGenerationFailed();
        return std::move(linked.bytes);
    } catch (const pdf::PdfModuleUnavailable&) {
        throw ExportError::pdfGenerationFailed();
    }
}

}  // namespace kelvra
