/*
 * Turns AI requests into chat-completion HTTP calls and turns the replies and failures back into
 * the application's own types. Both generate and stream read the key first, build the request with
 * makeRequest and hand it to the transport. From there generate decodes one JSON body with
 * decodeReply, while stream feeds each line to an OpenAIStreamReader that passes text on to the
 * consumer. Failures leave as GenerationError, apart from cancellation, an exception of the
 * consumer's own and, in generate only, a failure of the key store.
 */
#include "data/networking/openai_provider.h"

#include <cstdlib>

#include "data/networking/networking.h"
#include "data/networking/openai_stream_reader.h"
#include "domain/utilities/secret_scrubber.h"
#include "shared/json_read.h"
#include "shared/task.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay as they are.
std::string asciiLowercased(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

GenerationError invalidKey() {
    return GenerationError::invalidAPIKey(std::string(OpenAIProvider::kDisplayName));
}

// One decoded non-streamed reply.
AIResponse decodeReply(const std::string& body, const std::string& fallbackModel) {
    auto parsed = json::parse(body);
    if (!parsed) throw GenerationError::malformedResponse("Decoding failed: the reply is not valid JSON");
    const Json& j = *parsed;
    try {
        if (!j.is_object()) throw JsonDecodeError("the reply is not a JSON object");
        const Json* choices = json::member(j, "choices");
        if (!choices || choices->is_null()) throw JsonDecodeError("missing value for key \"choices\"");
        if (!choices->is_array()) throw JsonDecodeError("wrong type for key \"choices\"");
        std::optional<std::string> text;
        std::optional<std::string> finishReason;
        // Every choice is checked although only the first supplies the text and the finish reason:
        // a second choice without a message refuses the whole reply.
        for (std::size_t i = 0; i < choices->size(); ++i) {
            const Json& choice = (*choices)[i];
            if (!choice.is_object())
                throw JsonDecodeError("choice " + std::to_string(i) + " is not an object");
            const Json* message = json::member(choice, "message");
            if (!message || message->is_null())
                throw JsonDecodeError("missing value for key \"message\" in choice " + std::to_string(i));
            if (!message->is_object())
                throw JsonDecodeError("wrong type for key \"message\" in choice " + std::to_string(i));
            auto content = json::required<std::string>(*message, "content");
            auto reason = json::optionalStrict<std::string>(choice, "finish_reason");
            if (i == 0) {
                text = std::move(content);
                finishReason = std::move(reason);
            }
        }
        // Usage is optional: a missing or null object, or a missing count in it, leaves 0 rather
        // than failing the reply.
        std::int64_t inputTokens = 0, outputTokens = 0;
        if (const Json* usage = json::member(j, "usage"); usage && !usage->is_null()) {
            if (!usage->is_object()) throw JsonDecodeError("wrong type for key \"usage\"");
            inputTokens = json::optionalStrict<std::int64_t>(*usage, "prompt_tokens").value_or(0);
            outputTokens = json::optionalStrict<std::int64_t>(*usage, "completion_tokens").value_or(0);
        }
        auto model = json::optionalStrict<std::string>(j, "model");
        // Reached with no text only when "choices" is an empty array, since a first choice has
        // either set the text or thrown by now.
        if (!text) throw GenerationError::malformedResponse("Response had no choices/content");
        AIResponse response;
        response.text = std::move(*text);
        response.inputTokens = inputTokens;
        response.outputTokens = outputTokens;
        response.model = model && !model->empty() ? *model : fallbackModel;
        response.finishReason = OpenAIProvider::mapFinishReason(finishReason);
        return response;
    } catch (const JsonDecodeError& e) {
        throw GenerationError::malformedResponse(std::string("Decoding failed: ") + e.what());
    }
}

}  // namespace

// The environment is read anew at each call. The name is copied into a std::string because getenv
// needs a terminated string, which a string_view does not promise.
std::string OpenAIProvider::configuredBaseURL() {
    const char* value = std::getenv(std::string(kBaseURLEnvironmentVariable).c_str());
    if (value && *value) return value;
    return std::string(kDefaultBaseURL);
}

