#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "data/services/ai/ai_provider_registry.h"
#include "domain/entities/ai_provider_tier.h"
#include "domain/repositories/ai_provider_choice.h"
#include "domain/repositories/api_key_store.h"
#include "domain/repositories/preference_store.h"

namespace kelvra {

class TokenTracker;

// Holds the user's provider choice, keeps it under "ai.activeProviderId" and picks the provider
// of every generation. Safe from any thread; change listeners run on the thread that changed
// the choice.
class AIProviderManager final : public AIProviderChoice {
public:
    static constexpr const char* kDefaultsKey = "ai.activeProviderId";

    // The choice starts as the default tier until bootstrap() runs.
    AIProviderManager(AIProviderRegistry registry, std::shared_ptr<APIKeyStore> keyStore,
                      std::shared_ptr<PreferenceStore> preferences,
                      AIProviderTier defaultTier = AIProviderTier::appleOnDevice());

    AIProviderTier activeTier() const override;
    // Sets the choice without storing it. Listeners hear of it only when the value differs.
    void assignActiveTier(const AIProviderTier& tier);
    // Calls `listener` with the new choice after every change that differs from the old one.
    // Returns a number that removes it again.
    std::size_t onActiveTierChanged(std::function<void(const AIProviderTier&)> listener) override;
    // The listener is not called for changes made after this returns (a change under way on
    // another thread may still reach it).
    void removeActiveTierListener(std::size_t id) override;

    // Restores the choice from the preferences: nothing stored gives the default tier, the two
    // system texts their tiers, any other text (the empty text included) a custom tier.
    // Writes nothing back.
    void bootstrap();
    // Sets the choice and stores its text (also when it did not change).
    void setActiveTier(const AIProviderTier& tier) override;

    // The provider of the next generation: the chosen custom provider when it is registered;
    // else the first key-requiring provider with a stored key (a failed read counts as no
    // key); else the system-model provider of the chosen tier. Never throws. With a tracker set,
    // its one-shot completions are recorded there (UsageRecordingProvider).
    std::shared_ptr<AIProvider> resolveProvider() const;
    // Where the one-shot completions of the providers handed out from now on are recorded.
    void recordUsageIn(std::shared_ptr<TokenTracker> tracker);

    const AIProviderRegistry& registry() const { return registry_; }
    // The store the provider keys are read from (the keyring's API-key store in the application).
    const std::shared_ptr<APIKeyStore>& keyStore() const override { return keyStore_; }
    // registry().provider(providerId).
    std::shared_ptr<AIProvider> registeredProvider(const std::string& providerId) const override {
        return registry_.provider(providerId);
    }
    // Runs registry().descriptors() over the key store on a copy of the registry (nothing
    // without a key store).
    DescriptorReader descriptorReader() const override;
    const AIProviderTier& defaultTier() const { return defaultTier_; }

private:
    std::shared_ptr<AIProvider> pickProvider() const;

    AIProviderRegistry registry_;
    std::shared_ptr<APIKeyStore> keyStore_;
    std::shared_ptr<PreferenceStore> preferences_;
    AIProviderTier defaultTier_;

    mutable std::mutex mutex_;
    AIProviderTier activeTier_;
    std::vector<std::pair<std::size_t, std::function<void(const AIProviderTier&)>>> listeners_;
    std::size_t nextListenerId_ = 1;
    std::shared_ptr<TokenTracker> tracker_;
};

}  // namespace kelvra
