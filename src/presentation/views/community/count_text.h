#pragma once

#include <QString>
#include <cstdint>

namespace kelvra::community_text {

// "1 like", "3 comments": a count with its word, the word plural unless the count is one.
inline QString countOf(std::int64_t count, const char* word) {
    return QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(word) +
           (count == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace kelvra::community_text
