#include "domain/utilities/help_topic.h"

#include "shared/text.h"

namespace kelvra {

namespace {

// Folds, reads "’" as "'" and lower-cases one stretch of text that holds no ASCII character.
std::string normalisedNonAscii(std::string_view s) {
    const std::string folded = text::foldedDiacriticsAndWidth(s);
    // U+2019 RIGHT SINGLE QUOTATION MARK reads as the apostrophe.
    static constexpr std::string_view kCurly = "\xE2\x80\x99";
    std::string plain;
    plain.reserve(folded.size());
    std::string_view rest = folded;
    for (std::size_t at = rest.find(kCurly); at != std::string_view::npos; at = rest.find(kCurly)) {
        plain.append(rest.substr(0, at)).push_back('\'');
        rest.remove_prefix(at + kCurly.size());
    }
    plain.append(rest);
    return text::lowercased(plain);
}

// The text folded, with "’" as "'", and lower-cased. ASCII characters are only lower-cased; the
// stretches between them go through the Unicode mappings one by one. (A combining mark after an
// ASCII letter is dropped on its own, as it would be together with the letter.)
std::string normalised(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto byte = static_cast<unsigned char>(s[i]);
        if (byte < 0x80) {
            out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a')
                                                     : static_cast<char>(byte));
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < s.size() && static_cast<unsigned char>(s[end]) >= 0x80) ++end;
        out += normalisedNonAscii(s.substr(i, end - i));
        i = end;
    }
    return out;
}

}  // namespace

std::vector<std::string> HelpTopic::searchTerms(std::string_view query) {
    std::vector<std::string> terms;
    std::string current;
    for (char32_t c : text::toUtf32(normalised(query))) {
        if (text::isWhitespaceOrNewline(c)) {
            if (!current.empty()) terms.push_back(std::move(current));
            current.clear();
        } else {
            text::appendUtf8(current, c);
        }
    }
    if (!current.empty()) terms.push_back(std::move(current));
    return terms;
}

bool HelpTopic::matches(const std::vector<std::string>& terms) const {
    std::string joined = title;
    for (const auto& p : paragraphs) joined.append(" ").append(p);
    for (const auto& b : bullets) joined.append(" ").append(b);
    const std::string haystack = normalised(joined);
    for (const auto& term : terms)
        if (haystack.find(term) == std::string::npos) return false;
    return true;
}

std::vector<HelpTopic> HelpTopic::filter(const std::vector<HelpTopic>& topics, std::string_view query) {
    const auto terms = searchTerms(query);
    if (terms.empty()) return topics;
    std::vector<HelpTopic> out;
    for (const auto& topic : topics)
        if (topic.matches(terms)) out.push_back(topic);
    return out;
}

}  // namespace kelvra
