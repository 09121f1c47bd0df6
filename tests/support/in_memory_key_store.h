#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "domain/repositories/api_key_store.h"

namespace kelvra::test {

// An API key store in memory, safe across threads. The failure switches make operations fail
// like a broken secret store (KeychainError::unhandled); set them before the code under test runs.
class InMemoryKeyStore : public APIKeyStore {
public:
    void saveAPIKey(const std::string& key, const std::string& account) override {
        std::lock_guard lock(mutex_);
        if (failWritesTo.count(account) > 0) throw KeychainError::unhandled(-25291);
        keys_[account] = key;
    }
    std::optional<std::string> readAPIKey(const std::string& account) override {
        if (beforeRead) beforeRead(account);
        std::lock_guard lock(mutex_);
        ++reads;
        ++readsByAccount_[account];
        if (failReads) throw KeychainError::unhandled(-25300);
        auto it = keys_.find(account);
        if (it == keys_.end()) return std::nullopt;
        return it->second;
    }
    void deleteAPIKey(const std::string& account) override {
        std::lock_guard lock(mutex_);
        if (failDeletes) throw KeychainError::unhandled(-25291);
        keys_.erase(account);
    }
    bool hasAPIKey(const std::string& account) override {
        std::lock_guard lock(mutex_);
        return !failReads && keys_.count(account) > 0;
    }

    // What is stored, without counting a read.
    std::optional<std::string> stored(const std::string& account) const {
        std::lock_guard lock(mutex_);
        auto it = keys_.find(account);
        if (it == keys_.end()) return std::nullopt;
        return it->second;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return keys_.size();
    }
    int readsOf(const std::string& account) const {
        std::lock_guard lock(mutex_);
        auto it = readsByAccount_.find(account);
        return it == readsByAccount_.end() ? 0 : it->second;
    }

    bool failReads = false;
    bool failDeletes = false;
    // Accounts whose writes fail.
    std::set<std::string> failWritesTo;
    // Called at the start of every read, outside the store's lock: a test may hold a read here.
    std::function<void(const std::string& account)> beforeRead;
    int reads = 0;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> keys_;
    std::map<std::string, int> readsByAccount_;
};

}  // namespace kelvra::test
