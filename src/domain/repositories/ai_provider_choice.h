#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "domain/entities/ai_provider_tier.h"
#include "domain/entities/provider_descriptor.h"

namespace kelvra {

class AIProvider;
class APIKeyStore;

// The user's choice of AI provider among the registered ones, and where their keys are kept, as
// the settings show and change them. Safe from any thread; change listeners run on the thread
// that changed the choice.
class AIProviderChoice {
public:
    // Reads the provider list with each provider's key state (one keyring read per provider
    // that needs a key; a key that cannot be read counts as absent). Blocking, never throws; it
    // holds what it reads from, so a worker may run it after its maker is gone.
    using DescriptorReader = std::function<std::vector<ProviderDescriptor>()>;

    virtual ~AIProviderChoice() = default;

    virtual AIProviderTier activeTier() const = 0;
    // Sets the choice and stores it.
    virtual void setActiveTier(const AIProviderTier& tier) = 0;
    // Calls `listener` with the new choice after every change that differs from the old one.
    // Returns a number that removes it again.
    virtual std::size_t onActiveTierChanged(std::function<void(const AIProviderTier&)> listener) = 0;
    virtual void removeActiveTierListener(std::size_t id) = 0;

    // The registered provider of that id, or none.
    virtual std::shared_ptr<AIProvider> registeredProvider(const std::string& providerId) const = 0;
    // The rows of every registered provider in display order, read when the reader runs.
    virtual DescriptorReader descriptorReader() const = 0;
    // The store the provider keys are kept in.
    virtual const std::shared_ptr<APIKeyStore>& keyStore() const = 0;
};

}  // namespace kelvra
