#pragma once

#include <stop_token>
#include <string>

namespace kelvra {

struct MapSnapshot;

// Renders a board read for an export as a printable PDF document.
class PdfExporter {
public:
    virtual ~PdfExporter() = default;

    // The document's bytes. Blocking; checks `stop` between pages and throws CancellationError
    // when it is set. Throws ExportError::pdfGenerationFailed when the document cannot be made
    // (then no partial document is returned).
    virtual std::string makePDF(const MapSnapshot& snapshot, std::stop_token stop = {}) const = 0;
};

}  // namespace kelvra
