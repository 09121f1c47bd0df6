/*
 * Measures how alike two titles are by edit distance over user-perceived characters instead of
 * bytes. Each title is split into composed characters, both are turned into numbers through one
 * shared table, and the distance is computed on those numbers. Letter case is not folded here, so
 * "A" and "a" differ.
 */
#include "domain/generation/title_normalizer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

#include "shared/text.h"

namespace kelvra {

namespace {

using Characters = std::vector<std::string>;

// The user-perceived characters of `s`, each in composed form so that canonically equivalent
// characters compare equal as bytes.
Characters characters(std::string_view s) {
    Characters out;
    if (s.empty()) return out;
    std::string composed = text::nfc(s);
    // Plain ASCII has one character per byte and can skip ICU. A carriage return is excluded
    // because CR followed by LF forms a single character, which only the break iterator
    // recognises.
    bool ascii = std::all_of(composed.begin(), composed.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
    if (ascii) {
        out.reserve(composed.size());
        for (char c : composed) out.emplace_back(1, c);
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without a working iterator the whole title counts as one character, so the distance
        // between two such titles is 0 or 1.
        out.push_back(composed);
        return out;
    }
    UText ut = UTEXT_INITIALIZER;
    // Opened as UTF-8, so the boundaries are byte offsets and can index composed directly. The
    // iterator reads from this text, so it must stay open until the loop is done.
    utext_openUTF8(&ut, composed.data(), static_cast<int64_t>(composed.size()), &status);
    if (U_FAILURE(status)) {
        out.push_back(composed);
        return out;
    }
    it->setText(&ut, status);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        out.push_back(
            composed.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    }
    utext_close(&ut);
    return out;
}

// Both titles as numbers, one per character: equal characters get equal numbers.
struct Codes {
    std::vector<std::uint32_t> a, b;
};

Codes codes(const Characters& ca, const Characters& cb) {
    // One table serves both titles, otherwise their numbers could not be compared: "aba" and "abc"
    // become 0,1,0 and 0,1,2.
    std::unordered_map<std::string, std::uint32_t> ids;
    auto encode = [&](const Characters& chars) {
        std::vector<std::uint32_t> out;
        out.reserve(chars.size());
        for (const auto& c : chars)
            out.push_back(ids.emplace(c, static_cast<std::uint32_t>(ids.size())).first->second);
        return out;
    };
    Codes result;
    result.a = encode(ca);
    result.b = encode(cb);
    return result;
}

long long distance(const Codes& pair) {
    const auto& ca = pair.a;
    const auto& cb = pair.b;
    if (ca.empty()) return static_cast<long long>(cb.size());
    if (cb.empty()) return static_cast<long long>(ca.size());
    // Two rows are enough: previous[j] is the distance from the first i - 1 characters of a to the
    // first j of b.
    std::vector<long long> previous(cb.size() + 1), current(cb.size() + 1);
    for (std::size_t j = 0; j <= cb.size(); ++j) previous[j] = static_cast<long long>(j);
    for (std::size_t i = 1; i <= ca.size(); ++i) {
        current[0] = static_cast<long long>(i);
        for (std::size_t j = 1; j <= cb.size(); ++j) {
            long long substitution = previous[j - 1] + (ca[i - 1] == cb[j - 1] ? 0 : 1);
            current[j] = std::min({substitution, current[j - 1] + 1, previous[j] + 1});
        }
        // After the swap the finished row is in previous, which is why the result is read from
        // there.
        std::swap(previous, current);
    }
    return previous[cb.size()];
}

}  // namespace

long long TitleNormalizer::levenshtein(std::string_view a, std::string_view b) {
    return distance(codes(characters(a), characters(b)));
}

double TitleNormalizer::similarity(std::string_view a, std::string_view b) {
    // Handling empty titles first avoids dividing zero by zero below.
    if (a.empty()) return b.empty() ? 1.0 : 0.0;
    if (b.empty()) return 0.0;
    Codes pair = codes(characters(a), characters(b));
    double longest = static_cast<double>(std::max(pair.a.size(), pair.b.size()));
    // "kitten" and "sitting" have distance 3 and longest 7, giving 1 - 3/7, about 0.57.
    return 1.0 - static_cast<double>(distance(pair)) / longest;
}

}  // namespace kelvra
