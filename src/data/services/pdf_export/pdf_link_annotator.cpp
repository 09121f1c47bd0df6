// The link pass of the board PDF, over libqpdf: Qt's PDF engine writes only web links, so the
// links to other pages are added to the finished document here.

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>

#include "data/services/pdf_export/pdf_export_service.h"
#include "domain/entities/export_error.h"

namespace kelvra {

namespace {

QPDFObjectHandle number(double value) {
    return QPDFObjectHandle::newReal(value, 3, true);
}

// A link annotation without border over `area` that opens `target` at its top-left corner.
QPDFObjectHandle linkAnnotation(QPDF& pdf, const PdfRect& area, QPDFObjectHandle target, double targetTop) {
    QPDFObjectHandle annot = QPDFObjectHandle::newDictionary();
    annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
    annot.replaceKey("/Rect", QPDFObjectHandle::newArray({number(area.x), number(area.y),
                                                          number(area.x + area.width), number(area.top())}));
    annot.replaceKey("/Border", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                                            QPDFObjectHandle::newInteger(0),
                                                            QPDFObjectHandle::newInteger(0)}));
    annot.replaceKey("/Dest",
                     QPDFObjectHandle::newArray({target, QPDFObjectHandle::newName("/XYZ"), number(0),
                                                 number(targetTop), QPDFObjectHandle::newNull()}));
    return pdf.makeIndirectObject(annot);
}

}  // namespace

std::string PDFExportService::addDetailAnnotations(const std::string& bytes,
                                                   const std::vector<DetailLinkRects>& linkTable,
                                                   const std::unordered_map<Uuid, std::size_t>& firstPageOf) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("board.pdf", bytes.data(), bytes.size());
        // A document that had to be repaired while reading is not what was drawn.
        if (pdf.anyWarnings()) throw ExportError::pdfGenerationFailed();
        const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
        if (pages.empty()) throw ExportError::pdfGenerationFailed();
        std::vector<double> tops;
        tops.reserve(pages.size());
        for (const QPDFObjectHandle& page : pages) {
            const QPDFObjectHandle::Rectangle box =
                QPDFPageObjectHelper(page).getMediaBox().getArrayAsRectangle();
            tops.push_back(box.ury - box.lly);
        }

        for (std::size_t index = 0; index < linkTable.size() && index < pages.size(); ++index) {
            const DetailLinkRects& links = linkTable[index];
            QPDFObjectHandle page = pages[index];
            QPDFObjectHandle annots = page.getKey("/Annots");
            if (!annots.isArray()) {
                annots = QPDFObjectHandle::newArray();
                page.replaceKey("/Annots", annots);
            }
            const auto add = [&](const PdfRect& area, std::size_t target) {
                annots.appendItem(linkAnnotation(pdf, area, pages[target], tops[target]));
            };
            if (links.backToOverview) add(*links.backToOverview, 0);
            for (const auto* list : {&links.breadcrumbs, &links.children}) {
                for (const LinkArea& link : *list) {
                    const auto target = firstPageOf.find(link.targetNodeId);
                    if (target == firstPageOf.end() || target->second >= pages.size()) continue;
                    add(link.rect, target->second);
                }
            }
        }

        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.write();
        const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
        if (!out || out->getSize() == 0) throw ExportError::pdfGenerationFailed();
        return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
    } catch (const ExportError&) {
        throw;
    } catch (const std::exception&) {
        // Every failure of libqpdf (unreadable input, a write error) is the one PDF failure.
        throw ExportError::pdfGenerationFailed();
    }
}

}  // namespace kelvra
