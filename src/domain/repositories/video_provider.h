#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/media_generation.h"
#include "domain/entities/media_options.h"
#include "domain/repositories/api_key_store.h"

namespace kelvra {

// A provider of short videos made from a text prompt. Every call is synchronous and may block on
// the network; the key store is passed with each call and never kept. Failures a user may see
// are thrown as MediaProviderError; a call that notices its stop token throws CancellationError
// (shared/task.h).
class VideoProvider {
public:
    virtual ~VideoProvider() = default;

    // The provider's identifier, written into every MediaGenerationResult it returns.
    virtual std::string id() const = 0;
    // The name shown to users and put at the start of log messages.
    virtual std::string displayName() const = 0;
    // The web page where a user obtains a key.
    virtual std::string apiKeyURL() const = 0;
    // Whether a key for the provider is stored. Never throws.
    virtual bool isConfigured(APIKeyStore& keyStore) const = 0;
    // A placeholder showing the form of a key.
    virtual std::string keyHint() const = 0;
    // Submits a job and returns its identifier. `options` give the frame and the length; the
    // prompt carries every creative choice. A missing or unlisted model means the default model.
    virtual std::string generate(const std::string& prompt, const VideoComposeOptions& options,
                                 const std::optional<std::string>& modelId, APIKeyStore& keyStore,
                                 std::stop_token stop) = 0;
    // Looks at a job once.
    virtual PollResult poll(const std::string& jobId, APIKeyStore& keyStore, std::stop_token stop) = 0;
    // Asks the service to drop a job. Never throws, whatever happens to the request.
    virtual void cancel(const std::string& jobId, APIKeyStore& keyStore, std::stop_token stop) = 0;
    // The selectable models; the first is the default.
    virtual std::vector<ProviderModel> availableModels() const = 0;
};

}  // namespace kelvra
