/*
 * Replaces providers, preferences, key storage and usage records with in-memory objects that a
 * test can script and inspect. ScriptedProvider is the active one: each stream call logs its
 * request, picks a script by call number, feeds the events to the handler and then ends or fails.
 * The stores keep their data in public containers, so a test can seed them beforehand and check
 * them afterwards. Setting a store's failing flag makes its later reads, and for usage records its
 * writes too, act as a broken backend.
 */
#pragma once

// Small in-memory stand-ins for the collaborators of the AI pipeline.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "domain/entities/errors.h"
#include "domain/repositories/ai_provider.h"
#include "domain/repositories/api_key_store.h"
#include "domain/repositories/preference_store.h"
#include "domain/repositories/token_usage_repository.h"

namespace kelvra::test {

// A provider whose every stream attempt plays the next script: events in order, then either
// the end of the stream or a thrown error. Attempts beyond the scripts replay the last one.
class ScriptedProvider final : public AIProvider {
public:
    struct Attempt {
        std::vector<AIStreamEvent> events;
        std::function<void()> fail = {};  // throws at the end when set
    };

    // The attempts list must hold at least one entry, because stream clamps its index to the last
    // one.
    explicit ScriptedProvider(std::vector<Attempt> attempts, std::string id = "fake",
                              std::vector<AIModel> models = {})
        : attempts_(std::move(attempts)), id_(std::move(id)), models_(std::move(models)) {}

    std::string providerId() const override { return id_; }
    std::string displayName() const override { return "Fake " + id_; }
    AIResponse generate(const AIRequest&, std::stop_token) override { throw std::logic_error("not used"); }
    bool validateAPIKey() override { return true; }
    std::vector<AIModel> availableModels() const override { return models_; }

    void stream(const AIRequest& request, const AIStreamHandler& onEvent, std::stop_token stop) override {
        // The script is copied out under the lock and played after it is released, so a hook or
        // handler may call calls() or requests() without deadlocking on the non-recursive mutex.
        Attempt attempt;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            // With two scripts, calls 0, 1 and 2 play scripts 0, 1 and 1.
            attempt = attempts_[std::min(calls_, attempts_.size() - 1)];
            ++calls_;
        }
        // The attempt is already counted and its request stored here, so the hook sees itself in
        // calls(). The token is only handed on: a stop request does not end the loop below by
        // itself.
        if (beforeEvents) beforeEvents(stop);
        for (const auto& e : attempt.events) {
            // Returning here also skips the scripted failure. If the second of three events is
            // answered with stop, eventsDelivered grows by one.
            if (onEvent(e) == StreamControl::stop) return;
            ++eventsDelivered;
        }
        if (attempt.fail) attempt.fail();
    }

    std::size_t calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<AIRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Runs at the start of every attempt (e.g. to cancel the caller).
    std::function<void(const std::stop_token&)> beforeEvents;
    // Events the handler read on past (an event answered with stop ends the attempt).
    int eventsDelivered = 0;

private:
    // Guards calls_ and requests_; mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::vector<Attempt> attempts_;
    std::size_t calls_ = 0;
    std::vector<AIRequest> requests_;
    std::string id_;
    std::vector<AIModel> models_;
};

// A provider that only has an id and a name.
class NamedProvider final : public AIProvider {
public:
    explicit NamedProvider(std::string id, std::string name = "")
        : id_(std::move(id)), name_(std::move(name)) {}
    std::string providerId() const override { return id_; }
    std::string displayName() const override { return name_.empty() ? id_ : name_; }
    AIResponse generate(const AIRequest&, std::stop_token) override { throw std::logic_error("not used"); }
    bool validateAPIKey() override { return true; }
    std::vector<AIModel> availableModels() const override { return {}; }
    void stream(const AIRequest&, const AIStreamHandler&, std::stop_token) override {
        throw std::logic_error("not used");
    }

private:
    std::string id_, name_;
};

// The methods lock around the map, but direct access to the public fields does not, so touch those
// only while no other thread uses the store.
class MemoryPreferences final : public PreferenceStore {
public:
    std::optional<std::string> string(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void setString(const std::string& key, const std::string& value) override {
        std::lock_guard lock(mutex_);
        values[key] = value;
        // Counts every set, even one that stores the same value again; remove leaves it alone.
        ++writes;
    }
    void remove(const std::string& key) override {
        std::lock_guard lock(mutex_);
        values.erase(key);
    }
    std::map<std::string, std::string> values;
    int writes = 0;

private:
    mutable std::mutex mutex_;
};

class MemoryKeyStore final : public APIKeyStore {
public:
    void saveAPIKey(const std::string& key, const std::string& account) override { keys[account] = key; }
    std::optional<std::string> readAPIKey(const std::string& account) override {
        // Counted before the failure check, so failed reads and reads of missing accounts are
        // included.
        ++reads;
        if (failing) throw KeychainError::unhandled(-25308);
        auto it = keys.find(account);
        if (it == keys.end()) return std::nullopt;
        return it->second;
    }
    void deleteAPIKey(const std::string& account) override { keys.erase(account); }
    // A failing store reports no key instead of throwing, and the check does not add to reads.
    bool hasAPIKey(const std::string& account) override { return !failing && keys.count(account) > 0; }

    std::map<std::string, std::string> keys;
    bool failing = false;
    int reads = 0;
};

class MemoryUsageRepository final : public TokenUsageRepository {
public:
    void record(const TokenUsageInfo& info) override {
        // Thrown before the row is added, so a failed record leaves rows unchanged.
        if (failing) throw std::runtime_error("disk full");
        rows.push_back(info);
    }
    TokenTotals allTimeTotals() override {
        if (failing) throw RepositoryError::persistenceError("disk full");
        TokenTotals t;
        // Totals are summed afresh on each call, so rows edited directly by a test count too. Rows
        // with 10 and 5 input tokens add 15 to inputTokens and 2 to count.
        for (const auto& r : rows) {
            t.costUsd += r.costUsd;
            t.inputTokens += r.inputTokens;
            t.outputTokens += r.outputTokens;
            ++t.count;
        }
        return t;
    }
    void reset() override {
        if (failing) throw std::runtime_error("disk full");
        rows.clear();
    }
    std::vector<TokenUsageInfo> rows;
    bool failing = false;
};

}  // namespace kelvra::test
