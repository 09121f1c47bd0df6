#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "data/media_providers/openai_media_endpoint.h"
#include "domain/repositories/audio_provider.h"

namespace kelvra {

// The bounds of OpenAITTSProvider's requests.
struct SpeechLimits {
    // Idle time-out of the request.
    std::chrono::milliseconds requestTimeout{60000};
    // The audio answer: size cap and whole-transfer limit.
    std::size_t maxAudioBytes = std::size_t(64) << 20;
    std::chrono::milliseconds timeLimit{5 * 60000};
};

// Spoken MP3 narration through the OpenAI speech endpoint with the user's key (account "openai";
// the provider's own id "openai-tts" only names it in results). Each call saves one new file in
// media/audio of the application's data folder. Holds no mutable state.
//
//   OpenAITTSProvider speech;                                   // the real service
//   OpenAITTSProvider speech({.baseURL = fake.baseUrl() + "/v1"});  // a local fake
class OpenAITTSProvider final : public AudioProvider {
public:
    static constexpr std::string_view kId = "openai-tts";
    static constexpr std::string_view kDisplayName = "OpenAI TTS";
    // Longer texts are cut here (user-perceived characters) without notice.
    static constexpr std::size_t kMaxInputCharacters = 4096;

    using Limits = SpeechLimits;

    explicit OpenAITTSProvider(OpenAIMediaEndpoint endpoint = {}, Limits limits = {});

    std::string id() const override { return std::string(kId); }
    std::string displayName() const override { return std::string(kDisplayName); }
    std::string apiKeyURL() const override { return std::string(OpenAIMediaEndpoint::kAPIKeyPageURL); }
    std::string keyHint() const override { return std::string(OpenAIMediaEndpoint::kKeyHint); }
    // "gpt-4o-mini-tts" (the default), "tts-1-hd", "tts-1".
    std::vector<ProviderModel> availableModels() const override;
    // True when any value is stored under "openai", the empty text included. Sends nothing.
    bool isConfigured(APIKeyStore& keyStore) const override;

    // POST audio/speech with the model, the first 4,096 characters of `text`, the style's voice,
    // "mp3" and `speed` as given; the answer's body is saved as <fresh UUID>.mp3. Throws
    // MediaProviderError (no key; a refusal: "OpenAI TTS (<model>): <status> <the service's
    // message>", or "… the request failed with status <status>." when the body carries none),
    // HTTPClientError, the file system's error, CancellationError; a key store's failure
    // unchanged.
    MediaGenerationResult generate(const std::string& text, AudioVoiceStyle style, double speed,
                                   const std::optional<std::string>& modelId, APIKeyStore& keyStore,
                                   std::stop_token stop) override;

    // `modelId` when it is listed, else the default model.
    static std::string chosenModel(const std::optional<std::string>& modelId);
    // Where narration files go (media/audio of the application's data folder).
    static std::filesystem::path audioFolder();

private:
    OpenAIMediaEndpoint endpoint_;
    Limits limits_;
};

}  // namespace kelvra
