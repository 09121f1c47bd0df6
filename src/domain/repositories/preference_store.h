#pragma once

#include <optional>
#include <string>

namespace kelvra {

// Small text preferences under dotted keys ("ai.activeProviderId", "seed.sampleBoard.v1", …).
// Safe to call from any thread.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    virtual std::optional<std::string> string(const std::string& key) const = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual void remove(const std::string& key) = 0;
};

}  // namespace kelvra
