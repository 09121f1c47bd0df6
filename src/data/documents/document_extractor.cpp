/*
 * Turns a picked document into blocks of UTF-8 text. extractBlocks chooses a reader by extension
 * inside a stream's producer, and chunks passes those blocks on to be cut. Plain text is yielded
 * while it is being read, RTF is loaded whole, converted in one pass by RtfReader and then sliced,
 * and a PDF comes page by page through PdfTools. The RTF pass keeps its group settings on a stack
 * and holds back code-page bytes and a first surrogate half until what follows them is known.
 */
#include "data/documents/document_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <vector>

#include "data/documents/text_chunker.h"
#include "data/pdf_module/pdf_tools.h"
#include "shared/text.h"

namespace kelvra::DocumentExtractor {

namespace {

[[noreturn]] void unreadable() {
    throw DocumentExtractError(DocumentExtractError::Kind::unreadable);
}

// "Report.PDF" gives "pdf" and "a.tar.gz" gives "gz". A name without an extension gives an empty
// string, which extractBlocks treats as plain text.
std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Opens a regular file for reading; anything else (a FIFO, a device, a folder) is unreadable,
// so a pick never hangs on a pipe.
int openRegularFile(const std::filesystem::path& path) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once. The type is then checked
    // on the descriptor, so it is that of the file actually opened, even if the path changes
    // meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) unreadable();
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        unreadable();
    }
    return fd;
}

// Where an incomplete UTF-8 sequence at the end of `bytes` begins; bytes.size() when none.
std::size_t incompleteTail(std::string_view bytes) {
    const std::size_t n = bytes.size();
    // A UTF-8 sequence has at most four bytes, so an incomplete one has its lead byte among the
    // last three.
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        std::size_t need = 1;
        if ((c & 0xE0) == 0xC0)
            need = 2;
        else if ((c & 0xF0) == 0xE0)
            need = 3;
        else if ((c & 0xF8) == 0xF0)
            need = 4;
        // For "a" E2 82 the lead E2 is found at back = 2 and needs 3 bytes, so the tail begins at
        // 3 - 2 = 1. With AC added, back = 3 meets the need and nothing is held back.
        return need > back ? n - back : n;
    }
    return n;
}

std::string asUtf8(std::string_view bytes) {
    return text::isValidUtf8(bytes) ? std::string(bytes) : text::sanitizeUtf8(bytes);
}

// ---- RTF

// Destinations whose text is not the document's.
bool isSkippedDestination(std::string_view word) {
    static constexpr std::string_view kSkipped[] = {"fonttbl",   "colortbl",     "stylesheet",
                                                    "info",      "pict",         "header",
                                                    "headerl",   "headerr",      "headerf",
                                                    "footer",    "footerl",      "footerr",
                                                    "footerf",   "listtable",    "listoverridetable",
                                                    "revtbl",    "rsidtbl",      "generator",
                                                    "xmlnstbl",  "themedata",    "colorschememapping",
                                                    "datastore", "latentstyles", "object",
                                                    "objdata",   "filetbl",      "private",
                                                    "fldinst"};
    return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
}

// Converts one document in a single pass. It only views the input, which must outlive it, and
// run() moves the result out, so an instance serves for one run.
class RtfReader {
public:
    explicit RtfReader(std::string_view in) : in_(in) { setCodePage(1252); }
    ~RtfReader() {
        if (converter_) ucnv_close(converter_);
    }
    RtfReader(const RtfReader&) = delete;
    RtfReader& operator=(const RtfReader&) = delete;

