/*
 * Renders a template in two passes, first keeping or dropping the conditional sections, then
 * filling in the placeholders. Budget fitting repeats this with smaller and smaller variables
 * until the estimated tokens of system and user prompt fit together: long texts are halved first,
 * then lists are cut, and an error is thrown when neither helps. Sizes count characters as a
 * reader sees them, four to a token. No state is kept between calls, but fitting changes the
 * caller's variables.
 */
#include "domain/prompts/template_language.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "domain/entities/generation_error.h"
#include "shared/text.h"

namespace kelvra::prompt {
namespace {

// Holds only the fixed start of the tag; matchOpenTag reads the spaces, the name and the closing
// braces that follow.
constexpr std::string_view kOpenTag = "{{#if";
constexpr std::string_view kCloseTag = "{{/if}}";
constexpr std::string_view kEllipsis = "\u2026";

// Decodes the UTF-8 scalar at `pos`; `length` receives its byte count (at least 1).
char32_t decodeAt(std::string_view s, std::size_t pos, std::size_t& length) {
    auto c = static_cast<unsigned char>(s[pos]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text is read as a single bad byte, which keeps the loop
    // below inside the view.
    if (pos + n > s.size()) n = 1;
    if (n == 1) {
        length = 1;
        return c < 0x80 ? c : 0xFFFD;
    }
    // Keeps the payload bits of the first byte. For the ellipsis, E2 80 A6, n is 3 and the mask
    // 0F, giving 2; the next two bytes make it 0x80 and then 0x2026.
    char32_t cp = c & (0xFF >> (n + 1));
    for (std::size_t i = 1; i < n; ++i) {
        auto cc = static_cast<unsigned char>(s[pos + i]);
        // Reports one byte only, so that decoding resumes at the byte that broke the sequence. The
        // replacement character is no word character, so it ends a name.
        if ((cc & 0xC0) != 0x80) {
            length = 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    length = n;
    return cp;
}

// What the regular-expression class \w matches.
bool isWordCharacter(char32_t c) {
    if (c == U'_') return true;
    // The zero-width non-joiner and joiner are format characters, which the property and category
    // tests below would not accept.
    if (c == 0x200C || c == 0x200D) return true;
    auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    auto mask = U_GET_GC_MASK(cp);
    return (mask & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

// Matches "{{#if" \s+ (\w+) "}}" at `pos`; on success gives the name and the end of the tag.
bool matchOpenTag(std::string_view text, std::size_t pos, std::string_view& name, std::size_t& tagEnd) {
    // The outputs are written only on success. Callers pass a position found by a search, so it
    // lies inside the text.
    if (text.compare(pos, kOpenTag.size(), kOpenTag) != 0) return false;
    std::size_t i = pos + kOpenTag.size();
    std::size_t spaces = 0;
    while (i < text.size()) {
        std::size_t len = 0;
        char32_t c = decodeAt(text, i, len);
        if (!text::isRegexSpace(c)) break;
        i += len;
        ++spaces;
    }
    // At least one space is required, so "{{#ifname}}" is not a tag and stays ordinary text.
    if (spaces == 0) return false;
    std::size_t nameStart = i;
    while (i < text.size()) {
        std::size_t len = 0;
        char32_t c = decodeAt(text, i, len);
        if (!isWordCharacter(c)) break;
        i += len;
    }
    if (i == nameStart) return false;
    // At the end of the text this compares an empty piece, which differs from the braces, so an
    // unfinished tag is refused without reading past the end.
    if (text.compare(i, 2, "}}") != 0) return false;
    name = text.substr(nameStart, i - nameStart);
    tagEnd = i + 2;
    return true;
}

// Goes through the template once and never rescans what it inserts, so a value that itself
// contains "{{name}}" comes out literally.
std::string substitute(std::string_view text, const PromptVariables& variables) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t open = text.find("{{", pos);
        if (open == std::string_view::npos) break;
        out.append(text, pos, open - pos);
        std::size_t close = text.find("}}", open + 2);
        if (close != std::string_view::npos) {
            // The name is everything between the braces, spaces included: "{{ name }}" does not
            // find the variable "name".
            auto it = variables.find(text.substr(open + 2, close - open - 2));
            if (it != variables.end()) {
                out += it->second;
                pos = close + 2;
                continue;
            }
        }
        // Not a known placeholder here: keep one brace and look again from the next one, so
        // that "{{{name}}" still finds "{{name}}".
        out += '{';
        pos = open + 1;
    }
    out.append(text, pos, std::string_view::npos);
    return out;
}

// Counting characters is the hot path of budget fitting. Between two ASCII characters there is
// always a character boundary (except inside CR LF), so the text splits there into pieces that
// are counted on their own: plain ASCII by bytes, the rest (non-ASCII scalars with the ASCII
// characters next to them, which combining marks may join) by grapheme clusters.
bool isBreakBetween(std::string_view s, std::size_t i) {
    // Needs an index above 0 and below the size, since it looks at the bytes on both sides.
    auto a = static_cast<unsigned char>(s[i - 1]);
    auto b = static_cast<unsigned char>(s[i]);
    return a < 0x80 && b < 0x80 && !(a == '\r' && b == '\n');
}

// For "abé cd" the pieces are "a", "bé ", "c" and "d", so the count is 1 + 3 + 1 + 1 = 6, and only
// the second piece needs the slower cluster count.
std::size_t characterCount(std::string_view s) {
    std::size_t count = 0;
    std::size_t pieceStart = 0;
    bool pieceAscii = true;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || (i > 0 && isBreakBetween(s, i))) {
            std::string_view piece = s.substr(pieceStart, i - pieceStart);
            count += pieceAscii ? piece.size() : text::graphemeCount(piece);
            pieceStart = i;
            pieceAscii = true;
            if (i == s.size()) break;
        }
        auto c = static_cast<unsigned char>(s[i]);
        // A carriage return counts as non-ASCII here because CR LF is two bytes but one character.
        if (c >= 0x80 || c == '\r') pieceAscii = false;
    }
    return count;
}

// Splits the text just as characterCount does, so the two agree on what a character is; a change
// to one has to be made in the other. A text shorter than n comes back whole.
std::string characterPrefix(std::string_view s, std::size_t n) {
    std::size_t count = 0;
    std::size_t pieceStart = 0;
    bool pieceAscii = true;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || (i > 0 && isBreakBetween(s, i))) {
            std::string_view piece = s.substr(pieceStart, i - pieceStart);
            std::size_t pieceCount = pieceAscii ? piece.size() : text::graphemeCount(piece);
            // The earlier pieces hold fewer than n characters, or there are none, so the
            // subtraction cannot go below zero. With "abé cd" and n = 3, "a" is counted, two
            // characters are taken from "bé ", and the result is "abé".
            if (count + pieceCount >= n) {
                std::size_t rest = n - count;
                std::string out(s.substr(0, pieceStart));
                out += pieceAscii ? std::string(piece.substr(0, rest)) : text::graphemePrefix(piece, rest);
                return out;
            }
            count += pieceCount;
            pieceStart = i;
            pieceAscii = true;
            if (i == s.size()) break;
        }
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80 || c == '\r') pieceAscii = false;
    }
    return std::string(s);
}

