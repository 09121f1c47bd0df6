/*
 * Imitates a keychain with a map guarded by a mutex, handing out its operations as a set of
 * callbacks. Every callback first checks that the request names one item, then locks, and answers
 * with a status code. The inspection methods read the same map under the same lock.
 */
#include "data/services/secrets/in_memory_keychain_backend.h"

namespace kelvra {

using namespace keychain_status;

InMemoryKeychainBackend::InMemoryKeychainBackend() : state_(std::make_shared<State>()) {}

KeychainBackend InMemoryKeychainBackend::backend() const {
    // The callbacks hold the shared state, not `this`, so they stay valid after this object is
    // gone, and every backend made from it sees the same items.
    auto state = state_;
    KeychainBackend b;
    b.add = [state](const KeychainDictionary& a, std::any*) -> std::int32_t {
        if (!namesOneGenericPassword(a) || !a.valueData) return param;
        std::lock_guard lock(state->mutex);
        // try_emplace leaves an existing item's value untouched, so a duplicate add changes
        // nothing.
        auto [it, inserted] = state->items.try_emplace({*a.service, *a.account}, *a.valueData);
        return inserted ? success : duplicateItem;
    };
    b.copyMatching = [state](const KeychainDictionary& q, std::any* result) -> std::int32_t {
        if (!namesOneGenericPassword(q)) return param;
        std::lock_guard lock(state->mutex);
        auto it = state->items.find({*q.service, *q.account});
        if (it == state->items.end()) return itemNotFound;
        // Without a request for data, this only tells whether the item exists.
        if (q.returnData && result) *result = KeychainData{it->second};
        return success;
    };
    b.update = [state](const KeychainDictionary& q, const KeychainDictionary& change) -> std::int32_t {
        if (!namesOneGenericPassword(q)) return param;
        std::lock_guard lock(state->mutex);
        auto it = state->items.find({*q.service, *q.account});
        if (it == state->items.end()) return itemNotFound;
        // A change without data still succeeds, provided that the item exists.
        if (change.valueData) it->second = *change.valueData;
        return success;
    };
    b.deleteItems = [state](const KeychainDictionary& q) -> std::int32_t {
        if (!namesOneGenericPassword(q)) return param;
        std::lock_guard lock(state->mutex);
        return state->items.erase({*q.service, *q.account}) ? success : itemNotFound;
    };
    return b;
}

std::optional<std::string> InMemoryKeychainBackend::item(const std::string& service,
                                                         const std::string& account) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->items.find({service, account});
    if (it == state_->items.end()) return std::nullopt;
    // The copy is made before the lock is released.
    return it->second;
}

std::size_t InMemoryKeychainBackend::itemCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
}

}  // namespace kelvra