    std::string run() {
        std::size_t start = 0;
        while (start < in_.size() && std::isspace(static_cast<unsigned char>(in_[start]))) ++start;
        if (in_.substr(start, 5) != "{\\rtf") unreadable();
        for (pos_ = start; pos_ < in_.size();) {
            const char c = in_[pos_++];
            if (c == '{') {
                flushBytes();
                // Bounds the stack against input that does nothing but open groups: the group that
                // would make it deeper than kMaxRtfDepth ends the reading.
                if (stack_.size() >= kMaxRtfDepth) unreadable();
                // The inner group goes on with a copy of the outer settings, so everything nested
                // in a skipped destination is skipped too, until the matching brace restores the
                // saved state.
                stack_.push_back(state_);
                skipChars_ = 0;
            } else if (c == '}') {
                flushBytes();
                if (stack_.empty()) break;  // the document's end; what follows is ignored
                state_ = stack_.back();
                stack_.pop_back();
                skipChars_ = 0;
            } else if (c == '\\') {
                control();
            } else if (c == '\r' || c == '\n') {
                // line ends in the source are not text
            } else {
                character(c);
            }
        }
        flushBytes();
        // A first surrogate half still waiting at the end of the input becomes U+FFFD.
        flushSurrogate();
        return std::move(out_);
    }

private:
    struct State {
        int uc = 1;
        bool skip = false;
    };

