// The PDF module: the document reader (poppler-cpp) and the link pass of the board export
// (libqpdf: Qt's PDF engine writes only web links, so the links to other pages are added to the
// finished document here), behind the small interface the application opens on first use.

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <memory>
#include <mutex>

#include "data/pdf_module/pdf_module_interface.h"

namespace kelvra::pdf {
namespace {

// The error function is global to poppler, so it is set once for the process. It discards the
// messages poppler would otherwise print for damaged files. Concurrent first callers wait in
// call_once until it is in place.
void quietPoppler() {
    static std::once_flag once;
    std::call_once(once,
                   [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// Writes at most three decimals and drops trailing zeros: 12.5 stays 12.5 and 0.33333 becomes
// 0.333.
QPDFObjectHandle number(double value) {
    return QPDFObjectHandle::newReal(value, 3, true);
}

// A link annotation without border over `link`'s area that opens `target` at its top-left corner.
QPDFObjectHandle linkAnnotation(QPDF& pdf, const LinkAnnotation& link, QPDFObjectHandle target,
                                double targetTop) {
    QPDFObjectHandle annot = QPDFObjectHandle::newDictionary();
    annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
    // A PDF rectangle holds two corners, not a size: x 100, y 200, width 50 and height 20 give
    // [100 200 150 220].
    annot.replaceKey("/Rect",
                     QPDFObjectHandle::newArray({number(link.x), number(link.y), number(link.x + link.width),
                                                 number(link.y + link.height)}));
    // The last 0 is the line width. Without this entry the PDF default applies, a visible border
    // one point wide.
    annot.replaceKey("/Border", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                                            QPDFObjectHandle::newInteger(0),
                                                            QPDFObjectHandle::newInteger(0)}));
    // The null in the zoom position keeps the reader's current zoom when the link is followed.
    annot.replaceKey("/Dest",
                     QPDFObjectHandle::newArray({target, QPDFObjectHandle::newName("/XYZ"), number(0),
                                                 number(targetTop), QPDFObjectHandle::newNull()}));
    return pdf.makeIndirectObject(annot);
}

LinkedDocument failed(std::string error) {
    return LinkedDocument{.ok = false, .bytes = {}, .error = std::move(error)};
}

// Holds no data, so one instance can serve all callers. Its methods are noexcept, which is why
// each body sits in a try block: an escaping exception would end the process.
class Tools final : public PdfModule {
public:
    bool readPages(const std::filesystem::path& file, const std::function<bool(std::string)>& page,
                   std::stop_token stop) noexcept override {
        try {
            quietPoppler();
            // poppler hands over ownership of the document, and of each page below, as a raw
            // pointer that is null on failure.
            std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
            if (!document || document->is_locked()) return false;
            const int pages = document->pages();
            for (int i = 0; i < pages; ++i) {
                // Stopping early also answers true, so true does not tell the caller that every
                // page was handed over.
                if (stop.stop_requested()) return true;
                std::unique_ptr<poppler::page> one(document->create_page(i));
                if (!one) continue;
                const poppler::byte_array bytes = one->text().to_utf8();
                // The byte array has no terminator, so the text is built from its length.
                if (!page(std::string(bytes.data(), bytes.size()))) return true;
            }
            return true;
        } catch (...) {
            return false;
        }
    }

    LinkedDocument addLinks(std::string_view bytes,
                            const std::vector<LinkAnnotation>& links) noexcept override {
        try {
            // QPDF reads from the caller's buffer without copying it, so the bytes must stay valid
            // until the writer is done. Suppressed warnings are not printed but are still
            // collected, which the check for repairs depends on. The name "board.pdf" only labels
            // error messages.
            QPDF pdf;
            pdf.setSuppressWarnings(true);
            pdf.processMemoryFile("board.pdf", bytes.data(), bytes.size());
            // A document that had to be repaired while reading is not what was drawn.
            if (pdf.anyWarnings()) return failed("the document needed repairs to be read");
            const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
            if (pages.empty()) return failed("the document has no pages");
            std::vector<double> tops;
            tops.reserve(pages.size());
            for (const QPDFObjectHandle& page : pages) {
                const QPDFObjectHandle::Rectangle box =
                    QPDFPageObjectHelper(page).getMediaBox().getArrayAsRectangle();
                tops.push_back(box.ury - box.lly);
            }
            for (const LinkAnnotation& link : links) {
                // Page numbers count from 0, so in a document of 3 pages a link to page 3 is left
                // out while the others are still added.
                if (link.page >= pages.size() || link.targetPage >= pages.size()) continue;
                QPDFObjectHandle page = pages[link.page];
                QPDFObjectHandle annots = page.getKey("/Annots");
                // A page without annotations gets a new array first. Handles share the object they
                // refer to, so appending below changes the page's own array and keeps the entries
                // it already had.
                if (!annots.isArray()) {
                    annots = QPDFObjectHandle::newArray();
                    page.replaceKey("/Annots", annots);
                }
                annots.appendItem(linkAnnotation(pdf, link, pages[link.targetPage], tops[link.targetPage]));
            }
            // The order is fixed: memory output is chosen before write, and the buffer is
            // available only after it. The bytes are then copied with their length, since a PDF
            // may contain zero bytes.
            QPDFWriter writer(pdf);
            writer.setOutputMemory();
            writer.write();
            const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
            if (!out || out->getSize() == 0) return failed("nothing was written");
            return LinkedDocument{
                .ok = true,
                .bytes = std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize()),
                .error = {}};
        } catch (const std::exception& e) {
            return failed(e.what());
        } catch (...) {
            return failed("unknown failure");
        }
    }
};

}  // namespace
}  // namespace kelvra::pdf

// C linkage keeps the name unmangled, so it can be looked up as kPdfModuleEntryName. The version
// is compared before any object is handed out, since a caller built for another interface would
// misread it. The static instance is created on the first matching call and must not be deleted by
// the caller.
extern "C" __attribute__((visibility("default"))) kelvra::pdf::PdfModule* kelvra_pdf_module(int version) {
    if (version != kelvra::pdf::kPdfModuleVersion) return nullptr;
    static kelvra::pdf::Tools module;
    return &module;
}
