#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/utilities/search_folding.h"
#include "shared/text.h"

using namespace kelvra;

namespace {

// The fold the search and its stored text index agree on: the lower-case mapping, then NFC.
std::string referenceFold(std::string_view s) {
    return text::nfc(text::lowercased(s));
}

}  // namespace

// The quick fold (straight in UTF-8) gives exactly what lower-casing and composing through
// UTF-16 gives, on the texts where the mappings are not one letter for one letter: context
// (the final sigma), letters that grow (dotted capital I), signs that compose into other letters
// (Kelvin, Angstrom), combining marks in any order, Hangul jamo, text that is no valid UTF-8.
// Finding a needle agrees with finding it in that fold.
TEST(SearchFolding, TheQuickFoldIsTheReferenceFold) {
    const std::vector<std::string> texts = {
        "Plain ASCII Text",
        "G\xC3\xB6"
        "del and Dvo\xC5\x99\xC3\xA1k",
        "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",                           // ΟΔΟΣ: a final sigma
        "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\x9A\xCE\x91\xCE\x99",  // ΟΔΟΣ ΚΑΙ
        "\xCE\xA3",                                                   // Σ alone
        "A\xCE\xA3.",
        "K\xC4\xB0LO \xC4\xB0stanbul",  // İ lowers to i and a combining dot
        "\xE2\x84\xAA"
        "elvin \xE2\x84\xAB",  // the Kelvin and Angstrom signs
        "cafe\xCC\x81 CAFE\xCC\x81 caf\xC3\xA9",
        "e\xCC\x81\xCC\xA3 e\xCC\xA3\xCC\x81",  // two marks in either order
        "\xCC\x81"
        "abc x\xCC\x81y \xC3\x89\xCC\x81",  // a mark first, between letters, after an accented one
        "\xC7\x85 \xC7\x84 \xC3\x9F \xE1\xBA\x9E \xEF\xAC\x81",  // ǅ Ǆ ß ẞ ﬁ
        "\xE2\x85\xAB \xCD\xBE \xE1\xBF\xAF",                    // Ⅻ, Greek question mark, varia
        "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB \xED\x95\x9C",     // Hangul jamo and syllable
        "emoji \xF0\x9F\x8C\xBF leaf \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x94 dash",
        "broken \xC3( utf-8 \xFF",
        std::string(3000, 'x') + "\xC3\x89T\xC3\x89",
    };
    for (const std::string& t : texts) {
        const std::string want = referenceFold(t);
        EXPECT_EQ(searchFolded(t), want) << t;
        // Every piece of the fold is found, and nothing that is not in it.
        for (std::size_t at = 0; at + 2 <= want.size(); at += 2) {
            const std::string needle = want.substr(at, 3);
            EXPECT_TRUE(foldedContains(t, needle)) << t << " / " << needle;
        }
        for (const std::string needle : {"zq", "fe ", "kelvin", "ki", ";", "\xC3\xA9t\xC3\xA9", "i\xCC\x87l",
                                         "k", "\xCF\x82", "\xCF\x83"})
            EXPECT_EQ(foldedContains(t, needle), want.find(needle) != std::string::npos)
                << t << " / " << needle;
        EXPECT_TRUE(foldedEquals(t, want)) << t;
    }
}