bool endsWithEllipsis(std::string_view s) {
    return s.size() >= kEllipsis.size() && s.substr(s.size() - kEllipsis.size()) == kEllipsis;
}

}  // namespace

// Sections do not nest: the first closing tag after an opening tag ends the section, and an
// opening tag inside the body is copied as text. An unknown variable counts as empty and drops the
// body.
std::string resolveConditionals(std::string_view templateText, const PromptVariables& variables) {
    std::string out;
    out.reserve(templateText.size());
    std::size_t pos = 0;
    std::size_t scan = 0;
    while (true) {
        std::size_t open = templateText.find(kOpenTag, scan);
        if (open == std::string_view::npos) break;
        std::string_view name;
        std::size_t tagEnd = 0;
        if (!matchOpenTag(templateText, open, name, tagEnd)) {
            // Only the search position moves on. The copy position stays, so the malformed tag
            // reaches the output with the text around it.
            scan = open + 1;
            continue;
        }
        std::size_t close = templateText.find(kCloseTag, tagEnd);
        // Without a closing tag no later section can match either.
        if (close == std::string_view::npos) break;
        out.append(templateText, pos, open - pos);
        auto it = variables.find(name);
        if (it != variables.end() && !it->second.empty()) {
            out.append(templateText, tagEnd, close - tagEnd);
        }
        pos = close + kCloseTag.size();
        scan = pos;
    }
    out.append(templateText, pos, std::string_view::npos);
    return out;
}

