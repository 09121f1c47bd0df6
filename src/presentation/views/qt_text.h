#pragma once

#include <QString>
#include <string_view>

namespace kelvra::qt_text {

// The models' UTF-8 text as Qt text. The views of one library name it with a using-declaration
// (`using qt_text::q;`) in their anonymous namespace: a declaration that may repeat where the
// library's files are compiled together, where a definition of its own in each file may not.
inline QString q(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace kelvra::qt_text
