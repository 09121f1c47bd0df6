#pragma once

#include <string_view>

namespace kelvra {

// How alike two titles are, by their edit distance over user-perceived characters.
struct TitleNormalizer {
    // 1 − distance ÷ the longer length; 1.0 for two empty titles, 0.0 when only one is empty.
    // The arguments are compared as given (no trimming, no case folding).
    static double similarity(std::string_view a, std::string_view b);

    // The classic edit distance with unit costs over user-perceived characters; two characters
    // are equal when they are canonically equivalent.
    static long long levenshtein(std::string_view a, std::string_view b);
};

}  // namespace kelvra