    // Entered with pos_ just after the backslash; leaves it after the whole control word or
    // symbol, including a word's number and delimiter. A backslash that ends the input does
    // nothing.
    void control() {
        if (pos_ >= in_.size()) return;
        const char c = in_[pos_];
        if (std::isalpha(static_cast<unsigned char>(c))) {
            const std::size_t wordStart = pos_;
            while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_])) &&
                   pos_ - wordStart < 32)
                ++pos_;
            const std::string_view word = in_.substr(wordStart, pos_ - wordStart);
            std::optional<long> param;
            bool negative = false;
            if (pos_ < in_.size() && in_[pos_] == '-') {
                negative = true;
                ++pos_;
            }
            long value = 0;
            std::size_t digits = 0;
            while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
                // Digits past the tenth are still consumed, so they do not turn up as text, but no
                // longer change the value.
                if (digits < 10) value = value * 10 + (in_[pos_] - '0');
                ++digits;
                ++pos_;
            }
            if (digits > 0) param = negative ? -value : value;
            // One space after a control word is its delimiter, not text; a second one would be
            // kept.
            if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
            word_(word, param);
            return;
        }
        ++pos_;
        switch (c) {
            case '\'': {
                if (pos_ + 2 > in_.size()) return;
                const std::string hex(in_.substr(pos_, 2));
                pos_ += 2;
                char* end = nullptr;
                const long byte = std::strtol(hex.c_str(), &end, 16);
                // Both characters must be hex digits: \'e9 gives the byte E9, while a pair such as
                // "g1" is dropped.
                if (end != hex.c_str() + 2) return;
                if (consumeSkip()) return;
                byte_(static_cast<char>(byte));
                return;
            }
            case '*':
                state_.skip = true;
                return;
            case '\\':
            case '{':
            case '}':
                character(c);
                return;
            case '~':
                emit(U'\u00A0');
                return;
            case '_':
                emit(U'\u2011');
                return;
            case '\n':
            case '\r':
                emit(U'\n');
                return;
            default:
                consumeSkip();  // \- and other symbols write nothing
                return;
        }
    }

    void word_(std::string_view word, std::optional<long> param) {
        if (isSkippedDestination(word)) {
            state_.skip = true;
            return;
        }
        if (word == "u") {
            if (!param) return;
            long v = *param;
            if (v < 0) v += 65536;
            flushBytes();
            if (!state_.skip) unicode(v);
            skipChars_ = state_.uc;
            return;
        }
        if (word == "uc") {
            state_.uc = static_cast<int>(std::clamp<long>(param.value_or(1), 0, 16));
            return;
        }
        if (word == "bin") {
            // Raw binary data follows; it is never text.
            const auto n = static_cast<std::size_t>(std::max<long>(param.value_or(0), 0));
            // Jumps over the data so that braces and backslashes in it are not parsed. The length
            // is cut to what is left, keeping pos_ within the input.
            pos_ += std::min(n, in_.size() - pos_);
            return;
        }
        if (word == "ansicpg") {
            if (param) setCodePage(*param);
            return;
        }
        // Reached only by words not handled above; such a word counts as one replacement character
        // and then writes nothing.
        if (consumeSkip()) return;
        if (word == "par" || word == "line" || word == "sect" || word == "page")
            emit(U'\n');
        else if (word == "tab")
            emit(U'\t');
        else if (word == "emdash")
            emit(U'\u2014');
        else if (word == "endash")
            emit(U'\u2013');
        else if (word == "bullet")
            emit(U'\u2022');
        else if (word == "lquote")
            emit(U'\u2018');
        else if (word == "rquote")
            emit(U'\u2019');
        else if (word == "ldblquote")
            emit(U'\u201C');
        else if (word == "rdblquote")
            emit(U'\u201D');
    }

    // Whether the character just read is one of those a \uN stands in for.
    bool consumeSkip() {
        if (skipChars_ <= 0) return false;
        --skipChars_;
        return true;
    }

    void character(char c) {
        if (consumeSkip()) return;
        if (static_cast<unsigned char>(c) >= 0x80) return byte_(c);
        emit(static_cast<char32_t>(static_cast<unsigned char>(c)));
    }

    void byte_(char b) {
        if (state_.skip) return;
        // Bytes are collected rather than converted singly, because in a multi-byte code page one
        // character may span several \'hh.
        bytes_.push_back(b);
    }

    // Takes one UTF-16 code unit. A first surrogate half waits in high_ for its partner; a second
    // half without one becomes U+FFFD, as does a value outside 0 to 0xFFFF.
    void unicode(long v) {
        if (v >= 0xD800 && v <= 0xDBFF) {
            flushSurrogate();
            high_ = static_cast<char16_t>(v);
            return;
        }
        if (v >= 0xDC00 && v <= 0xDFFF) {
            if (high_) {
                // For D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                const char32_t cp = 0x10000 + ((static_cast<char32_t>(high_) - 0xD800) << 10) +
                                    (static_cast<char32_t>(v) - 0xDC00);
                // Cleared before put, which would otherwise write U+FFFD for the half just used.
                high_ = 0;
                put(cp);
            } else {
                put(U'\uFFFD');
            }
            return;
        }
        put(v >= 0 && v <= 0xFFFF ? static_cast<char32_t>(v) : U'\uFFFD');
    }

    // Collected bytes come earlier in the document than this character, so they are written first.
    void emit(char32_t c) {
        if (state_.skip) return;
        flushBytes();
        put(c);
    }

    void put(char32_t c) {
        flushSurrogate();
        text::appendUtf8(out_, c);
    }

    void flushSurrogate() {
        if (!high_) return;
        high_ = 0;
        text::appendUtf8(out_, U'\uFFFD');
    }

    void flushBytes() {
        if (bytes_.empty()) return;
        std::string bytes;
        // Takes the bytes out before converting, so every way out of this method leaves bytes_
        // empty.
        bytes.swap(bytes_);
        if (!converter_) {
            out_ += text::sanitizeUtf8(bytes);
            return;
        }
        UErrorCode status = U_ZERO_ERROR;
        std::u16string units(bytes.size() * 2 + 4, u'\0');
        const int32_t n = ucnv_toUChars(converter_, reinterpret_cast<UChar*>(units.data()),
                                        static_cast<int32_t>(units.size()), bytes.data(),
                                        static_cast<int32_t>(bytes.size()), &status);
        if (U_FAILURE(status)) {
            out_ += text::sanitizeUtf8(bytes);
            return;
        }
        units.resize(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < units.size(); ++i) {
            char32_t c = units[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                units[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                ++i;
            }
            // A waiting surrogate half precedes these bytes in the document and can no longer be
            // paired, so its U+FFFD goes first.
            flushSurrogate();
            text::appendUtf8(out_, c);
        }
    }

    void setCodePage(long page) {
        // 1251 gives "windows-1251" and 932 gives "cp932", the names under which the converter is
        // looked up.
        const std::string name = (page == 874 || (page >= 1250 && page <= 1258))
                                     ? "windows-" + std::to_string(page)
                                     : "cp" + std::to_string(page);
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(name.c_str(), &status);
        if (U_FAILURE(status) || !converter) return;  // an unknown page keeps the one in use
        // Bytes collected so far belong to the old page and must be converted before its converter
        // is closed.
        flushBytes();
        if (converter_) ucnv_close(converter_);
        converter_ = converter;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    State state_;
    std::vector<State> stack_;
    int skipChars_ = 0;
    // First half of a surrogate pair waiting for the second; 0 when none.
    char16_t high_ = 0;
    std::string bytes_;
    std::string out_;
    UConverter* converter_ = nullptr;
};

}  // namespace

