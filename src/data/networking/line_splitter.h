#pragma once

#include <string>
#include <string_view>

#include "shared/text.h"

namespace kelvra {

// Splits a byte stream that arrives in pieces into lines. A line ends at a line feed, a carriage
// return, or a carriage return followed by a line feed (also when the two arrive in different
// pieces). Empty lines are dropped; bytes that are not UTF-8 become U+FFFD.
class LineSplitter {
public:
    // Hands every line completed by `data` to `onLine(std::string_view)`.
    template <class F>
    void feed(std::string_view data, F&& onLine) {
        std::size_t i = 0;
        const std::size_t n = data.size();
        if (afterCarriageReturn_ && n > 0) {
            if (data[0] == '\n') i = 1;
            afterCarriageReturn_ = false;
        }
        while (i < n) {
            std::size_t j = i;
            while (j < n && data[j] != '\n' && data[j] != '\r') ++j;
            if (j == n) {
                pending_.append(data.data() + i, n - i);
                return;
            }
            if (pending_.empty()) {
                emit(data.substr(i, j - i), onLine);
            } else {
                pending_.append(data.data() + i, j - i);
                emit(pending_, onLine);
                pending_.clear();
            }
            if (data[j] == '\r') {
                if (j + 1 < n) {
                    if (data[j + 1] == '\n') ++j;
                } else {
                    afterCarriageReturn_ = true;
                }
            }
            i = j + 1;
        }
    }

    // The end of the stream: hands on the last line when it had no terminator.
    template <class F>
    void finish(F&& onLine) {
        afterCarriageReturn_ = false;
        if (pending_.empty()) return;
        std::string last;
        last.swap(pending_);
        emit(last, onLine);
    }

    // Bytes of the line not yet terminated.
    std::size_t pendingSize() const { return pending_.size(); }
    // Takes the bytes of the line not yet terminated (for a reader that stops early).
    std::string takePending() {
        afterCarriageReturn_ = false;
        std::string out;
        out.swap(pending_);
        return out;
    }

private:
    template <class F>
    static void emit(std::string_view line, F& onLine) {
        if (line.empty()) return;
        if (text::isValidUtf8(line)) {
            onLine(line);
        } else {
            std::string clean = text::sanitizeUtf8(line);
            onLine(std::string_view(clean));
        }
    }

    std::string pending_;
    bool afterCarriageReturn_ = false;
};

}  // namespace kelvra
