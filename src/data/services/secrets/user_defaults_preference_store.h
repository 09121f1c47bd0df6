#pragma once

#include <optional>
#include <string>

#include "data/services/secrets/user_defaults.h"
#include "domain/repositories/preference_store.h"

namespace kelvra {

// Text preferences under dotted keys in the user's preference database. A key whose stored
// value is not text (a structured value such as "appSettings") reads as nothing.
class UserDefaultsPreferenceStore final : public PreferenceStore {
public:
    explicit UserDefaultsPreferenceStore(UserDefaults defaults = UserDefaults::standard())
        : defaults_(std::move(defaults)) {}

    std::optional<std::string> string(const std::string& key) const override;
    void setString(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;

    const UserDefaults& defaults() const { return defaults_; }

private:
    UserDefaults defaults_;
};

}  // namespace kelvra