std::string rtfToText(std::string_view rtf) {
    return RtfReader(rtf).run();
}

// Each slice is joined to the up to three bytes carried from the one before, and only whole
// characters are yielded. Bytes still carried at the end have no continuation and go through the
// UTF-8 repair.
void streamPlainText(const std::filesystem::path& path, const Yield& yield) {
    const int fd = openRegularFile(path);
    std::string carry;
    std::vector<char> buffer(kPlainSlice);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the end, or a failed read ending the text where it is
        std::string bytes = std::move(carry);
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
        const std::size_t keep = incompleteTail(bytes);
        carry = bytes.substr(keep);
        bytes.resize(keep);
        if (!bytes.empty()) yield(asUtf8(bytes));
    }
    ::close(fd);
    if (!carry.empty()) yield(asUtf8(carry));
}

void streamRTF(const std::filesystem::path& path, const Yield& yield) {
    const int fd = openRegularFile(path);
    struct stat info {};
    ::fstat(fd, &info);
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxRtfBytes) {
        ::close(fd);
        unreadable();
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    std::vector<char> buffer(kPlainSlice);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        content.append(buffer.data(), static_cast<std::size_t>(n));
        // The file may grow after its size was taken, so the limit is checked again on what was
        // really read.
        if (content.size() > kMaxRtfBytes) {
            ::close(fd);
            unreadable();
        }
    }
    ::close(fd);
    const std::string plain = rtfToText(content);
    std::string_view rest(plain);
    while (!rest.empty()) {
        std::string slice = text::graphemePrefix(rest, kRtfSlice);
        // An empty slice would leave rest unchanged and the loop would never end.
        if (slice.empty()) break;
        rest.remove_prefix(slice.size());
        yield(std::move(slice));
    }
}

void streamPDF(const std::filesystem::path& path, const Yield& yield, std::stop_token stop,
               pdf::PdfTools& tools) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) unreadable();
    bool sawText = false;
    bool opened = false;
    try {
        opened = tools.readPages(
            path,
            [&](std::string bytes) {
                std::string pageText = asUtf8(bytes);
                // Blank pages are left out and do not count as text, so a PDF made only of them
                // ends in noTextLayer.
                if (text::trimmed(pageText).empty()) return;
                sawText = true;
                yield(std::move(pageText));
            },
            stop);
    } catch (const pdf::PdfModuleUnavailable&) {
        throw DocumentExtractError(DocumentExtractError::Kind::readerMissing);
    }
    if (!opened) unreadable();
    // A stop may come before the first page with text, so an interrupted reading must not be
    // reported as having no text layer.
    if (stop.stop_requested()) return;
    if (!sawText) throw DocumentExtractError(DocumentExtractError::Kind::noTextLayer);
}

void streamPDF(const std::filesystem::path& path, const Yield& yield, std::stop_token stop) {
    streamPDF(path, yield, std::move(stop), *pdf::PdfTools::beside());
}

TextStream extractBlocks(const std::filesystem::path& path, std::shared_ptr<pdf::PdfTools> pdfTools) {
    if (!pdfTools) pdfTools = pdf::PdfTools::beside();
    // The path and the tools are captured by value, so the producer does not depend on the
    // caller's arguments staying alive.
    return TextStream::start([path, pdfTools](const TextStream::Yield& yield, std::stop_token stop) {
        const std::string ext = lowerExtension(path);
        if (ext == "pdf") return streamPDF(path, yield, stop, *pdfTools);
        if (ext == "rtf") return streamRTF(path, yield);
        streamPlainText(path, yield);
    });
}

TextStream chunks(const std::filesystem::path& path, std::size_t target, std::size_t overlap,
                  std::shared_ptr<pdf::PdfTools> pdfTools) {
    return chunkStream(extractBlocks(path, std::move(pdfTools)), target, overlap);
}

}  // namespace kelvra::DocumentExtractor
