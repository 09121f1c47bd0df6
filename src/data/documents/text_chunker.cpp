#include "data/documents/text_chunker.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "shared/text.h"

namespace kelvra {

namespace {

// Appends to `bounds` the grapheme starts of text[from, end) (byte offsets into text), then
// its end.
void appendBoundaries(const std::string& text, std::size_t from, std::vector<std::size_t>& bounds) {
    if (from >= text.size()) {
        bounds.push_back(text.size());
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* ut =
        utext_openUTF8(nullptr, text.data() + from, static_cast<int64_t>(text.size() - from), &status);
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without the break rules every byte counts: still terminates, just cuts by bytes.
        if (ut) utext_close(ut);
        for (std::size_t i = from; i < text.size(); ++i) bounds.push_back(i);
        bounds.push_back(text.size());
        return;
    }
    it->setText(ut, status);
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next())
        bounds.push_back(from + static_cast<std::size_t>(b));
    utext_close(ut);
    if (bounds.back() != text.size()) bounds.push_back(text.size());
}

bool isBoundaryCharacter(std::string_view grapheme) {
    return grapheme.size() == 1 &&
           (grapheme[0] == '.' || grapheme[0] == '!' || grapheme[0] == '?' || grapheme[0] == '\n');
}

}  // namespace

TextChunker::TextChunker(std::size_t target, std::size_t overlap)
    : target_(std::max<std::size_t>(target, 1)), overlap_(overlap) {}

std::vector<std::string> TextChunker::add(std::string_view block) {
    if (!block.empty()) {
        // The last two characters may join the new text (a CR before an LF, a mark after a
        // letter): their boundaries are found again with it.
        std::size_t keep = bounds_.size() - 1;  // drops the end offset
        for (int back = 0; back < 2 && keep > head_; ++back) --keep;
        const std::size_t from = bounds_[keep];
        bounds_.resize(keep);
        buffer_ += text::isValidUtf8(block) ? std::string(block) : text::sanitizeUtf8(block);
        appendBoundaries(buffer_, from, bounds_);
    }
    std::vector<std::string> out;
    while (count() >= target_ + overlap_) out.push_back(splitOnce());
    return out;
}

std::vector<std::string> TextChunker::finish() {
    std::string rest = text::trimmed(std::string_view(buffer_).substr(bounds_[head_]));
    buffer_.clear();
    bounds_.assign(1, 0);
    head_ = 0;
    if (text::graphemeCount(rest) < kMinLastChunk) return {};
    return {std::move(rest)};
}

std::string TextChunker::splitOnce() {
    const std::size_t window = std::min(target_, count());
    std::size_t cut = 0;
    for (std::size_t i = window; i > 0; --i) {
        const std::size_t from = bounds_[head_ + i - 1], to = bounds_[head_ + i];
        if (isBoundaryCharacter(std::string_view(buffer_).substr(from, to - from))) {
            cut = i;
            break;
        }
    }
    // No boundary, or one so early that the rest would start where this window did.
    if (cut <= overlap_) cut = window;
    const std::size_t start = bounds_[head_];
    std::string chunk = text::trimmed(std::string_view(buffer_).substr(start, bounds_[head_ + cut] - start));
    head_ += cut > overlap_ ? cut - overlap_ : cut;
    compact();
    return chunk;
}

void TextChunker::compact() {
    const std::size_t drop = bounds_[head_];
    if (head_ < 4096 || drop < buffer_.size() / 2) return;
    buffer_.erase(0, drop);
    bounds_.erase(bounds_.begin(), bounds_.begin() + static_cast<std::ptrdiff_t>(head_));
    for (auto& b : bounds_) b -= drop;
    head_ = 0;
}

std::pair<std::string, std::string> TextChunker::splitWindow(std::string_view text, std::size_t target,
                                                             std::size_t overlap) {
    TextChunker chunker(target, overlap);
    chunker.buffer_ = text::isValidUtf8(text) ? std::string(text) : text::sanitizeUtf8(text);
    chunker.bounds_.clear();
    appendBoundaries(chunker.buffer_, 0, chunker.bounds_);
    if (chunker.count() == 0) return {std::string(), std::string()};
    std::string chunk = chunker.splitOnce();
    return {std::move(chunk), chunker.buffer_.substr(chunker.bounds_[chunker.head_])};
}

TextStream chunkStream(TextStream blocks, std::size_t target, std::size_t overlap) {
    auto source = std::make_shared<TextStream>(std::move(blocks));
    return TextStream::start([source, target, overlap](const TextStream::Yield& yield, std::stop_token stop) {
        TextChunker chunker(target, overlap);
        // A stop makes next() throw CancellationError, which ends this stream (its consumer is
        // gone); the block stream is dropped with this producer and stops its reader.
        while (auto block = source->next(stop)) {
            // next() hands out what is queued even after a stop: look before each block.
            if (stop.stop_requested()) return;
            for (auto& chunk : chunker.add(*block)) yield(std::move(chunk));
        }
        if (stop.stop_requested()) return;
        for (auto& chunk : chunker.finish()) yield(std::move(chunk));
    });
}

}  // namespace kelvra
