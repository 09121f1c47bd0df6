#pragma once

#include <string>
#include <string_view>

#include "domain/repositories/ai_provider.h"

namespace kelvra {

// The provider that stands for the platform's system language model, on this computer or in
// the private cloud. The model cannot be reached here: every generation through it fails with
// GenerationError::unsupported, whose text asks the user to add an OpenAI key. Its ids, names
// and model list are what the provider choice rests on. Holds no state.
class AppleFoundationModelProvider final : public AIProvider {
public:
    enum class AppleModel { system, privateCloudCompute };

    static constexpr std::string_view kOnDeviceId = "apple-ondevice";
    static constexpr std::string_view kPrivateCloudId = "apple-pcc";
    static constexpr std::string_view kOnDeviceName = "Apple AI (On-Device)";
    static constexpr std::string_view kPrivateCloudName = "Apple AI (Private Cloud)";
    // The reason of every failure.
    static constexpr std::string_view kUnavailableMessage =
        "Apple Intelligence isn't available on this computer yet. Add an OpenAI API key in Settings to get "
        "started.";

    explicit AppleFoundationModelProvider(AppleModel model = AppleModel::system) : model_(model) {}

    AppleModel model() const { return model_; }
    // "system" or "privateCloudCompute".
    static std::string_view rawValue(AppleModel model);

    std::string providerId() const override;
    std::string displayName() const override;
    // Always throws GenerationError::unsupported.
    AIResponse generate(const AIRequest& request, std::stop_token stop = {}) override;
    // False: there is no key to validate.
    bool validateAPIKey() override { return false; }
    // The same two models for both variants, on-device first.
    std::vector<AIModel> availableModels() const override;
    // Delivers no event and throws GenerationError::unsupported.
    void stream(const AIRequest& request, const AIStreamHandler& onEvent, std::stop_token stop) override;

private:
    AppleModel model_;
};

}  // namespace kelvra
