/*
 * Assembles one streamed chat completion from its event lines while passing each piece of text on
 * as it arrives. For each data line consume parses the JSON, looks for an error reported inside
 * the stream, decodes the rest into a Chunk and folds that into the running text, counts, model
 * and finish reason. The joiner carries half a character from one chunk to the next, so a reader
 * serves a single reply and needs its lines in order. Call finish before response, or text still
 * held back is missing from the result.
 */
#include "data/networking/openai_stream_reader.h"

#include "data/networking/lone_surrogates.h"
#include "data/networking/openai_provider.h"
#include "domain/utilities/secret_scrubber.h"
#include "shared/json_read.h"
#include "shared/strings.h"

namespace kelvra {

namespace {

// Only narrows the view, so the result is valid no longer than the line it was cut from.
std::string_view trimSpacesAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The first choice, the usage and the model of one chunk. Each part may be absent: the chunk that
// reports usage usually has an empty "choices" array. The counts are optional so that a missing
// one can be told from a reported 0.
struct Chunk {
    bool hasChoice = false;
    std::optional<std::string> content;
    std::optional<std::string> finishReason;
    bool hasUsage = false;
    std::optional<std::int64_t> promptTokens;
    std::optional<std::int64_t> completionTokens;
    std::optional<std::string> model;
};

// Decodes one chunk; nothing when a present member has the wrong shape (the chunk is skipped).
std::optional<Chunk> decodeChunk(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    try {
        Chunk c;
        if (const Json* choices = json::member(j, "choices"); choices && !choices->is_null()) {
            if (!choices->is_array()) return std::nullopt;
            // All choices are checked but only the first is kept. A missing or null delta is
            // accepted and simply brings no text.
            for (std::size_t i = 0; i < choices->size(); ++i) {
                const Json& choice = (*choices)[i];
                if (!choice.is_object()) return std::nullopt;
                std::optional<std::string> content;
                if (const Json* delta = json::member(choice, "delta"); delta && !delta->is_null()) {
                    if (!delta->is_object()) return std::nullopt;
                    content = json::optionalStrict<std::string>(*delta, "content");
                }
                auto reason = json::optionalStrict<std::string>(choice, "finish_reason");
                if (i == 0) {
                    c.hasChoice = true;
                    c.content = std::move(content);
                    c.finishReason = std::move(reason);
                }
            }
        }
        if (const Json* usage = json::member(j, "usage"); usage && !usage->is_null()) {
            if (!usage->is_object()) return std::nullopt;
            c.hasUsage = true;
            c.promptTokens = json::optionalStrict<std::int64_t>(*usage, "prompt_tokens");
            c.completionTokens = json::optionalStrict<std::int64_t>(*usage, "completion_tokens");
        }
        c.model = json::optionalStrict<std::string>(j, "model");
        return c;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

// A code as text: servers send it as a string ("rate_limit_exceeded") or as a number (429).
std::string codeText(const Json& error, std::string_view key) {
    // A missing member or one of another type gives the empty text, which matches none of the
    // names inBandError looks for.
    const Json* value = json::member(error, key);
    if (!value) return {};
    if (value->is_string()) return strings::asciiLowercased(value->get<std::string>());
    if (value->is_number_integer()) return std::to_string(value->get<std::int64_t>());
    return {};
}

}  // namespace

GenerationError OpenAIStreamReader::inBandError(const Json& error) {
    std::string message;
    std::string type;
    std::string code;
    // An error given as a bare string has no type or code, so it always ends as unknown with that
    // string as its message.
    if (error.is_string()) {
        message = error.get<std::string>();
    } else if (error.is_object()) {
        message = json::lenient<std::string>(error, "message").value_or(std::string());
        type = codeText(error, "type");
        code = codeText(error, "code");
        if (code.empty()) code = codeText(error, "status");
    }
    auto names = [&](std::string_view word) {
        return type.find(word) != std::string::npos || code.find(word) != std::string::npos;
    };
    // The names are searched as parts of a word, so "rate_limit_exceeded" matches. The event has
    // no Retry-After header to read, hence no waiting time.
    if (code == "429" || names("rate_limit")) return GenerationError::rateLimited(std::nullopt);
    if (code == "401" || code == "403" || names("invalid_api_key") || type == "authentication_error")
        return GenerationError::invalidAPIKey(std::string(OpenAIProvider::kDisplayName));
    // Trailing periods and spaces go, so "Overloaded. " becomes "Overloaded"; a message with
    // nothing left gets a general text.
    message = SecretScrubber::scrub(message);
    while (!message.empty() && (message.back() == '.' || message.back() == ' ')) message.pop_back();
    if (message.empty()) message = "The AI service reported an error";
    return GenerationError::unknown(std::move(message));
}

OpenAIStreamReader::OpenAIStreamReader(std::string effectiveModel) : model_(std::move(effectiveModel)) {}

StreamControl OpenAIStreamReader::consume(std::string_view line, const AIStreamHandler& onEvent) {
    // Blank lines, comments and other event fields are passed over. The 5 below is the length of
    // "data:".
    if (line.rfind("data:", 0) != 0) return StreamControl::proceed;
    std::string_view payload = trimSpacesAndTabs(line.substr(5));
    // Compared before parsing because the marker is not valid JSON and would be refused as a
    // broken chunk.
    if (payload == "[DONE]") {
        sawEnd_ = true;
        finish(onEvent);
        return StreamControl::stop;
    }
    if (payload.empty()) return StreamControl::proceed;
    // A chunk that cannot be read would silently lose its text: the reply is refused instead.
    bool marked = false;
    auto parsed = parseKeepingLoneSurrogates(payload, marked);
    if (!parsed) throw GenerationError::malformedResponse("Decoding failed: a streamed chunk is not JSON");
    // Some servers answer 200 and then report the failure as an event of its own.
    if (const Json* error = json::member(*parsed, "error"); error && !error->is_null())
        throw inBandError(*error);
    auto chunk = decodeChunk(*parsed);
    if (!chunk)
        throw GenerationError::malformedResponse("Decoding failed: a streamed chunk has an unexpected shape");
    if (chunk->model && !chunk->model->empty()) model_ = *chunk->model;
    // A later count replaces the earlier one and is not added to it: 10 followed by 12 leaves 12.
    // A count the chunk omits keeps its value.
    if (chunk->hasUsage) {
        if (chunk->promptTokens) inputTokens_ = *chunk->promptTokens;
        if (chunk->completionTokens) outputTokens_ = *chunk->completionTokens;
    }
    if (chunk->hasChoice) {
        // A finish reason does not end the reading, because the chunk with the token counts comes
        // after it. Text in this same chunk is still delivered below.
        if (chunk->finishReason) {
            finishReason_ = OpenAIProvider::mapFinishReason(chunk->finishReason);
            sawEnd_ = true;
        }
        if (chunk->content && !chunk->content->empty()) {
            std::string piece = joiner_.append(*chunk->content, marked);
            if (piece.empty()) return StreamControl::proceed;  // half a character, held for the next
            // Stored before the consumer is called, as the piece is moved into the event; response
            // therefore includes it even if the consumer stops here.
            text_ += piece;
            return onEvent(AIStreamEvent::delta(std::move(piece)));
        }
    }
    return StreamControl::proceed;
}

StreamControl OpenAIStreamReader::finish(const AIStreamHandler& onEvent) {
    std::string rest = joiner_.finish();
    if (rest.empty()) return StreamControl::proceed;
    text_ += rest;
    return onEvent(AIStreamEvent::delta(std::move(rest)));
}

AIResponse OpenAIStreamReader::response() const {
    // The values are matched by position, so they must follow the field order of AIResponse;
    // swapping the two counts would still compile.
    return AIResponse{text_, inputTokens_, outputTokens_, model_, finishReason_};
}

}  // namespace kelvra
