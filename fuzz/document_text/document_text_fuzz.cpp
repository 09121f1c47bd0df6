// A document's text from outside: the RTF reader over the bytes as a file's content, and the
// chunker over them as blocks (small target and overlap, so inputs of any size split).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/documents/document_extractor.h"
#include "data/documents/text_chunker.h"
#include "domain/entities/document_extract_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        (void)kelvra::DocumentExtractor::rtfToText(bytes);
    } catch (const kelvra::DocumentExtractError&) {  // refusing a document is an answer
    }
    const std::size_t target = size > 0 ? 1 + data[0] % 64 : 8;
    const std::size_t overlap = size > 1 ? data[1] % 80 : 2;
    kelvra::TextChunker chunker(target, overlap);
    const std::size_t half = size / 2;
    (void)chunker.add(bytes.substr(0, half));
    (void)chunker.add(bytes.substr(half));
    (void)chunker.finish();
    return 0;
}