// The order matters: sections are resolved while the text is still the template alone, so "{{#if"
// inside a variable's value is not taken for a tag.
std::string render(std::string_view templateText, const PromptVariables& variables) {
    return substitute(resolveConditionals(templateText, variables), variables);
}

// Rounds down but gives at least 1: 3 characters and 7 characters both count as 1 token, 8 count
// as 2.
std::int64_t estimateTokens(std::string_view text) {
    auto n = static_cast<std::int64_t>(characterCount(text)) / 4;
    return std::max<std::int64_t>(n, 1);
}

// An empty vector gives an empty string, so a conditional section on that variable disappears.
std::string renderList(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += '\n';
        out += "- ";
        out += items[i];
    }
    return out;
}

// Halves the value and adds an ellipsis, never keeping fewer than floor characters. With a floor
// of 100, a length of 1000 goes to 501, 251, 126 and 101. Then it returns false; without the
// ellipsis check the value would be cut from 101 to 101 forever and fitToBudget would not end.
bool shorten(PromptVariables& variables, std::string_view key, std::size_t floor) {
    auto it = variables.find(key);
    if (it == variables.end()) return false;
    std::string& value = it->second;
    std::size_t length = characterCount(value);
    if (length <= floor) return false;
    // Already cut down to the floor by an earlier shortening.
    if (length == floor + 1 && endsWithEllipsis(value)) return false;
    std::size_t keep = std::max(length / 2, floor);
    value = characterPrefix(value, keep);
    value += kEllipsis;
    return true;
}

// The system prompt counts towards the budget but is never cut. The variables keep their shortened
// values afterwards, even when the call throws.
std::string fitToBudget(const PromptTemplate& promptTemplate, std::string_view systemPrompt,
                        PromptVariables& variables, const std::vector<std::string>& reducibleKeys,
                        const std::vector<PromptListVariable>& listKeys) {
    const std::int64_t budget = promptTemplate.contextBudget.maxInputTokens;
    const std::int64_t systemTokens = estimateTokens(systemPrompt);
    std::size_t cap = 20;
    while (true) {
        std::string rendered = render(promptTemplate.userPromptTemplate, variables);
        if (budget >= systemTokens + estimateTokens(rendered)) return rendered;

        bool shortened = false;
        // The order of the keys is the order of sacrifice: the first is cut down to its floor
        // before the second is touched. One cut per round, then a new rendering, so no more is cut
        // than needed.
        for (const auto& key : reducibleKeys) {
            if (shorten(variables, key, kReductionFloor)) {
                shortened = true;
                break;
            }
        }
        if (shortened) continue;

        // Here the last list step, to no items, has been taken and the prompt still does not fit.
        if (cap == 0) throw GenerationError::contextTooLarge();
        std::size_t next = cap == 20 ? 10 : cap == 10 ? 5 : 0;
        bool anyLonger = std::any_of(listKeys.begin(), listKeys.end(),
                                     [&](const PromptListVariable& l) { return l.items.size() > next; });
        if (!anyLonger) throw GenerationError::contextTooLarge();
        for (const auto& list : listKeys) {
            // Rendered from the full list each time, so the first items survive: a list of 12 goes
            // to 10, then 5, then none.
            if (list.items.size() > next) {
                variables[list.name] = renderList(std::vector<std::string>(
                    list.items.begin(), list.items.begin() + static_cast<long>(next)));
            }
        }
        cap = next;
    }
}

}  // namespace kelvra::prompt
