/*
 * Supplies fixed descriptions for export failures and the one factory that also records which
 * board was concerned.
 */
#include "domain/entities/export_error.h"

namespace kelvra {

// Sets the id after construction, because the private constructor takes only the kind.
ExportError ExportError::missingRoot(Uuid graphId) {
    ExportError e(Kind::missingRoot);
    e.graphId_ = graphId;
    return e;
}

const char* ExportError::what() const noexcept {
    switch (kind_) {
        case Kind::missingRoot:
            return "The board's root concept is missing.";
        case Kind::emptyWorkspace:
            return "There is no board to export.";
        case Kind::encodingFailed:
            return "The document could not be encoded.";
        case Kind::pdfGenerationFailed:
            return "The PDF document could not be made.";
        case Kind::writeFailed:
            return "The file could not be written.";
        case Kind::mapMissingRoot:
            return "A map has no root concept.";
    }
    // Fallback for a value outside the enumeration.
    return "Export failed.";
}

}  // namespace kelvra
