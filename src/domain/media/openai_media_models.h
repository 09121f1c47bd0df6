#pragma once

// The fixed model lists of the OpenAI media services, read without any key or request: the
// settings offer them, and the video and speech providers answer them as their available
// models (the first of each list is the provider's default).

#include <optional>
#include <string>
#include <vector>

#include "domain/entities/media_generation.h"

namespace kelvra::openai_media {

// "sora-2" then "sora-2-pro".
const std::vector<ProviderModel>& videoModels();
// "gpt-4o-mini-tts", "tts-1-hd", then "tts-1".
const std::vector<ProviderModel>& speechModels();

// `modelId` when it is the id of one of `models`, else the first model's id (the default).
std::string listedOrDefault(const std::vector<ProviderModel>& models,
                            const std::optional<std::string>& modelId);

}  // namespace kelvra::openai_media
