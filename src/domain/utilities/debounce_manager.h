#pragma once

// Runs a piece of work after a quiet period, per text key: a newer request for a key replaces the
// one still waiting under it, so only the last request of a burst runs.
//
// Each request waits on its own thread. A request is current while its key's generation counter
// still holds the value it took; any later schedule or cancel for the key makes it stale, and a
// stale request never starts its operation. An operation that has already started is not stopped:
// its stop token is signalled (which it may observe), but it runs to its end.
//
// Destroying the manager stops every waiting request (none of them runs) and waits for operations
// that are already running to finish. An operation may destroy the manager it runs under: the
// other requests' threads are joined then, and the operation's own thread, which cannot wait for
// itself, goes to a keeper that joins it once it has ended (at the latest when the program ends).
// What a request's thread touches after its operation lives as long as the thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "shared/task.h"

namespace kelvra {

// Only its tests use it today: typing in the windows is debounced on the GUI thread with a QTimer;
// it stays for work debounced off the GUI thread.
class DebounceManager {
public:
    // The work of a request; the token is stopped when the request is superseded or cancelled.
    using Operation = std::function<void(std::stop_token)>;

    // The quiet period is measured on the boot-time clock by default, so time the computer spends
    // asleep counts towards it.
    explicit DebounceManager(TimeSource& time = ContinuousTimeSource::shared());
    ~DebounceManager();
    DebounceManager(const DebounceManager&) = delete;
    DebounceManager& operator=(const DebounceManager&) = delete;

    // Replaces any waiting request of the key; `operation` runs on the request's own thread after
    // `delay` (a zero delay still runs it there, after this call has returned). Returns at once.
    void schedule(const std::string& key, std::chrono::nanoseconds delay, Operation operation);
    void schedule(const std::string& key, std::chrono::nanoseconds delay, std::function<void()> operation);

    // The key's waiting request will not run; the key is idle at once.
    void cancel(const std::string& key);
    // cancel() for every key that has a request.
    void cancelAll();
    // Whether the key has a request that is waiting or running and still current.
    bool isPending(const std::string& key) const;
    // The key's generation counter: how many times it has been scheduled or cancelled.
    std::uint64_t generation(const std::string& key) const;
    // How many requests still have a live thread (waiting, or running their operation).
    std::size_t activeRequestCount() const;

private:
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    struct Task {
        std::uint64_t generation = 0;
        std::stop_source stop;
    };
    // The keys' requests and counters, shared with the requests' threads so that a thread whose
    // operation destroyed the manager still finds them.
    struct State {
        mutable std::mutex mutex;
        std::map<std::string, Task> tasks;
        std::map<std::string, std::uint64_t> generations;
        bool closing = false;  // set by the destructor: no new requests
    };

    static void run(const std::shared_ptr<State>& state, TimeSource& time, std::stop_token token,
                    const std::string& key, std::uint64_t generation, std::chrono::nanoseconds delay,
                    const Operation& operation);
    std::vector<Worker> takeFinishedWorkers();  // caller holds state_->mutex

    TimeSource& time_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<Worker> workers_;  // guarded by state_->mutex
};

}  // namespace kelvra
