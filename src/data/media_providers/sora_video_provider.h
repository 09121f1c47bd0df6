#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "data/media_providers/openai_media_endpoint.h"
#include "domain/repositories/video_provider.h"

namespace kelvra {

// The bounds of SoraVideoProvider's requests.
struct SoraVideoLimits {
    // Idle time-out of every request.
    std::chrono::milliseconds requestTimeout{60000};
    // The JSON answers of submit and poll: size cap and whole-transfer limit.
    std::size_t maxJsonBytes = 4u << 20;
    std::chrono::milliseconds jsonTimeLimit{120000};
    // The finished video: size cap and whole-transfer limit.
    std::size_t maxContentBytes = std::size_t(512) << 20;
    std::chrono::milliseconds contentTimeLimit{15 * 60000};
    // Redirects the finished video's download follows, to http and https addresses only.
    long maxRedirects = 5;
};

// Short videos through the OpenAI videos endpoint with the user's key (account "openai"): submit
// a job, look at it, download the finished MP4 into media/video of the application's data
// folder, delete a cancelled job. Holds no mutable state: one instance serves any number of
// concurrent calls. Every request is sent once, with the key read anew for each call.
//
//   SoraVideoProvider provider;                                  // the real service
//   SoraVideoProvider provider({.baseURL = fake.baseUrl() + "/v1"});  // a local fake
class SoraVideoProvider final : public VideoProvider {
public:
    static constexpr std::string_view kId = "openai";
    static constexpr std::string_view kDisplayName = "OpenAI Sora";

    using Limits = SoraVideoLimits;

    explicit SoraVideoProvider(OpenAIMediaEndpoint endpoint = {}, Limits limits = {});

    std::string id() const override { return std::string(kId); }
    std::string displayName() const override { return std::string(kDisplayName); }
    std::string apiKeyURL() const override { return std::string(OpenAIMediaEndpoint::kAPIKeyPageURL); }
    std::string keyHint() const override { return std::string(OpenAIMediaEndpoint::kKeyHint); }
    // "sora-2" (the default), then "sora-2-pro".
    std::vector<ProviderModel> availableModels() const override;
    // True when any value is stored under "openai", the empty text included. Sends nothing.
    bool isConfigured(APIKeyStore& keyStore) const override;

    // POST videos with the model ("sora-2" unless a listed one is asked for), the prompt, the
    // frame size and the length, all as strings; returns the job id ("id", "video_id" or
    // "videoId", the first that is a string). Throws MediaProviderError (no key, refusal, no id,
    // not JSON), HTTPClientError (transport), CancellationError; a key store's failure unchanged.
    std::string generate(const std::string& prompt, const VideoComposeOptions& options,
                         const std::optional<std::string>& modelId, APIKeyStore& keyStore,
                         std::stop_token stop) override;
    // GET videos/<id>. "completed" (any letter case) downloads the video and answers ready;
    // "failed" answers failed with the service's reason; anything else processing. A refusal
    // answers failed with the mapper's text; a missing key, a body that is not JSON, a transport
    // failure and CancellationError are thrown.
    PollResult poll(const std::string& jobId, APIKeyStore& keyStore, std::stop_token stop) override;
    // DELETE videos/<id>; every failure is ignored and nothing is sent without a key.
    void cancel(const std::string& jobId, APIKeyStore& keyStore, std::stop_token stop) override;

    // The request body's "size" and "seconds".
    static std::string frameSize(AspectRatio aspectRatio);
    static std::string seconds(VideoDuration duration);
    // `modelId` when it is listed, else the default model.
    static std::string chosenModel(const std::optional<std::string>& modelId);

    // Where downloaded videos go (media/video of the application's data folder).
    static std::filesystem::path videoFolder();

private:
    // The job's path below the base address; nothing for an id that names no job (empty, "."
    // or ".."). The id is one path segment whatever it holds.
    static std::optional<std::string> jobPath(const std::string& jobId);
    std::filesystem::path downloadContent(const std::string& path, const std::string& key,
                                          std::stop_token stop) const;

    OpenAIMediaEndpoint endpoint_;
    Limits limits_;
};

}  // namespace kelvra
