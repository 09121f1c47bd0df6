#pragma once

#include <optional>
#include <string>

namespace kelvra {

// Small text preferences under dotted keys ("ai.activeProviderId", "seed.sampleBoard.v1", …).
// Every operation is synchronous, never fails and is safe to call from any thread.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    // The text stored under the key, or nothing when nothing is stored.
    virtual std::optional<std::string> string(const std::string& key) const = 0;
    // Stores the text under the key, replacing any earlier value.
    virtual void setString(const std::string& key, const std::string& value) = 0;
    // Removes the key's value.
    virtual void remove(const std::string& key) = 0;

    // Stores a text, or removes the key's value when given nothing.
    void set(const std::optional<std::string>& value, const std::string& key) {
        if (value) {
            setString(key, *value);
        } else {
            remove(key);
        }
    }
};

}  // namespace kelvra
