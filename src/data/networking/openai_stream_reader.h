#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/networking/lone_surrogates.h"
#include "domain/entities/ai_records.h"
#include "domain/entities/generation_error.h"
#include "domain/repositories/ai_provider.h"
#include "shared/json.h"

namespace kelvra {

// Reads the server-sent events of one streamed chat completion, line by line. Only lines that
// begin with "data:" count; the payload (the rest, without surrounding spaces and tabs) is either
// the end marker "[DONE]" or one JSON chunk. Chunks that do not decode are skipped.
class OpenAIStreamReader {
public:
    // `effectiveModel` is the model the request was sent with; the model a chunk names replaces it.
    explicit OpenAIStreamReader(std::string effectiveModel);

    // Reads one line (without its terminator); hands each text piece to `onEvent` as a delta.
    // Answers `stop` at the end marker and when `onEvent` answered `stop`: the caller stops
    // reading there. A chunk that carries an "error" member throws its GenerationError; a chunk
    // that cannot be read throws malformedResponse. Half of a surrogate pair at the end of a
    // piece is held back and joined with the other half at the start of the next; a half without
    // its partner becomes U+FFFD.
    StreamControl consume(std::string_view line, const AIStreamHandler& onEvent);
    // At the end of the reply (called by consume at the end marker): hands on what is still
    // held back.
    StreamControl finish(const AIStreamHandler& onEvent);

    // The completed response: the whole text, the last reported token counts (0 when none), the
    // model really used and the finish reason (complete when none was reported).
    AIResponse response() const;

    const std::string& text() const { return text_; }

    // Whether the reply said it was over: a finish reason or the end marker arrived. A body that
    // ends without either was cut off.
    bool sawEnd() const { return sawEnd_; }

    // The failure an in-band error event names: a rate limit (type or code naming a rate limit,
    // or code 429) is rateLimited, a refused key (invalid_api_key, authentication_error, 401,
    // 403) is invalidAPIKey, anything else unknown with the server's message.
    static GenerationError inBandError(const Json& error);

private:
    SurrogateJoiner joiner_;
    std::string text_;
    std::int64_t inputTokens_ = 0;
    std::int64_t outputTokens_ = 0;
    std::string model_;
    FinishReason finishReason_ = FinishReason::complete;
    bool sawEnd_ = false;
};

}  // namespace kelvra
