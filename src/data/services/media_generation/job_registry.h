#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "shared/uuid.h"

namespace kelvra {

class APIKeyStore;
class VideoProvider;

// At most one running video job per node, so that a job can be stopped and a newer request for
// the node replaces it. One mutex guards the entries; it is never held across a request.
class JobRegistry {
public:
    struct Entry {
        // Stops the job's worker (its polls, its waits and its post-processing).
        std::stop_source stop;
        std::string jobId;
        // The provider that submitted or took over the job; it deletes the remote job.
        std::shared_ptr<VideoProvider> provider;
    };

    // What registerJob did: the ticket that removes this entry alone, and the entry it replaced
    // (already stopped; its remote job is the caller's to delete).
    struct Registered {
        std::uint64_t ticket = 0;
        std::optional<Entry> replaced;
    };
    // Sets the node's entry, replacing any.
    Registered registerJob(const Uuid& nodeId, Entry entry);
    // Removes the node's entry when it is still the one `ticket` registered: the end of an older
    // job never drops a newer job's entry.
    void remove(const Uuid& nodeId, std::uint64_t ticket);
    // Takes the node's entry out, stops its worker and has the entry's own provider delete the
    // remote job (failures ignored). Nothing happens without an entry.
    void cancel(const Uuid& nodeId, APIKeyStore& keyStore);
    // Stops every worker without touching the remote jobs (they stay resumable).
    void stopAll();

    // The running job's id of the node, if any.
    std::optional<std::string> jobId(const Uuid& nodeId) const;

private:
    struct Held {
        Entry entry;
        std::uint64_t ticket = 0;
    };
    mutable std::mutex mutex_;
    std::map<Uuid, Held> entries_;
    std::uint64_t nextTicket_ = 1;
};

}  // namespace kelvra
