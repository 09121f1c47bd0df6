#pragma once

// Why a board document could not be written. Carries no user text of its own: the commands that
// export turn each case into their own message. `what()` is a short description for logs and for
// the generic failure text.

#include <exception>
#include <string>

#include "shared/uuid.h"

namespace kelvra {

class ExportError : public std::exception {
public:
    enum class Kind {
        missingRoot,
        emptyWorkspace,
        encodingFailed,
        pdfGenerationFailed,
        writeFailed,
        mapMissingRoot
    };

    // The board's root concept cannot be found.
    static ExportError missingRoot(Uuid graphId);
    // A workspace export finds no board to write.
    static ExportError emptyWorkspace() { return ExportError(Kind::emptyWorkspace); }
    // The document could not be encoded.
    static ExportError encodingFailed() { return ExportError(Kind::encodingFailed); }
    // The PDF document could not be made.
    static ExportError pdfGenerationFailed() { return ExportError(Kind::pdfGenerationFailed); }
    // The chosen file could not be written.
    static ExportError writeFailed() { return ExportError(Kind::writeFailed); }
    // A map to be written has no root concept.
    static ExportError mapMissingRoot() { return ExportError(Kind::mapMissingRoot); }

    Kind kind() const { return kind_; }
    const Uuid& graphId() const { return graphId_; }  // missingRoot

    const char* what() const noexcept override;

    friend bool operator==(const ExportError& a, const ExportError& b) {
        return a.kind_ == b.kind_ && a.graphId_ == b.graphId_;
    }

private:
    explicit ExportError(Kind kind) : kind_(kind) {}

    Kind kind_;
    Uuid graphId_;
};

}  // namespace kelvra
