#include "domain/utilities/search_folding.h"

#include "shared/text.h"

namespace kelvra {

std::string searchFolded(std::string_view s) {
    return text::isAscii(s) ? text::lowercased(s) : text::nfc(text::lowercased(s));
}

}  // namespace kelvra
