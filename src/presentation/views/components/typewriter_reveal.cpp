/*
 * Cuts a text into word spans and rebuilds its visible part from them as the revealed count grows.
 * split() has to run after every change of text_, because words_ holds offsets into it and not
 * copies. tick() raises the count by the step from stepFor(), and displayed() turns the count back
 * into a string.
 */
#include "presentation/views/components/typewriter_reveal.h"

#include <algorithm>
#include <utility>

namespace kelvra {

TypewriterReveal::TypewriterReveal(QString text) : text_(std::move(text)) {
    split();
}

void TypewriterReveal::split() {
    words_.clear();
    const QChar* chars = text_.constData();
    const int size = static_cast<int>(text_.size());
    int start = -1;
    for (int i = 0; i < size; ++i) {
        // Every white space character is in the basic plane: surrogates are never spaces.
        const bool space = chars[i].isSpace();
        if (space && start >= 0) {
            words_.push_back({start, i - start});
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    // A last word with no white space after it is still open when the loop ends and is closed
    // here.
    if (start >= 0) words_.push_back({start, size - start});
}

void TypewriterReveal::setText(const QString& text, bool reduceMotion) {
    text_ = text;
    split();
    if (reduceMotion)
        revealed_ = wordCount();
    else if (text_.isEmpty())
        revealed_ = 0;
}

int TypewriterReveal::stepFor(int remaining) {
    if (remaining > 24) return 4;
    if (remaining > 10) return 2;
    return 1;
}

bool TypewriterReveal::tick(bool reduceMotion) {
    const int count = wordCount();
    if (reduceMotion) {
        if (revealed_ == count) return false;
        revealed_ = count;
        return true;
    }
    // After a change to a shorter text the count can stand above the word count, which also means
    // complete.
    if (revealed_ >= count) return false;
    revealed_ = std::min(revealed_ + stepFor(count - revealed_), count);
    return true;
}

QString TypewriterReveal::displayed() const {
    if (revealed_ >= wordCount()) return text_;
    QString shown;
    if (revealed_ > 0) {
        // The end of the last revealed word bounds the joined length, since each gap shrinks to
        // one space: "a  b c" with two words out reserves 4 and builds the 3 characters of "a b".
        const Word& last = words_[static_cast<std::size_t>(revealed_ - 1)];
        shown.reserve(last.start + last.length);
    }
    for (int i = 0; i < revealed_; ++i) {
        const Word& word = words_[static_cast<std::size_t>(i)];
        if (i > 0) shown += QLatin1Char(' ');
        shown.append(text_.constData() + word.start, word.length);
    }
    return shown;
}

}  // namespace kelvra
