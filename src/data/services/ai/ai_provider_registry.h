#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/entities/provider_descriptor.h"
#include "domain/repositories/ai_provider.h"
#include "domain/repositories/api_key_store.h"

namespace kelvra {

class HTTPTransport;

// The fixed set of registered providers in display order. Never changes after it is built.
class AIProviderRegistry {
public:
    // Registers the providers in order; a repeated id is skipped (the first one wins).
    explicit AIProviderRegistry(const std::vector<std::shared_ptr<AIProvider>>& providers);

    // The standard registry: the system model on this computer ("apple-ondevice"), in the
    // private cloud ("apple-pcc"), then OpenAI ("openai", default model "gpt-4o") over the given
    // transport and key store.
    static AIProviderRegistry makeDefault(std::shared_ptr<APIKeyStore> keyStore,
                                          std::shared_ptr<HTTPTransport> transport);

    // Whether a provider needs the user's own API key: exactly the id "openai".
    static bool requiresAPIKey(const std::string& providerId);

    std::shared_ptr<AIProvider> provider(const std::string& providerId) const;
    // The provider registered under "apple-ondevice", or none.
    std::shared_ptr<AIProvider> defaultProvider() const;
    // The ids in display order that need the user's own key.
    std::vector<std::string> byokProviderIds() const;
    // One row per registered id, in display order; a key that cannot be read counts as absent.
    // The reads run one after another. Never throws.
    std::vector<ProviderDescriptor> descriptors(APIKeyStore& keyStore) const;

    const std::vector<std::string>& order() const { return order_; }
    const std::unordered_map<std::string, std::shared_ptr<AIProvider>>& providers() const {
        return providers_;
    }

private:
    std::unordered_map<std::string, std::shared_ptr<AIProvider>> providers_;
    std::vector<std::string> order_;
};

}  // namespace kelvra