// Neither pointer is checked here or before use, so both must be non-null. The address is not
// examined until makeRequest.
OpenAIProvider::OpenAIProvider(std::string baseURL, std::string defaultModel,
                               std::shared_ptr<HTTPTransport> transport,
                               std::shared_ptr<APIKeyStore> keyStore, std::chrono::milliseconds timeout)
    : baseURL_(std::move(baseURL)),
      defaultModel_(std::move(defaultModel)),
      transport_(std::move(transport)),
      keyStore_(std::move(keyStore)),
      timeout_(timeout) {}

// A fixed list, so no request is sent. It does not limit what can be asked for: effectiveModel
// passes on any name the request carries.
std::vector<AIModel> OpenAIProvider::availableModels() const {
    const std::string id(kProviderId);
    return {
        AIModel{"gpt-4o", "GPT-4o", id, 128000},
        AIModel{"gpt-4o-mini", "GPT-4o mini", id, 128000},
        AIModel{"o3-mini", "o3-mini", id, 200000},
    };
}

// rfind with position 0 tests the prefix only: "O3-Mini" becomes "o3-mini" and matches, while
// "gpt-4o" does not.
bool OpenAIProvider::isReasoningModel(std::string_view model) {
    std::string lower = asciiLowercased(model);
    return lower.rfind("o1", 0) == 0 || lower.rfind("o3", 0) == 0 || lower.rfind("o4", 0) == 0;
}

// A reason outside the two known ones, such as "content_filter", counts as an error even when text
// came with it.
FinishReason OpenAIProvider::mapFinishReason(const std::optional<std::string>& reason) {
    if (!reason) return FinishReason::complete;
    std::string lower = asciiLowercased(*reason);
    if (lower == "stop") return FinishReason::complete;
    if (lower == "length") return FinishReason::tokenLimit;
    return FinishReason::error;
}

std::string OpenAIProvider::effectiveModel(const AIRequest& request) const {
    return request.model.empty() ? defaultModel_ : request.model;
}

// A missing, empty or unusable key gives the same error as one the server refuses, before anything
// is sent. The explicit length 3 in the character search keeps the NUL in the set; without it the
// view would end before that character.
std::string OpenAIProvider::readKey() const {
    std::optional<std::string> key = keyStore_->readAPIKey(std::string(kProviderId));
    if (!key || key->empty()) throw invalidKey();
    // A line break would end the header and smuggle text into the request: such a key is unusable.
    if (key->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) throw invalidKey();
    // Wherever the key shows up from here on (an echo in an error body, a log line), it is redacted.
    SecretScrubber::rememberSecret(*key);
    return *key;
}

HTTPRequest OpenAIProvider::makeRequest(const AIRequest& request, const std::string& apiKey,
                                        bool streaming) const {
    const std::string model = effectiveModel(request);
    const bool reasoning = isReasoningModel(model);

    Json body = Json::object();
    body["model"] = model;
    Json messages = Json::array();
    messages.push_back(Json{{"role", "system"}, {"content", request.systemPrompt}});
    messages.push_back(Json{{"role", "user"}, {"content", request.userPrompt}});
    body["messages"] = std::move(messages);
    // The two kinds of model take the token limit under different names, and the request's
    // temperature is dropped for a reasoning model.
    if (reasoning) {
        body["max_completion_tokens"] = request.maxTokens;
    } else {
        body["max_tokens"] = request.maxTokens;
        body["temperature"] = request.temperature;
    }
    if (request.responseFormat == ResponseFormat::json)
        body["response_format"] = Json{{"type", "json_object"}};
    // Without include_usage a streamed reply carries no token counts, and the reader would report
    // 0 for both.
    if (streaming) {
        body["stream"] = true;
        body["stream_options"] = Json{{"include_usage", true}};
    }

    HTTPRequest http;
    // A base ending in "/v1" and one ending in "/v1/" both give "/v1/chat/completions". The
    // finished address is checked before the Authorization header is built; an empty base becomes
    // "/chat/completions", which is not absolute and is refused there.
    http.url = baseURL_;
    if (http.url.empty() || http.url.back() != '/') http.url.push_back('/');
    http.url += "chat/completions";
    http.method = "POST";
    // The key never travels in the clear: plain http only to this computer (a local server).
    if (!Networking::allowsCredentials(http.url))
        throw GenerationError::unsupported(std::string(kInsecureAddressText));
    http.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + apiKey}};
    http.body = json::dumpCompact(body);
    http.timeout = timeout_;
    return http;
}

