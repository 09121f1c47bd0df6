/*
 * Converts the choice of AI provider to and from two stored forms: a plain text and a JSON object
 * whose single key names the kind. Each reader must accept what its writer produces, so a new kind
 * needs a branch in all four functions.
 */
#include "domain/entities/ai_provider_tier.h"

#include "shared/json_read.h"

namespace kelvra {

std::string AIProviderTier::storedText() const {
    switch (kind_) {
        case Kind::appleOnDevice:
            return "apple-ondevice";
        case Kind::appleCloud:
            return "apple-pcc";
        case Kind::custom:
            return providerId_;
    }
    return providerId_;
}

// The match is exact, so a system text in another letter case becomes a custom id.
AIProviderTier AIProviderTier::fromStoredText(const std::string& text) {
    if (text == "apple-ondevice") return appleOnDevice();
    if (text == "apple-pcc") return appleCloud();
    return custom(text);
}

Json AIProviderTier::toJson() const {
    Json o = Json::object();
    switch (kind_) {
        case Kind::appleOnDevice:
            // The value is an empty object because fromJson rejects anything else, null included.
            o["appleOnDevice"] = Json::object();
            break;
        case Kind::appleCloud:
            o["appleCloud"] = Json::object();
            break;
        case Kind::custom: {
            Json inner = Json::object();
            inner["providerId"] = providerId_;
            o["custom"] = std::move(inner);
            break;
        }
    }
    return o;
}

AIProviderTier AIProviderTier::fromJson(const Json& json) {
    static const char* kKeys = "Invalid number of keys found, expected one.";
    if (!json.is_object()) throw JsonDecodeError("expected a JSON object for AIProviderTier");
    // Exactly one key also means that begin() below points at a real entry.
    if (json.size() != 1) throw JsonDecodeError(kKeys);
    auto it = json.begin();
    const std::string& key = it.key();
    const Json& value = it.value();
    // Checked before the key is matched, so an unknown key with a non-object value gets this
    // message.
    if (!value.is_object()) throw JsonDecodeError("expected a JSON object for key \"" + key + "\"");
    if (key == "appleOnDevice") return appleOnDevice();
    if (key == "appleCloud") return appleCloud();
    if (key == "custom") return custom(json::required<std::string>(value, "providerId"));
    throw JsonDecodeError(kKeys);
}

}  // namespace kelvra
