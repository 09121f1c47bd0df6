/*
 * Keeps the list of accounts and the active address in the preference database as two text values
 * under separate keys, the list encoded by the manifest functions.
 */
#include "data/services/secrets/user_defaults_account_list_store.h"

#include "shared/json_read.h"

namespace kelvra {

std::optional<std::vector<Account>> UserDefaultsAccountListStore::loadAccounts() const {
    const auto stored = defaults_.value(kManifestKey);
    // The manifest is JSON text held inside a JSON string, so a stored array or object reads as no
    // list and never reaches the decoder.
    if (!stored || !stored->is_string()) return std::nullopt;
    return decodeAccountManifest(stored->get_ref<const std::string&>());
}

std::optional<std::string> UserDefaultsAccountListStore::loadActiveEmail() const {
    const auto active = defaults_.value(kActiveEmailKey);
    if (!active || !active->is_string()) return std::nullopt;
    return active->get<std::string>();
}

void UserDefaultsAccountListStore::save(const std::vector<Account>& accounts,
                                        const std::optional<std::string>& activeEmail) {
    defaults_.setValue(kManifestKey, Json(encodeAccountManifest(accounts)));
    if (activeEmail)
        defaults_.setValue(kActiveEmailKey, Json(*activeEmail));
    else
        defaults_.removeValue(kActiveEmailKey);
}

}  // namespace kelvra
