#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// What the PDF module hands across its boundary. The module holds the PDF libraries (the reader
// of picked documents and the writer of the board export's page links, with everything they pull
// in: the crypto, image and colour libraries), so a start of the application loads none of them.
// Nothing throws across the boundary.

namespace kelvra::pdf {

// A link annotation to add: an area of page `page` (PDF points, origin at the page's bottom-left
// corner) that opens page `targetPage` at its top-left corner.
struct LinkAnnotation {
    std::size_t page = 0;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::size_t targetPage = 0;
};

// A document with its links, or why it could not be made.
struct LinkedDocument {
    bool ok = false;
    std::string bytes;
    std::string error;
};

class PdfModule {
public:
    virtual ~PdfModule() = default;

    // Opens the PDF at `file` and hands the text of each page, in order, to `page` as the library
    // gives it (UTF-8, possibly blank); a page that cannot be made is passed over. Stops quietly
    // when `stop` is set before a page or `page` answers false. False when the file is not a PDF
    // that can be read (missing, damaged, locked by a password). `page` must not throw.
    virtual bool readPages(const std::filesystem::path& file, const std::function<bool(std::string)>& page,
                           std::stop_token stop) noexcept = 0;

    // The document `pdf` with `links` added (a page's links in the order given, after any it
    // already has); links whose page or target page the document does not have are left out. Not
    // ok when the document cannot be read without repairs, has no pages, or cannot be written.
    virtual LinkedDocument addLinks(std::string_view pdf,
                                    const std::vector<LinkAnnotation>& links) noexcept = 0;
};

// Raised whenever the objects above change; a module of another version answers null.
inline constexpr int kPdfModuleVersion = 1;
// The module's file, beside the application's executable, and its entry point.
inline constexpr std::string_view kPdfModuleFileName = "kelvra-pdf.so";
inline constexpr const char* kPdfModuleEntryName = "kelvra_pdf_module";

}  // namespace kelvra::pdf

extern "C" {
// The entry point's type: the module's PDF tools (owned by the module, alive until the process
// ends), or null when `version` is not the one the module was built for.
using KelvraPdfModuleEntry = kelvra::pdf::PdfModule* (*)(int version);
}
