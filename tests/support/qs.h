#pragma once

#include <QString>

#include <string_view>

namespace kelvra::test {

// UTF-8 text from the model side as the QString a widget shows.
inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace kelvra::test
