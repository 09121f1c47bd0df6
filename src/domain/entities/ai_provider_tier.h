#pragma once

#include <string>
#include <variant>

#include "shared/json.h"

namespace kelvra {

// The user's choice of AI provider: the system model on this computer, the system model in the
// private cloud, or a registered provider by id.
class AIProviderTier {
public:
    enum class Kind { appleOnDevice, appleCloud, custom };

    static AIProviderTier appleOnDevice() { return AIProviderTier(Kind::appleOnDevice, {}); }
    static AIProviderTier appleCloud() { return AIProviderTier(Kind::appleCloud, {}); }
    static AIProviderTier custom(std::string providerId) {
        return AIProviderTier(Kind::custom, std::move(providerId));
    }

    Kind kind() const { return kind_; }
    // The id of a custom tier; empty for the other two.
    const std::string& providerId() const { return providerId_; }

    // The text kept in the preferences: "apple-ondevice", "apple-pcc" or the custom id.
    std::string storedText() const;
    // The tier of a stored text: the two system texts, anything else (the empty text included)
    // a custom tier with that id.
    static AIProviderTier fromStoredText(const std::string& text);

    // {"appleOnDevice": {}}, {"appleCloud": {}} or {"custom": {"providerId": id}}.
    Json toJson() const;
    // Throws JsonDecodeError ("Invalid number of keys found, expected one." for an object with no
    // key or more than one; likewise for an unknown key).
    static AIProviderTier fromJson(const Json& json);

    friend bool operator==(const AIProviderTier&, const AIProviderTier&) = default;

private:
    AIProviderTier(Kind kind, std::string providerId) : kind_(kind), providerId_(std::move(providerId)) {}

    Kind kind_;
    std::string providerId_;
};

}  // namespace kelvra
