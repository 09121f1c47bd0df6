/*
 * Runs an operation for a key after a delay, unless a newer request or a cancel for that key comes
 * first. schedule raises the key's generation, stops the previous task and starts a thread; run
 * sleeps there, then goes ahead only if its generation is still current. The threads share
 * ownership of the state, so it outlives the manager if need be, and its mutex also guards
 * workers_. The time source is held by reference and must outlive the sleeping threads.
 * Destruction stops and joins the threads, save one that is itself running the destructor.
 */
#include "domain/utilities/debounce_manager.h"

#include <atomic>
#include <list>
#include <utility>

namespace kelvra {

namespace {

// Keeps the threads of requests whose operation destroyed their manager: each is joined once it
// says it has ended (when the next one is handed over), and every one left when the program ends.
class EndedThreadKeeper {
public:
    static EndedThreadKeeper& shared() {
        static EndedThreadKeeper keeper;
        return keeper;
    }
    ~EndedThreadKeeper() {
        std::list<Kept> left;
        {
            // The list is taken out under the lock and joined after it, so no join happens with
            // the mutex held.
            std::lock_guard lock(mutex_);
            left = std::move(kept_);
        }
        for (Kept& k : left)
            if (k.thread.joinable()) k.thread.join();
    }
    void keep(std::jthread thread, std::shared_ptr<std::atomic<bool>> finished) {
        std::list<Kept> ended;
        {
            std::lock_guard lock(mutex_);
            for (auto it = kept_.begin(); it != kept_.end();) {
                // Taken before the splice, which moves the node into the other list; stepping on
                // from it afterwards would walk that list instead.
                auto next = std::next(it);
                if (it->finished->load()) ended.splice(ended.end(), kept_, it);
                it = next;
            }
            // Added after the scan, because the caller may be this very thread and must not join
            // itself.
            kept_.push_back(Kept{std::move(thread), std::move(finished)});
        }
        for (Kept& k : ended) k.thread.join();
    }

private:
    struct Kept {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex mutex_;
    std::list<Kept> kept_;
};

}  // namespace

DebounceManager::DebounceManager(TimeSource& time) : time_(time) {
    EndedThreadKeeper::shared();  // built before any manager, so it outlives their threads
}

DebounceManager::~DebounceManager() {
    std::vector<Worker> workers;
    {
        std::lock_guard lock(state_->mutex);
        // From here on, an operation still running cannot start another thread through schedule.
        state_->closing = true;
        for (auto& [key, task] : state_->tasks) task.stop.request_stop();
        state_->tasks.clear();
        // Joined outside the lock, since a thread ending its run needs the same mutex and would
        // otherwise never finish.
        workers = std::move(workers_);
    }
    for (auto& w : workers) {
        w.thread.request_stop();
        if (w.thread.get_id() == std::this_thread::get_id()) {
            // Destroyed from inside this request's operation: the thread cannot wait for itself.
            EndedThreadKeeper::shared().keep(std::move(w.thread), std::move(w.finished));
        } else if (w.thread.joinable()) {
            w.thread.join();
        }
    }
}

// The caller holds the state's mutex and joins the returned threads after releasing it.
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

// The wrapped operation does not see the stop token, so once begun it runs to its end even if
// cancelled or replaced.
void DebounceManager::schedule(const std::string& key, std::chrono::nanoseconds delay,
                               std::function<void()> operation) {
    schedule(key, delay, [op = std::move(operation)](std::stop_token) {
        if (op) op();
    });
}

void DebounceManager::schedule(const std::string& key, std::chrono::nanoseconds delay, Operation operation) {
    std::vector<Worker> finished;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closing) return;
        const std::uint64_t generation = ++state_->generations[key];
        // This wakes a sleeping request, but one already in its operation is not waited for, so
        // two operations of one key can overlap.
        if (auto it = state_->tasks.find(key); it != state_->tasks.end()) it->second.stop.request_stop();
        auto flag = std::make_shared<std::atomic<bool>>(false);
        // Started with the mutex held, so even with no delay the thread waits at its generation
        // check until its task is recorded below. Otherwise it could clear the entry before it was
        // made, and the key would stay pending.
        std::jthread thread([state = state_, &time = time_, key, generation, delay, op = std::move(operation),
                             flag](std::stop_token token) mutable {
            run(state, time, token, key, generation, delay, op);
            op = nullptr;  // what the operation holds goes before the thread says it has ended
            flag->store(true);
        });
        state_->tasks[key] = Task{generation, thread.get_stop_source()};
        // A thread that schedules from inside its own operation has not set its flag yet, so it is
        // not among these and does not join itself.
        finished = takeFinishedWorkers();
        workers_.push_back(Worker{std::move(thread), std::move(flag)});
    }
    // Threads that have ended are joined outside the lock (each only has its last store left).
    for (auto& w : finished) w.thread.join();
}

void DebounceManager::run(const std::shared_ptr<State>& state, TimeSource& time, std::stop_token token,
                          const std::string& key, std::uint64_t generation, std::chrono::nanoseconds delay,
                          const Operation& operation) {
    try {
        time.sleepFor(delay, token);
    } catch (const CancellationError&) {
        return;
    }
    // Covers a sleep that returned normally although a stop was requested.
    if (token.stop_requested()) return;
    {
        // Held only for the check, so the operation may itself call schedule or cancel without
        // deadlock.
        std::lock_guard lock(state->mutex);
        auto it = state->generations.find(key);
        if (it == state->generations.end() || it->second != generation) return;
    }
    try {
        if (operation) operation(token);
    } catch (...) {
        // The work of a request has no one to report to; a failure ends only that request.
    }
    std::lock_guard lock(state->mutex);
    auto it = state->generations.find(key);
    // The task entry stays while the operation runs, and goes only if it is still this request's.
    // If generation 3 is running when 4 is scheduled, 3 finds 4 here and leaves the newer entry
    // alone.
    if (it != state->generations.end() && it->second == generation) state->tasks.erase(key);
}

void DebounceManager::cancel(const std::string& key) {
    std::lock_guard lock(state_->mutex);
    // Raised even when nothing is pending. An operation that has passed its generation check goes
    // on and can notice the cancel only through its token.
    ++state_->generations[key];
    if (auto it = state_->tasks.find(key); it != state_->tasks.end()) {
        it->second.stop.request_stop();
        state_->tasks.erase(it);
    }
}

void DebounceManager::cancelAll() {
    std::lock_guard lock(state_->mutex);
    for (auto& [key, task] : state_->tasks) {
        // Keys without a task need no raise: their last request has ended or was already outdated
        // by cancel.
        ++state_->generations[key];
        task.stop.request_stop();
    }
    state_->tasks.clear();
}

// True while the operation runs too, not just during the delay.
bool DebounceManager::isPending(const std::string& key) const {
    std::lock_guard lock(state_->mutex);
    return state_->tasks.count(key) != 0;
}

std::uint64_t DebounceManager::generation(const std::string& key) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->generations.find(key);
    // 0 means the key was never scheduled or cancelled; the first schedule makes it 1.
    return it == state_->generations.end() ? 0 : it->second;
}

std::size_t DebounceManager::activeRequestCount() const {
    std::lock_guard lock(state_->mutex);
    std::size_t n = 0;
    // Counts cancelled and replaced requests as well until their threads finish, so it can exceed
    // the number of pending keys.
    for (const auto& w : workers_) n += w.finished->load() ? 0 : 1;
    return n;
}

}  // namespace kelvra
