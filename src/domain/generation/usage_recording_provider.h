#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/repositories/ai_provider.h"

namespace kelvra {

class TokenTracker;

// A provider whose one-shot completions are priced and recorded as the streamed ones are: the
// generation runner records what it streams, while Teach Me's node bodies, course listings,
// narration scripts and trailers ask `generate` directly and are recorded here. Streams pass
// through unrecorded, so nothing is counted twice. Everything else is the wrapped provider's.
class UsageRecordingProvider final : public AIProvider {
public:
    UsageRecordingProvider(std::shared_ptr<AIProvider> provider, std::shared_ptr<TokenTracker> tracker);

    const std::shared_ptr<AIProvider>& wrapped() const { return provider_; }

    std::string providerId() const override;
    std::string displayName() const override;
    AIResponse generate(const AIRequest& request, std::stop_token stop = {}) override;
    bool validateAPIKey() override;
    std::vector<AIModel> availableModels() const override;
    void stream(const AIRequest& request, const AIStreamHandler& onEvent, std::stop_token stop) override;

private:
    std::shared_ptr<AIProvider> provider_;
    std::shared_ptr<TokenTracker> tracker_;
};

}  // namespace kelvra
