#pragma once

// Threads with an owner. A WorkerGroup starts each piece of work on a thread of its own and
// keeps the thread: when the group goes it asks every worker to stop (through the worker's
// std::stop_token) and waits for all of them. Finished workers are joined as new ones start, so
// a long-lived group does not collect ended threads.
//
// The group must not be destroyed from inside one of its own workers (it would wait for itself);
// the owner that builds it on one thread ends it there.

#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace kelvra {

class WorkerGroup {
public:
    using Work = std::function<void(std::stop_token)>;

    WorkerGroup() = default;
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Runs `work` on a new worker. Throws std::system_error when no thread can be started; after
    // stopAndJoin() the work is not started and the call answers false.
    bool start(Work work);

    // Asks every worker to stop and waits until each has ended; later starts are refused.
    void stopAndJoin();

    // How many workers have not been joined yet (finished ones included until the next start).
    std::size_t size() const;

private:
    struct Worker {
        std::jthread thread;
        bool finished = false;
    };
    // Joins the workers that said they are done; called with mutex_ held.
    void reapFinished();

    mutable std::mutex mutex_;
    std::list<Worker> workers_;
    bool closed_ = false;
};

}  // namespace kelvra