AIResponse OpenAIProvider::generate(const AIRequest& request, std::stop_token stop) {
    // Read outside the try block, so an exception from the key store reaches the caller unchanged.
    // In stream the same call sits inside the block and is mapped.
    const std::string key = readKey();
    HTTPRequest http = makeRequest(request, key, false);
    HTTPReply reply;
    try {
        reply = transport_->send(http, stop);
    } catch (const GenerationError&) {
        // Handlers are tried in order: these two come before the general one so that errors
        // already in their final form are not mapped a second time.
        throw;
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& e) {
        throw Networking::mapTransportError(e);
    }
    const int status = reply.response.statusCode;
    if (status < 200 || status > 299) {
        // The body ends up in the error's message, so bytes that are not valid UTF-8 are replaced
        // by a fixed text.
        std::string text = text::isValidUtf8(reply.body) ? reply.body : std::string("<non-utf8 body>");
        if (auto error = Networking::makeError(status, text, std::string(kDisplayName),
                                               reply.response.header("Retry-After")))
            throw *error;
    }
    return decodeReply(reply.body, effectiveModel(request));
}

bool OpenAIProvider::validateAPIKey() {
    try {
        return keyStore_->readAPIKey(std::string(kProviderId)).has_value();
    } catch (...) {
        // an unreadable key store counts as no key: the caller asks for one
        return false;
    }
}

void OpenAIProvider::stream(const AIRequest& request, const AIStreamHandler& onEvent, std::stop_token stop) {
    OpenAIStreamReader reader(effectiveModel(request));
    // The consumer's own exception is kept apart from the transport's failures and rethrown
    // unchanged once the transfer is aborted.
    std::exception_ptr consumerError;
    bool consumerStopped = false;
    // Wraps the consumer so that none of its exceptions pass through the reader or the transport,
    // where the handlers below would map them to a GenerationError. Both a throw and a refusal
    // become stop, and the two variables record which it was.
    const AIStreamHandler guarded = [&](const AIStreamEvent& event) {
        try {
            if (onEvent(event) == StreamControl::proceed) return StreamControl::proceed;
            consumerStopped = true;
        } catch (...) {
            consumerError = std::current_exception();
        }
        return StreamControl::stop;
    };
    try {
        const std::string key = readKey();
        HTTPRequest http = makeRequest(request, key, true);
        transport_->sendStream(
            http, [&](std::string_view line) { return reader.consume(line, guarded); }, stop);
    } catch (const GenerationError&) {
        throw;
    } catch (const CancellationError&) {
        throw;
    } catch (const HTTPStreamingError& e) {
        auto error =
            Networking::makeError(e.statusCode, e.body, std::string(kDisplayName), e.retryAfterHeader);
        // makeError gives nothing for 200 to 299, so a streaming error with such a status still
        // needs an error of its own.
        throw error ? *error : GenerationError::unknown(e.body);
    } catch (const std::exception& e) {
        throw Networking::mapTransportError(e);
    }
    // Hands on a half character still held back when the body ended without the end marker. This
    // can call the consumer once more, so its two outcomes are examined only afterwards.
    if (!consumerError && !consumerStopped) reader.finish(guarded);
    if (consumerError) std::rethrow_exception(consumerError);
    // A consumer that stopped gets no complete event, and the check for a cut-off reply is passed
    // over because the early end was its own wish.
    if (consumerStopped) return;
    // A body that ends with neither a finish reason nor the end marker lost its connection (a
    // proxy or server that closed early): what arrived is not the whole reply.
    if (!reader.sawEnd()) throw GenerationError::networkError(std::string(kCutOffDescription));
    // Called directly, not through the guard: the transfer is over, so the answer no longer
    // matters and an exception goes straight to the caller.
    onEvent(AIStreamEvent::complete(reader.response()));
}

}  // namespace kelvra
