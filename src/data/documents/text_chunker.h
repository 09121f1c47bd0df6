#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/text_stream.h"

namespace kelvra {

// Cuts a document's text into overlapping chunks of about `target` user-perceived characters
// that end, where possible, just after a ".", "!", "?" or line feed; consecutive chunks share the
// `overlap` characters before each cut. Character counts are grapheme clusters (a CR LF pair is
// one character, and no boundary). Each chunk is trimmed of white space and line ends.
//
// Feed it blocks with `add`; it keeps the unsplit rest and its grapheme boundaries, so a split
// never counts the whole buffer again.
class TextChunker {
public:
    // The shortest last chunk kept.
    static constexpr std::size_t kMinLastChunk = 40;

    TextChunker(std::size_t target, std::size_t overlap);

    // Appends a block and returns the chunks it completed.
    std::vector<std::string> add(std::string_view block);
    // The last chunk, when the trimmed rest holds at least kMinLastChunk characters.
    std::vector<std::string> finish();

    // One split of `text`: the chunk and the rest the next chunk starts from. When the last
    // boundary of the window lies within its first `overlap` characters, the cut is the window's
    // end, so every split shortens the text.
    static std::pair<std::string, std::string> splitWindow(std::string_view text, std::size_t target,
                                                           std::size_t overlap);

private:
    // Grapheme count of the buffer's unsplit part.
    std::size_t count() const { return bounds_.size() - head_ - 1; }
    std::string splitOnce();
    void compact();

    std::size_t target_;
    std::size_t overlap_;
    std::string buffer_;
    // Byte offsets of the grapheme starts in buffer_, then its end; the unsplit part starts at
    // bounds_[head_].
    std::vector<std::size_t> bounds_{0};
    std::size_t head_ = 0;
};

// The chunks of a stream of blocks, made on a thread of its own. The block stream's error ends
// the chunk stream with that error after the chunks already made; dropping the chunk stream drops
// the block stream, which stops its reader.
TextStream chunkStream(TextStream blocks, std::size_t target, std::size_t overlap);

}  // namespace kelvra
