/*
 * Builds the set of AI providers and answers questions about it: lookup by id, which ids need the
 * user's own key, and one descriptor row per provider. The constructor alone fills the map and the
 * order list, in step, so each listed id has its provider in the map. Lookups go through the map,
 * while whatever is shown to the user walks the order list, because an unordered map has no stable
 * sequence.
 */
#include "data/services/ai/ai_provider_registry.h"

#include "data/networking/openai_provider.h"
#include "data/services/ai/apple_foundation_model_provider.h"

namespace kelvra {

AIProviderRegistry::AIProviderRegistry(const std::vector<std::shared_ptr<AIProvider>>& providers) {
    for (const auto& provider : providers) {
        if (!provider) continue;
        std::string id = provider->providerId();
        // Checked before either container is touched, so a repeated id neither replaces the first
        // provider nor gets a second row.
        if (providers_.count(id)) continue;
        // The map copies the id first; the list then takes the string by move, so swapping these
        // two lines would register an emptied id.
        providers_.emplace(id, provider);
        order_.push_back(std::move(id));
    }
}

AIProviderRegistry AIProviderRegistry::makeDefault(std::shared_ptr<APIKeyStore> keyStore,
                                                   std::shared_ptr<HTTPTransport> transport) {
    using Apple = AppleFoundationModelProvider;
    return AIProviderRegistry({
        std::make_shared<Apple>(Apple::AppleModel::system),
        std::make_shared<Apple>(Apple::AppleModel::privateCloudCompute),
        std::make_shared<OpenAIProvider>(OpenAIProvider::configuredBaseURL(), "gpt-4o", std::move(transport),
                                         std::move(keyStore)),
    });
}

bool AIProviderRegistry::requiresAPIKey(const std::string& providerId) {
    return providerId == "openai";
}

std::shared_ptr<AIProvider> AIProviderRegistry::provider(const std::string& providerId) const {
    auto it = providers_.find(providerId);
    return it == providers_.end() ? nullptr : it->second;
}

std::shared_ptr<AIProvider> AIProviderRegistry::defaultProvider() const {
    return provider(std::string(AppleFoundationModelProvider::kOnDeviceId));
}

std::vector<std::string> AIProviderRegistry::byokProviderIds() const {
    std::vector<std::string> out;
    for (const auto& id : order_) {
        if (requiresAPIKey(id)) out.push_back(id);
    }
    return out;
}

std::vector<ProviderDescriptor> AIProviderRegistry::descriptors(APIKeyStore& keyStore) const {
    std::vector<ProviderDescriptor> out;
    for (const auto& id : order_) {
        auto p = provider(id);
        if (!p) continue;
        if (requiresAPIKey(id)) {
            bool hasKey = false;
            // The catch sits inside the loop, so a failed read costs only this provider its key
            // flag and the later rows are still built.
            try {
                hasKey = keyStore.readAPIKey(id).has_value();
            } catch (...) {
                // an unreadable key store counts as no key: the provider shows as not set up
                hasKey = false;
            }
            out.push_back(ProviderDescriptor{id, p->displayName(), true, hasKey});
        } else {
            // No key is read here: the last field is true because nothing has to be set up.
            out.push_back(ProviderDescriptor{id, p->displayName(), false, true});
        }
    }
    return out;
}

}  // namespace kelvra
