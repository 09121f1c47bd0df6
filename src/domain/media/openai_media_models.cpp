/*
 * Holds the fixed video and speech model lists and resolves a requested id against either one.
 * Each list is built on its first call and then shared by reference.
 */
#include "domain/media/openai_media_models.h"

namespace kelvra::openai_media {

const std::vector<ProviderModel>& videoModels() {
    static const std::vector<ProviderModel> models = {
        {"sora-2", "Sora 2", "Faster. Text → video with synchronized audio."},
        {"sora-2-pro", "Sora 2 Pro", "Highest quality. Slower and more expensive."},
    };
    return models;
}

const std::vector<ProviderModel>& speechModels() {
    static const std::vector<ProviderModel> models = {
        {"gpt-4o-mini-tts", "GPT-4o mini TTS", "Newest. Best quality + steerable. 11 voices."},
        {"tts-1-hd", "TTS-1 HD", "High fidelity, slower. Premium."},
        {"tts-1", "TTS-1", "Standard, low latency. Cheapest."},
    };
    return models;
}

// Ids must match exactly; an absent or unknown id gives the first entry. The list must not be
// empty, since front() is read without a check.
std::string listedOrDefault(const std::vector<ProviderModel>& models,
                            const std::optional<std::string>& modelId) {
    if (modelId)
        for (const auto& model : models)
            if (model.id == *modelId) return model.id;
    return models.front().id;
}

}  // namespace kelvra::openai_media
