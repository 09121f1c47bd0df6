#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "data/media_providers/openai_media_endpoint.h"
#include "domain/repositories/api_key_store.h"

namespace kelvra {

// The bounds of PosterImageProvider's requests.
struct PosterImageLimits {
    // Idle time-outs: the model list, a generation, the fetch of an image address.
    std::chrono::milliseconds listTimeout{15000};
    std::chrono::milliseconds generationTimeout{100000};
    std::chrono::milliseconds fetchTimeout{60000};
    // Whole-transfer limits of the same three.
    std::chrono::milliseconds listTimeLimit{30000};
    std::chrono::milliseconds generationTimeLimit{200000};
    std::chrono::milliseconds fetchTimeLimit{120000};
    // The model list; a generation's JSON (an image inline in Base64 included); an image.
    std::size_t maxListBytes = 4u << 20;
    std::size_t maxGenerationBytes = std::size_t(96) << 20;
    std::size_t maxImageBytes = std::size_t(64) << 20;
    long maxRedirects = 5;
};

// A course's cover poster through the OpenAI image endpoint with the user's key (account
// "openai"): finds the image models the key may use, tries at most two of them (gpt-image
// models first) with a size that suits each, and returns the image bytes. Holds no mutable state.
//
//   PosterImageProvider posters;                                   // the real service
//   PosterImageProvider posters({.baseURL = fake.baseUrl() + "/v1"});  // a local fake
class PosterImageProvider {
public:
    static constexpr std::string_view kDisplayName = "OpenAI Images";
    static constexpr std::size_t kMaxTries = 2;
    // A failure's description is cut here (user-perceived characters) in the combined message.
    static constexpr std::size_t kNoteCharacters = 150;
    static constexpr std::string_view kDiscoveryNote =
        "model discovery returned nothing — probing gpt-image-1 only";

    using Limits = PosterImageLimits;

    explicit PosterImageProvider(OpenAIMediaEndpoint endpoint = {}, Limits limits = {});

    std::string apiKeyURL() const { return std::string(OpenAIMediaEndpoint::kAPIKeyPageURL); }

    // The poster's bytes as the service delivered them. Throws MediaProviderError::noAPIKey
    // before any request when no key (or the empty one) is stored, and
    // MediaProviderError::requestFailed with every try's note when no try gave an image;
    // CancellationError when stopped; a key store's failure unchanged.
    std::string generate(const std::string& prompt, APIKeyStore& keyStore, std::stop_token stop = {}) const;

    // Whether the lower-cased identifier holds one of the image-model markers.
    static bool isImageModel(std::string_view modelId);
    // "1536x1024" for gpt-image models, "1792x1024" for "dall-e-3", "1024x1024" otherwise.
    static std::string size(std::string_view modelId);
    // The models to try, in order: gpt-image models first, the service's order kept within each
    // group.
    static std::vector<std::string> preferred(std::vector<std::string> models);

private:
    // The image models of GET models, in the service's order; every failure gives none.
    std::vector<std::string> listImageModels(const std::string& key, std::stop_token stop) const;
    // One generation attempt.
    std::string request(const std::string& model, const std::string& prompt, const std::string& key,
                        std::stop_token stop) const;
    std::string fetchImage(const std::string& url, const std::string& model, std::stop_token stop) const;

    OpenAIMediaEndpoint endpoint_;
    Limits limits_;
};

}  // namespace kelvra
