#include "domain/speech/read_aloud_plan.h"

#include <array>
#include <utility>

namespace kelvra {

namespace {

// The marks that may end a sentence or a clause. `needsSpace`: the mark ends one only before
// white space (or the end of the text); the ideographic marks end one wherever they stand.
struct SplitMark {
    std::string_view text;
    bool needsSpace;
};

// The Latin marks, the ellipsis, the Armenian full stop and the ideographic (full-width) marks.
constexpr std::array kSentenceEnds{
    SplitMark{".", true},       SplitMark{"!", true},       SplitMark{"?", true},
    SplitMark{"\u2026", true},  SplitMark{"\u0589", true},  SplitMark{"\u3002", false},
    SplitMark{"\uFF01", false}, SplitMark{"\uFF1F", false},
};
constexpr std::array kClauseEnds{
    SplitMark{",", true},       SplitMark{";", true},       SplitMark{":", true},
    SplitMark{"\u3001", false}, SplitMark{"\uFF0C", false}, SplitMark{"\uFF1B", false},
};
// What may follow the end mark and still belong to the piece: closing quotes and brackets.
constexpr std::array<std::string_view, 8> kClosers{"\"",     "'",      ")",      "]",
                                                   "\u201D", "\u2019", "\u00BB", "\u300D"};

bool isPieceSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimmedPiece(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isPieceSpace(text[begin])) ++begin;
    while (end > begin && isPieceSpace(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

// The length of the mark of `marks` at `at`, or 0 with `needsSpace` untouched.
template <std::size_t N>
std::size_t splitMarkAt(std::string_view text, std::size_t at, const std::array<SplitMark, N>& marks,
                        bool& needsSpace) {
    for (const SplitMark& mark : marks) {
        if (text.substr(at, mark.text.size()) == mark.text) {
            needsSpace = mark.needsSpace;
            return mark.text.size();
        }
    }
    return 0;
}

std::size_t closerLengthAt(std::string_view text, std::size_t at) {
    for (std::string_view closer : kClosers)
        if (text.substr(at, closer.size()) == closer) return closer.size();
    return 0;
}

// Cuts `text` after each of `marks` (and a line break where `atLineBreaks`); the pieces trimmed,
// empty ones left out.
template <std::size_t N>
std::vector<std::string> splitAfterMarks(std::string_view text, const std::array<SplitMark, N>& marks,
                                         bool atLineBreaks) {
    std::vector<std::string> pieces;
    const auto add = [&](std::size_t begin, std::size_t end) {
        std::string piece = trimmedPiece(text.substr(begin, end - begin));
        if (!piece.empty()) pieces.push_back(std::move(piece));
    };
    std::size_t begin = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (atLineBreaks && text[at] == '\n') {
            add(begin, at);
            begin = ++at;
            continue;
        }
        bool needsSpace = true;
        std::size_t length = splitMarkAt(text, at, marks, needsSpace);
        if (length == 0) {
            ++at;
            continue;
        }
        // A run of marks ("?!", "...") and the closing quotes after it stay with the piece.
        std::size_t end = at + length;
        for (;;) {
            bool more = true;
            std::size_t next = splitMarkAt(text, end, marks, more);
            if (next == 0) next = closerLengthAt(text, end);
            if (next == 0) break;
            end += next;
        }
        if (!needsSpace || end == text.size() || isPieceSpace(text[end])) {
            add(begin, end);
            begin = end;
        }
        at = end;
    }
    add(begin, text.size());
    return pieces;
}

}  // namespace

std::vector<std::string> splitSentences(std::string_view text) {
    return splitAfterMarks(text, kSentenceEnds, true);
}

std::vector<std::string> splitClauses(std::string_view sentence) {
    return splitAfterMarks(sentence, kClauseEnds, false);
}

ReadAloudPlan::ReadAloudPlan(std::string text) {
    pieces_.push_back({std::move(text), Level::text});
}

const std::string& ReadAloudPlan::current() const {
    static const std::string none;
    return pieces_.empty() ? none : pieces_.front().text;
}

bool ReadAloudPlan::spoke() {
    if (pieces_.empty()) return false;
    pieces_.pop_front();
    ++spoken_;
    return !pieces_.empty();
}

bool ReadAloudPlan::failed() {
    if (pieces_.empty()) return false;
    const Piece piece = std::move(pieces_.front());
    pieces_.pop_front();
    std::vector<std::string> parts;
    Level level = piece.level;
    if (level == Level::text) {
        parts = splitSentences(piece.text);
        level = Level::sentence;
    }
    // A text of one sentence goes on to its clauses at once.
    if (parts.size() <= 1 && level != Level::clause) {
        parts = splitClauses(piece.text);
        level = Level::clause;
    }
    if (parts.size() <= 1) {
        pieces_.clear();
        return false;
    }
    for (auto part = parts.rbegin(); part != parts.rend(); ++part)
        pieces_.push_front({std::move(*part), level});
    return true;
}

}  // namespace kelvra
