#pragma once

#include <string>
#include <string_view>

namespace kelvra {

// The form the concept search compares text in: lower-cased with the Unicode default mapping,
// then composed (NFC), so text typed two Unicode ways (a letter and a combining accent, or the
// accented letter) is one. Plain ASCII text is only lower-cased.
std::string searchFolded(std::string_view text);

}  // namespace kelvra
