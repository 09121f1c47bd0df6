#include "data/services/ai/ai_provider_manager.h"

#include "data/services/ai/apple_foundation_model_provider.h"

namespace kelvra {

AIProviderManager::AIProviderManager(AIProviderRegistry registry, std::shared_ptr<APIKeyStore> keyStore,
                                     std::shared_ptr<PreferenceStore> preferences, AIProviderTier defaultTier)
    : registry_(std::move(registry)),
      keyStore_(std::move(keyStore)),
      preferences_(std::move(preferences)),
      defaultTier_(std::move(defaultTier)) {}

AIProviderTier AIProviderManager::activeTier() const {
    std::lock_guard lock(mutex_);
    return activeTier_;
}

void AIProviderManager::assignActiveTier(const AIProviderTier& tier) {
    std::vector<std::function<void(const AIProviderTier&)>> listeners;
    {
        std::lock_guard lock(mutex_);
        bool changed = !(activeTier_ == tier);
        activeTier_ = tier;
        if (!changed) return;
        listeners = listeners_;
    }
    for (const auto& listener : listeners) listener(tier);
}

void AIProviderManager::onActiveTierChanged(std::function<void(const AIProviderTier&)> listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

void AIProviderManager::bootstrap() {
    std::optional<std::string> stored;
    if (preferences_) stored = preferences_->string(kDefaultsKey);
    assignActiveTier(stored ? AIProviderTier::fromStoredText(*stored) : defaultTier_);
}

void AIProviderManager::setActiveTier(const AIProviderTier& tier) {
    assignActiveTier(tier);
    if (preferences_) preferences_->setString(kDefaultsKey, tier.storedText());
}

std::shared_ptr<AIProvider> AIProviderManager::resolveProvider() const {
    AIProviderTier tier = activeTier();
    if (tier.kind() == AIProviderTier::Kind::custom) {
        if (auto chosen = registry_.provider(tier.providerId())) return chosen;
    }
    for (const auto& id : registry_.byokProviderIds()) {
        if (!keyStore_) break;
        std::optional<std::string> key;
        try {
            key = keyStore_->readAPIKey(id);
        } catch (...) {
            continue;  // a key that cannot be read counts as absent
        }
        if (!key) continue;
        if (auto withKey = registry_.provider(id)) return withKey;
    }
    std::string systemId(tier.kind() == AIProviderTier::Kind::appleCloud ? AppleFoundationModelProvider::kPrivateCloudId
                                                                          : AppleFoundationModelProvider::kOnDeviceId);
    if (auto system = registry_.provider(systemId)) return system;
    if (auto fallback = registry_.defaultProvider()) return fallback;
    return std::make_shared<AppleFoundationModelProvider>(AppleFoundationModelProvider::AppleModel::system);
}

}  // namespace kelvra
