/*
 * Reduces a title to its comparison form, composing after lower-casing, which can itself leave
 * combining marks.
 */
#include "domain/utilities/title_normalization.h"

#include "shared/text.h"

namespace kelvra {

std::string normalizedTitle(std::string_view title) {
    return text::collapseSpaces(text::nfc(text::lowercased(text::trimmed(title))));
}

}  // namespace kelvra
