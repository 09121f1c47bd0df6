#pragma once

#include "data/services/secrets/user_defaults.h"
#include "domain/repositories/account_list_store.h"

namespace kelvra {

// The account list in the user's preference database: "sv.accounts.manifest" holds it as compact
// JSON text (see encodeAccountManifest) and "sv.accounts.activeEmail" the active address, the key
// removed when no account is active.
class UserDefaultsAccountListStore final : public AccountListStore {
public:
    static constexpr const char* kManifestKey = "sv.accounts.manifest";
    static constexpr const char* kActiveEmailKey = "sv.accounts.activeEmail";

    explicit UserDefaultsAccountListStore(UserDefaults defaults = UserDefaults::standard())
        : defaults_(std::move(defaults)) {}

    std::optional<std::vector<Account>> loadAccounts() const override;
    std::optional<std::string> loadActiveEmail() const override;
    void save(const std::vector<Account>& accounts, const std::optional<std::string>& activeEmail) override;

private:
    UserDefaults defaults_;
};

}  // namespace kelvra
