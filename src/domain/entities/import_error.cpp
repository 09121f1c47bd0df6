/*
 * Builds the two import failures, each with its log text composed at creation, so what() only
 * returns a stored string.
 */
#include "domain/entities/import_error.h"

#include <utility>

namespace kelvra {

ImportError ImportError::newerVersion(std::string found, std::string supported) {
    ImportError e(Kind::newerVersion);
    // Composed before the moves below, which leave both parameters with unspecified contents.
    e.description_ = "The document's format version \"" + found +
                     "\" is newer than the supported version \"" + supported + "\" or cannot be read.";
    e.found_ = std::move(found);
    e.supported_ = std::move(supported);
    return e;
}

ImportError ImportError::malformed() {
    ImportError e(Kind::malformed);
    e.description_ = "The data is not a readable workspace document.";
    return e;
}

}  // namespace kelvra
