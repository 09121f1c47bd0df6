#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "domain/repositories/api_key_store.h"

namespace kelvra::test {

// An API key store in memory, safe across threads; `failReads` makes every read fail like a broken secret
// store.
class InMemoryKeyStore : public APIKeyStore {
public:
    void saveAPIKey(const std::string& key, const std::string& account) override {
        std::lock_guard lock(mutex_);
        keys_[account] = key;
    }
    std::optional<std::string> readAPIKey(const std::string& account) override {
        std::lock_guard lock(mutex_);
        ++reads;
        if (failReads) throw KeychainError::unhandled(-25300);
        auto it = keys_.find(account);
        if (it == keys_.end()) return std::nullopt;
        return it->second;
    }
    void deleteAPIKey(const std::string& account) override {
        std::lock_guard lock(mutex_);
        keys_.erase(account);
    }
    bool hasAPIKey(const std::string& account) override {
        std::lock_guard lock(mutex_);
        return !failReads && keys_.count(account) > 0;
    }

    bool failReads = false;
    int reads = 0;

private:
    std::mutex mutex_;
    std::map<std::string, std::string> keys_;
};

}  // namespace kelvra::test
