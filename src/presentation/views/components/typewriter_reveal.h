#pragma once

#include <QString>
#include <vector>

namespace kelvra {

// How much of a text the typewriter shows: the text cut into words at white space (empty
// pieces dropped), a count of revealed words that each tick raises by 4 while more than 24
// words are hidden, by 2 while 11 to 24 are, and by 1 for the last ten, and the text shown for
// that count: the revealed words joined by single spaces, or the whole text, white space as it
// stands, once every word is out.
//
// A changed text keeps the count, so a growing text goes on from the words already shown; an
// empty text sets it back to 0. Under reduce motion the count jumps to every word (a tick or a
// change is enough).
class TypewriterReveal {
public:
    explicit TypewriterReveal(QString text = {});

    // The caller's text changed (not the first text).
    void setText(const QString& text, bool reduceMotion);
    // One tick of the timer; whether the count changed.
    bool tick(bool reduceMotion);

    const QString& text() const { return text_; }
    int wordCount() const { return static_cast<int>(words_.size()); }
    int revealedWords() const { return revealed_; }
    bool isComplete() const { return revealed_ >= wordCount(); }
    QString displayed() const;

    // Words revealed by one tick with `remaining` words hidden.
    static int stepFor(int remaining);

private:
    struct Word {
        int start;
        int length;
    };
    void split();

    QString text_;
    std::vector<Word> words_;
    int revealed_ = 0;
};

}  // namespace kelvra
