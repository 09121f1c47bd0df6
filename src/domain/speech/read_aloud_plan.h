#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// The sentences of a text, in order and trimmed: a sentence ends after ".", "!", "?" or "…"
// (with any closing quotes or brackets) before white space, after an ideographic full stop, and
// at every line break. A text without such an end is one sentence; white space alone gives none.
std::vector<std::string> splitSentences(std::string_view text);

// The clauses of a sentence, in order and trimmed: a clause ends after ",", ";" or ":" before
// white space, and after an ideographic comma.
std::vector<std::string> splitClauses(std::string_view sentence);

// What read-aloud speaks of one text, piece by piece. The text is spoken whole first. When the
// engine fails on a piece, that piece is spoken again in smaller pieces, from where it began: a
// text as its sentences, a sentence as its clauses. A piece that splits no further ends the plan
// as failed. Some engines fail on a long utterance, or on one with several sentences, and speak
// the same words in shorter ones. Plain logic of the reader; not thread-safe.
class ReadAloudPlan {
public:
    // `text`: what is to be spoken, not empty.
    explicit ReadAloudPlan(std::string text);

    // The piece to speak now; empty once the plan has ended.
    const std::string& current() const;
    bool ended() const { return pieces_.empty(); }
    // How many pieces were spoken to their end.
    std::size_t spokenPieces() const { return spoken_; }

    // The current piece was spoken to its end: true when another follows (it is now current).
    bool spoke();
    // The engine failed on the current piece: true when the piece was split into smaller ones (the
    // first is now current); false when it splits no further, and the plan ends.
    bool failed();

private:
    // How far a piece has been split already.
    enum class Level { text, sentence, clause };
    struct Piece {
        std::string text;
        Level level;
    };

    std::deque<Piece> pieces_;
    std::size_t spoken_ = 0;
};

}  // namespace kelvra
