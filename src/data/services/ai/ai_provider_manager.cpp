/*
 * Holds the active provider tier and turns it into a provider to generate with. The tier starts as
 * the default, is replaced by the stored preference in bootstrap(), and changes through
 * setActiveTier(); both go through assignActiveTier(), which tells the listeners.
 * resolveProvider() picks afresh at each call, so a new tier or key counts from the next call on.
 * The mutex guards the tier, the listeners and the tracker.
 */
#include "data/services/ai/ai_provider_manager.h"

#include "data/services/ai/apple_foundation_model_provider.h"
#include "domain/generation/usage_recording_provider.h"

namespace kelvra {

// activeTier_ copies the member defaultTier_, since the parameter has been moved from by then;
// defaultTier_ must therefore stay declared before activeTier_.
AIProviderManager::AIProviderManager(AIProviderRegistry registry, std::shared_ptr<APIKeyStore> keyStore,
                                     std::shared_ptr<PreferenceStore> preferences, AIProviderTier defaultTier)
    : registry_(std::move(registry)),
      keyStore_(std::move(keyStore)),
      preferences_(std::move(preferences)),
      defaultTier_(std::move(defaultTier)),
      activeTier_(defaultTier_) {}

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
        // Copied so that the calls below run without the lock: a listener may then call
        // activeTier() or remove itself. Setting an equal tier calls nobody.
        for (const auto& entry : listeners_) listeners.push_back(entry.second);
    }
    for (const auto& listener : listeners) listener(tier);
}

std::size_t AIProviderManager::onActiveTierChanged(std::function<void(const AIProviderTier&)> listener) {
    std::lock_guard lock(mutex_);
    const std::size_t id = nextListenerId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void AIProviderManager::removeActiveTierListener(std::size_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void AIProviderManager::bootstrap() {
    std::optional<std::string> stored;
    if (preferences_) stored = preferences_->string(kDefaultsKey);
    assignActiveTier(stored ? AIProviderTier::fromStoredText(*stored) : defaultTier_);
}

void AIProviderManager::setActiveTier(const AIProviderTier& tier) {
    assignActiveTier(tier);
    // Saved even when the tier did not change, so a default chosen explicitly is stored too.
    if (preferences_) preferences_->setString(kDefaultsKey, tier.storedText());
}

void AIProviderManager::recordUsageIn(std::shared_ptr<TokenTracker> tracker) {
    std::lock_guard lock(mutex_);
    tracker_ = std::move(tracker);
}

std::shared_ptr<AIProvider> AIProviderManager::resolveProvider() const {
    // Before the lock is taken, because pickProvider() locks the mutex itself through
    // activeTier().
    std::shared_ptr<AIProvider> provider = pickProvider();
    std::shared_ptr<TokenTracker> tracker;
    {
        std::lock_guard lock(mutex_);
        tracker = tracker_;
    }
    if (!tracker || !provider) return provider;
    return std::make_shared<UsageRecordingProvider>(std::move(provider), std::move(tracker));
}

std::shared_ptr<AIProvider> AIProviderManager::pickProvider() const {
    AIProviderTier tier = activeTier();
    if (tier.kind() == AIProviderTier::Kind::custom) {
        // A custom tier whose id is not registered falls through to the steps below, ending at the
        // on-device id if no key is found.
        if (auto chosen = registry_.provider(tier.providerId())) return chosen;
    }
    // The first id in the registry's order with both a readable key and a registered provider
    // wins.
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
    std::string systemId(tier.kind() == AIProviderTier::Kind::appleCloud
                             ? AppleFoundationModelProvider::kPrivateCloudId
                             : AppleFoundationModelProvider::kOnDeviceId);
    if (auto system = registry_.provider(systemId)) return system;
    if (auto fallback = registry_.defaultProvider()) return fallback;
    return std::make_shared<AppleFoundationModelProvider>(AppleFoundationModelProvider::AppleModel::system);
}

AIProviderChoice::DescriptorReader AIProviderManager::descriptorReader() const {
    // Captures copies rather than `this`, so the reader can outlive the manager; without a key
    // store it gives an empty list.
    return [registry = registry_, keys = keyStore_] {
        return keys ? registry.descriptors(*keys) : std::vector<ProviderDescriptor>{};
    };
}

}  // namespace kelvra
