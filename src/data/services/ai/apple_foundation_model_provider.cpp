/*
 * Describes the two variants of the system model by id, name and model list, and refuses every
 * generation, streamed or not, with the same error. Id and name both follow from the variant's raw
 * text.
 */
#include "data/services/ai/apple_foundation_model_provider.h"

namespace kelvra {

std::string_view AppleFoundationModelProvider::rawValue(AppleModel model) {
    return model == AppleModel::system ? "system" : "privateCloudCompute";
}

std::string AppleFoundationModelProvider::providerId() const {
    // Compares with the literal that rawValue() returns; changing that text in one place only
    // would give both variants the private-cloud id.
    return std::string(rawValue(model_) == "system" ? kOnDeviceId : kPrivateCloudId);
}

std::string AppleFoundationModelProvider::displayName() const {
    return std::string(rawValue(model_) == "system" ? kOnDeviceName : kPrivateCloudName);
}

AIResponse AppleFoundationModelProvider::generate(const AIRequest&, std::stop_token) {
    throw GenerationError::unsupported(std::string(kUnavailableMessage));
}

// Does not look at model_, so either variant lists both models.
std::vector<AIModel> AppleFoundationModelProvider::availableModels() const {
    return {
        AIModel{std::string(kOnDeviceId), std::string(kOnDeviceName), std::string(kOnDeviceId), std::nullopt},
        AIModel{std::string(kPrivateCloudId), std::string(kPrivateCloudName), std::string(kPrivateCloudId),
                std::nullopt},
    };
}

void AppleFoundationModelProvider::stream(const AIRequest&, const AIStreamHandler&, std::stop_token) {
    throw GenerationError::unsupported(std::string(kUnavailableMessage));
}

}  // namespace kelvra
