// Streamed chat-completion lines: the input is split at line feeds and each line goes through
// the stream reader as the transport would hand it on. A refusal is a GenerationError; anything
// else escaping, or a crash, is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/networking/openai_stream_reader.h"
#include "domain/entities/generation_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    kelvra::OpenAIStreamReader reader("gpt-4o");
    const kelvra::AIStreamHandler handler = [](const kelvra::AIStreamEvent&) {
        return kelvra::StreamControl::proceed;
    };
    try {
        while (!input.empty()) {
            const std::size_t end = input.find('\n');
            if (reader.consume(input.substr(0, end), handler) == kelvra::StreamControl::stop) break;
            if (end == std::string_view::npos) break;
            input.remove_prefix(end + 1);
        }
        reader.finish(handler);
        (void)reader.response();
    } catch (const kelvra::GenerationError&) {
        // the reply was refused: an expected outcome
    }
    return 0;
}
