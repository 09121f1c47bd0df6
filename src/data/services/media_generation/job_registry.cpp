/*
 * Tracks the running video job of each node in a map behind a mutex. Registering hands out a
 * ticket, which the job's worker gives back to remove its own entry; a cancel or a newer job takes
 * the entry out instead. Stops are requested after the lock is released, since stop callbacks run
 * inside request_stop() and may need the registry.
 */
#include "data/services/media_generation/job_registry.h"

#include <vector>

#include "domain/repositories/video_provider.h"

namespace kelvra {

JobRegistry::Registered JobRegistry::registerJob(const Uuid& nodeId, Entry entry) {
    Registered registered;
    {
        std::lock_guard lock(mutex_);
        registered.ticket = nextTicket_++;
        Held& held = entries_[nodeId];
        // Tickets start at 1, so 0 marks a slot that operator[] has just created.
        if (held.ticket != 0) registered.replaced = std::move(held.entry);
        held = Held{std::move(entry), registered.ticket};
    }
    if (registered.replaced) registered.replaced->stop.request_stop();
    return registered;
}

void JobRegistry::remove(const Uuid& nodeId, std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(nodeId);
    if (it != entries_.end() && it->second.ticket == ticket) entries_.erase(it);
}

void JobRegistry::cancel(const Uuid& nodeId, APIKeyStore& keyStore) {
    std::optional<Entry> taken;
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(nodeId);
        if (it == entries_.end()) return;
        // Taken under the lock, so of two cancels at once only one deletes the remote job.
        taken = std::move(it->second.entry);
        entries_.erase(it);
    }
    taken->stop.request_stop();
    // The provider ignores every failure of the delete itself.
    if (taken->provider) taken->provider->cancel(taken->jobId, keyStore, {});
}

void JobRegistry::stopAll() {
    std::vector<std::stop_source> stops;
    {
        std::lock_guard lock(mutex_);
        // Each copy shares its stop state with the worker's token.
        for (auto& [id, held] : entries_) stops.push_back(held.entry.stop);
    }
    for (std::stop_source& stop : stops) stop.request_stop();
}

std::optional<std::string> JobRegistry::jobId(const Uuid& nodeId) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(nodeId);
    if (it == entries_.end()) return std::nullopt;
    return it->second.entry.jobId;
}

}  // namespace kelvra
