/*
 * Prices each response it is given, appends the record to an in-memory list under a mutex, then
 * passes the same record to the repository when there is one. Session figures are summed afresh
 * from that list on each call, while all-time figures come from the repository and fall back to
 * the session's without one. Repository calls are made with the mutex released, so slow storage
 * does not hold up readers of the list.
 */
#include "domain/generation/token_tracker.h"

#include "domain/entities/errors.h"
#include "domain/generation/model_pricing.h"

namespace kelvra {

TokenTracker::TokenTracker(std::shared_ptr<TokenUsageRepository> repository, TimeSource& time)
    : repository_(std::move(repository)), time_(time) {}

std::vector<TokenUsageInfo> TokenTracker::entries() const {
    // Returns a copy made under the lock, so a caller never iterates a list that another thread is
    // growing.
    std::lock_guard lock(mutex_);
    return entries_;
}

std::optional<TokenUsageInfo> TokenTracker::lastEntry() const {
    std::lock_guard lock(mutex_);
    return lastEntry_;
}

double TokenTracker::sessionCostUsd() const {
    // Takes no lock here: sessionTotals() locks the mutex itself, and a std::mutex must not be
    // locked twice by one thread.
    return sessionTotals().costUsd;
}

TokenTotals TokenTracker::sessionTotals() const {
    std::lock_guard lock(mutex_);
    TokenTotals totals;
    for (const auto& e : entries_) {
        totals.costUsd += e.costUsd;
        totals.inputTokens += e.inputTokens;
        totals.outputTokens += e.outputTokens;
        totals.count += 1;
    }
    return totals;
}

TokenTotals TokenTracker::allTimeTotals() const {
    if (!repository_) return sessionTotals();
    try {
        return repository_->allTimeTotals();
    } catch (const RepositoryError&) {
        return TokenTotals{};  // an unreadable store shows as no usage; the totals are for display
    }
}

void TokenTracker::record(const std::string& providerId, const AIResponse& response,
                          const std::string& requestType) {
    TokenUsageInfo info;
    info.id = Uuid::random();
    info.providerId = providerId;
    info.model = response.model;
    info.requestType = requestType;
    info.inputTokens = response.inputTokens;
    info.outputTokens = response.outputTokens;
    info.costUsd = ModelPricing::cost(response.model, response.inputTokens, response.outputTokens);
    info.timestamp = time_.now();
    {
        // The lock covers just these two writes; pricing comes before it and storing after it.
        std::lock_guard lock(mutex_);
        entries_.push_back(info);
        lastEntry_ = info;
    }
    if (!repository_) return;
    try {
        repository_->record(info);
    } catch (...) {
        // The record stays in memory; a failing store never fails a generation.
    }
}

void TokenTracker::reset() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    lastEntry_.reset();
}

void TokenTracker::resetAll() {
    // Memory goes first, so it is cleared even when the repository then throws.
    reset();
    if (!repository_) return;
    try {
        repository_->reset();
    } catch (...) {
        // The in-memory records are gone anyway; the caller is not told.
    }
}

}  // namespace kelvra
