/*
 * Wraps a provider and forwards each call to it, adding one step to `generate`: the finished
 * response goes to the tracker before it is returned. The wrapped provider is dereferenced without
 * a check and must not be null, whereas the tracker may be null, in which case nothing is
 * recorded.
 */
#include "domain/generation/usage_recording_provider.h"

#include <utility>

#include "domain/generation/token_tracker.h"

namespace kelvra {

UsageRecordingProvider::UsageRecordingProvider(std::shared_ptr<AIProvider> provider,
                                               std::shared_ptr<TokenTracker> tracker)
    : provider_(std::move(provider)), tracker_(std::move(tracker)) {}

std::string UsageRecordingProvider::providerId() const {
    return provider_->providerId();
}

std::string UsageRecordingProvider::displayName() const {
    return provider_->displayName();
}

AIResponse UsageRecordingProvider::generate(const AIRequest& request, std::stop_token stop) {
    AIResponse response = provider_->generate(request, std::move(stop));
    // A `generate` that throws never gets here, so a failed completion leaves no record.
    if (tracker_) tracker_->record(provider_->providerId(), response, "generation");
    return response;
}

bool UsageRecordingProvider::validateAPIKey() {
    return provider_->validateAPIKey();
}

std::vector<AIModel> UsageRecordingProvider::availableModels() const {
    return provider_->availableModels();
}

void UsageRecordingProvider::stream(const AIRequest& request, const AIStreamHandler& onEvent,
                                    std::stop_token stop) {
    provider_->stream(request, onEvent, std::move(stop));
}

}  // namespace kelvra
