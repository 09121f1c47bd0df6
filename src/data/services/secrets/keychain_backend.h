#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "domain/repositories/api_key_store.h"

namespace kelvra {

// When an item may be read; written with the item when it is created.
enum class KeychainAccessibility {
    whenUnlocked,
    afterFirstUnlock,
    whenUnlockedThisDeviceOnly,
    afterFirstUnlockThisDeviceOnly,
};

// The item class of every item the key store touches.
inline constexpr const char* kKeychainClassGenericPassword = "genp";

// A query or attribute dictionary of the keychain operations. Members that are unset are not
// part of the dictionary.
struct KeychainDictionary {
    std::optional<std::string> itemClass;  // kKeychainClassGenericPassword
    std::optional<std::string> service;
    std::optional<std::string> account;
    // Asks for the data-protection keychain.
    bool useDataProtectionKeychain = false;
    // The item's value: the secret's bytes.
    std::optional<std::string> valueData;
    std::optional<KeychainAccessibility> accessible;
    // Read queries: return the item's data, at most one item.
    bool returnData = false;
    bool matchLimitOne = false;
};

// Whether a query names a generic password of one service and one account, the only items the
// backends serve.
inline bool namesOneGenericPassword(const KeychainDictionary& q) {
    return q.itemClass == std::string(kKeychainClassGenericPassword) && q.service && q.account;
}

// The data a read returns: a block of bytes. A backend may hand back anything in the result
// place; only this type counts as item data.
struct KeychainData {
    std::string bytes;
};

// The four keychain operations, each answering a status code of keychain_status. Replacing
// them lets the key store run without a real keychain; a replacement answers the same codes.
struct KeychainBackend {
    // Adds an item from the attribute dictionary. `result` is always null here.
    std::function<std::int32_t(const KeychainDictionary& attributes, std::any* result)> add;
    // Finds an item and puts its data (a KeychainData) into `result`.
    std::function<std::int32_t(const KeychainDictionary& query, std::any* result)> copyMatching;
    // Changes the given attributes of the matching items.
    std::function<std::int32_t(const KeychainDictionary& query, const KeychainDictionary& attributesToUpdate)>
        update;
    // Deletes the matching items.
    std::function<std::int32_t(const KeychainDictionary& query)> deleteItems;
};

}  // namespace kelvra
