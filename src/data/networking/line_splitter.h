#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "shared/stream_control.h"
#include "shared/text.h"

namespace kelvra {

// Splits a byte stream that arrives in pieces into lines. A line ends at a line feed, a carriage
// return, or a carriage return followed by a line feed (also when the two arrive in different
// pieces). Empty lines are dropped; bytes that are not UTF-8 become U+FFFD.
class LineSplitter {
public:
    // Hands every line completed by `data` to `onLine(std::string_view)`. A handler may answer
    // StreamControl: after a `stop` no further line is handed on, and feed answers `stop` (the
    // rest of `data` is dropped).
    template <class F>
    StreamControl feed(std::string_view data, F&& onLine) {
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
                return StreamControl::proceed;
            }
            StreamControl control;
            if (pending_.empty()) {
                control = emit(data.substr(i, j - i), onLine);
            } else {
                pending_.append(data.data() + i, j - i);
                control = emit(pending_, onLine);
                pending_.clear();
            }
            if (data[j] == '\r') {
                if (j + 1 < n) {
                    if (data[j + 1] == '\n') ++j;
                } else {
                    afterCarriageReturn_ = true;
                }
            }
            if (control == StreamControl::stop) return StreamControl::stop;
            i = j + 1;
        }
        return StreamControl::proceed;
    }

    // The end of the stream: hands on the last line when it had no terminator.
    template <class F>
    StreamControl finish(F&& onLine) {
        afterCarriageReturn_ = false;
        if (pending_.empty()) return StreamControl::proceed;
        std::string last;
        last.swap(pending_);
        return emit(last, onLine);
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
    static StreamControl emit(std::string_view line, F& onLine) {
        if (line.empty()) return StreamControl::proceed;
        if (text::isValidUtf8(line)) return call(onLine, line);
        std::string clean = text::sanitizeUtf8(line);
        return call(onLine, std::string_view(clean));
    }

    // A handler that answers nothing reads on.
    template <class F>
    static StreamControl call(F& onLine, std::string_view line) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, std::string_view>>) {
            onLine(line);
            return StreamControl::proceed;
        } else {
            return onLine(line);
        }
    }

    std::string pending_;
    bool afterCarriageReturn_ = false;
};

}  // namespace kelvra
