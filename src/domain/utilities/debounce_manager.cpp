#include "domain/utilities/debounce_manager.h"

#include <atomic>
#include <utility>

namespace kelvra {

DebounceManager::DebounceManager(TimeSource& time) : time_(time) {}

DebounceManager::~DebounceManager() {
    std::vector<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        for (auto& [key, task] : tasks_) task.stop.request_stop();
        tasks_.clear();
        workers = std::move(workers_);
    }
    for (auto& w : workers) {
        w.thread.request_stop();
        if (w.thread.get_id() == std::this_thread::get_id()) {
            w.thread.detach();  // destroyed from inside an operation: cannot wait for itself
        } else if (w.thread.joinable()) {
            w.thread.join();
        }
    }
}

std::uint64_t DebounceManager::bumpGeneration(const std::string& key) {
    return ++generations_[key];
}

std::vector<DebounceManager::Worker> DebounceManager::takeFinishedWorkers() {
    std::vector<Worker> done;
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->finished->load()) {
            done.push_back(std::move(*it));
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    return done;
}

void DebounceManager::schedule(const std::string& key, std::chrono::nanoseconds delay,
                               std::function<void()> operation) {
    schedule(key, delay, [op = std::move(operation)](std::stop_token) {
        if (op) op();
    });
}

void DebounceManager::schedule(const std::string& key, std::chrono::nanoseconds delay, Operation operation) {
    std::vector<Worker> finished;
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        const std::uint64_t generation = bumpGeneration(key);
        if (auto it = tasks_.find(key); it != tasks_.end()) it->second.stop.request_stop();
        auto flag = std::make_shared<std::atomic<bool>>(false);
        std::jthread thread(
            [this, key, generation, delay, op = std::move(operation), flag](std::stop_token token) {
                run(token, key, generation, delay, op);
                flag->store(true);
            });
        tasks_[key] = Task{generation, thread.get_stop_source()};
        finished = takeFinishedWorkers();
        workers_.push_back(Worker{std::move(thread), std::move(flag)});
    }
    // Threads that have ended are joined outside the lock (each only has its last store left).
    for (auto& w : finished) w.thread.join();
}

void DebounceManager::run(std::stop_token token, std::string key, std::uint64_t generation,
                          std::chrono::nanoseconds delay, const Operation& operation) {
    try {
        time_.sleepFor(delay, token);
    } catch (const CancellationError&) {
        return;
    }
    if (token.stop_requested()) return;
    {
        std::lock_guard lock(mutex_);
        auto it = generations_.find(key);
        if (it == generations_.end() || it->second != generation) return;
    }
    try {
        if (operation) operation(token);
    } catch (...) {
        // The work of a request has no one to report to; a failure ends only that request.
    }
    std::lock_guard lock(mutex_);
    auto it = generations_.find(key);
    if (it != generations_.end() && it->second == generation) tasks_.erase(key);
}

void DebounceManager::cancel(const std::string& key) {
    std::lock_guard lock(mutex_);
    bumpGeneration(key);
    if (auto it = tasks_.find(key); it != tasks_.end()) {
        it->second.stop.request_stop();
        tasks_.erase(it);
    }
}

void DebounceManager::cancelAll() {
    std::lock_guard lock(mutex_);
    for (auto& [key, task] : tasks_) {
        bumpGeneration(key);
        task.stop.request_stop();
    }
    tasks_.clear();
}

bool DebounceManager::isPending(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return tasks_.count(key) != 0;
}

std::uint64_t DebounceManager::generation(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = generations_.find(key);
    return it == generations_.end() ? 0 : it->second;
}

}  // namespace kelvra

namespace kelvra {

std::size_t DebounceManager::activeRequestCount() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& w : workers_) n += w.finished->load() ? 0 : 1;
    return n;
}

}  // namespace kelvra
