#pragma once

// The provider-neutral vocabulary of every AI call: a request, a completed response, the events
// of a streamed generation and a selectable model. Records compare by value and encode to JSON
// (keys = field names, enums = case names); nothing stores or sends these JSON forms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/json.h"

namespace kelvra {

// Whether the model must answer with one JSON object.
enum class ResponseFormat { json, text };

// Why a generation stopped: `complete` (the model stopped by itself, also when the service gave
// no reason), `tokenLimit` (cut off by maxTokens), `error` (every other reported reason).
enum class FinishReason { complete, tokenLimit, error };

std::string_view toString(ResponseFormat format);
std::optional<ResponseFormat> responseFormatFromString(std::string_view name);
std::string_view toString(FinishReason reason);
std::optional<FinishReason> finishReasonFromString(std::string_view name);

struct AIRequest {
    std::string systemPrompt;
    std::string userPrompt;
    // Upper bound on generated tokens.
    std::int64_t maxTokens = 0;
    // Sampling temperature; left out for models that take none.
    double temperature = 0.0;
    // Model identifier; the empty text means the provider's default model.
    std::string model;
    ResponseFormat responseFormat = ResponseFormat::text;

    bool operator==(const AIRequest&) const = default;
};

struct AIResponse {
    // The whole generated text.
    std::string text;
    // Token counts as reported by the service; 0 when none were reported.
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    // The model that answered (never empty from a provider that knows its default model).
    std::string model;
    FinishReason finishReason = FinishReason::complete;

    bool operator==(const AIResponse&) const = default;
};

// One event of a streamed generation: a `delta` carries only the piece that has just arrived
// (never empty, never the text so far); `complete` ends the generation with the whole response.
class AIStreamEvent {
public:
    enum class Kind { delta, complete };

    static AIStreamEvent delta(std::string text) { return AIStreamEvent(Kind::delta, std::move(text), {}); }
    static AIStreamEvent complete(AIResponse response) {
        return AIStreamEvent(Kind::complete, {}, std::move(response));
    }

    Kind kind() const { return kind_; }
    bool isDelta() const { return kind_ == Kind::delta; }
    bool isComplete() const { return kind_ == Kind::complete; }
    // The piece of a delta (empty for complete).
    const std::string& deltaText() const { return text_; }
    // The response of complete (default for delta).
    const AIResponse& response() const { return response_; }

    bool operator==(const AIStreamEvent&) const = default;

private:
    AIStreamEvent(Kind kind, std::string text, AIResponse response)
        : kind_(kind), text_(std::move(text)), response_(std::move(response)) {}

    Kind kind_;
    std::string text_;
    AIResponse response_;
};

// A model the user may pick; identified by `id`.
struct AIModel {
    // The identifier sent to the service, e.g. "gpt-4o".
    std::string id;
    // The name shown in the model picker, e.g. "GPT-4o mini".
    std::string displayName;
    // The providerId of the provider that offers it.
    std::string providerId;
    // Context window in tokens; absent when the model list gives none.
    std::optional<std::int64_t> contextWindowTokens;

    bool operator==(const AIModel&) const = default;
};

// JSON forms. Decoders throw JsonDecodeError for a missing or wrongly typed member or an unknown
// case name.
Json toJson(const AIRequest& request);
Json toJson(const AIResponse& response);
// {"delta": {"_0": text}} or {"complete": {"_0": response}}.
Json toJson(const AIStreamEvent& event);
// `contextWindowTokens` is left out when absent.
Json toJson(const AIModel& model);
AIRequest aiRequestFromJson(const Json& json);
AIResponse aiResponseFromJson(const Json& json);
// Fails unless exactly one of the keys "delta" and "complete" is present.
AIStreamEvent aiStreamEventFromJson(const Json& json);
AIModel aiModelFromJson(const Json& json);

}  // namespace kelvra
