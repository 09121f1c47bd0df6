#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/networking/http_transport.h"
#include "domain/repositories/ai_provider.h"
#include "domain/repositories/api_key_store.h"

namespace kelvra {

// The OpenAI chat-completions service with the user's own API key. Holds no mutable state: one
// instance serves any number of concurrent calls. The key is read from the key store (account
// "openai") anew for every generation and never cached here.
class OpenAIProvider final : public AIProvider {
public:
    static constexpr std::string_view kProviderId = "openai";
    static constexpr std::string_view kDisplayName = "OpenAI";
    static constexpr std::string_view kDefaultBaseURL = "https://api.openai.com/v1";
    static constexpr std::string_view kBaseURLEnvironmentVariable = "KELVRA_OPENAI_BASE_URL";
    static constexpr std::chrono::milliseconds kDefaultTimeout{60000};
    // The networkError of a streamed reply that ended without saying it was over.
    static constexpr std::string_view kCutOffDescription = "the reply ended before it was complete";
    // Why a request to a plain http address on another computer is refused (the key would travel
    // in the clear).
    static constexpr std::string_view kInsecureAddressText =
        "The AI service address must start with https:// (plain http only for a server on this computer).";

    // The version-1 API base address: $KELVRA_OPENAI_BASE_URL when set and not empty (a local
    // fake or an OpenAI-compatible server), otherwise kDefaultBaseURL.
    static std::string configuredBaseURL();

    // `timeout` is the idle time-out of every request (no data for that long fails with
    // GenerationError::timeout; a reply that keeps delivering is never cut off).
    OpenAIProvider(std::string baseURL, std::string defaultModel, std::shared_ptr<HTTPTransport> transport,
                   std::shared_ptr<APIKeyStore> keyStore,
                   std::chrono::milliseconds timeout = kDefaultTimeout);

    const std::string& baseURL() const { return baseURL_; }
    const std::string& defaultModel() const { return defaultModel_; }

    std::string providerId() const override { return std::string(kProviderId); }
    std::string displayName() const override { return std::string(kDisplayName); }

    // Throws GenerationError; a failure of the key store itself passes on unchanged
    // (KeychainError); CancellationError when stopped.
    AIResponse generate(const AIRequest& request, std::stop_token stop = {}) override;
    // True when any key is stored for "openai" (the empty text included). Sends nothing.
    bool validateAPIKey() override;
    std::vector<AIModel> availableModels() const override;
    // Every failure (the key store's included) throws GenerationError; CancellationError when
    // stopped.
    void stream(const AIRequest& request, const AIStreamHandler& onEvent, std::stop_token stop) override;

    // The HTTP request of one call: POST <base>/chat/completions with the JSON body for the
    // effective model.
    HTTPRequest makeRequest(const AIRequest& request, const std::string& apiKey, bool streaming) const;
    // The request's model, or the default model when it names none.
    std::string effectiveModel(const AIRequest& request) const;

    // Models whose lower-cased id begins with "o1", "o3" or "o4": they take
    // "max_completion_tokens" and no temperature.
    static bool isReasoningModel(std::string_view model);
    // No reason or "stop" (any letter case) → complete; "length" → tokenLimit; anything else → error.
    static FinishReason mapFinishReason(const std::optional<std::string>& reason);

private:
    std::string readKey() const;

    std::string baseURL_;
    std::string defaultModel_;
    std::shared_ptr<HTTPTransport> transport_;
    std::shared_ptr<APIKeyStore> keyStore_;
    std::chrono::milliseconds timeout_;
};

}  // namespace kelvra
