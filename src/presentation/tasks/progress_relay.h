#pragma once

// Carries what running work learns on the way (the text of a reply streaming in, the stage of a
// job) to the thread of the object that started it, while that object lives:
//
//     auto relay = ProgressRelay::to(this);                 // on the owner's thread
//     slot_.start(this,
//         [relay, service = service_](std::stop_token stop) {
//             return service->run([relay](std::string text) {    // on a worker
//                 relay->post([text] { ... });                    // later, on the owner's thread
//             }, stop);
//         }, ...);
//
// The rules: post() may be called from any thread and never waits for the owner's thread. Posts
// run on the owner's thread in the order they were made. A post runs only while the relay is
// open: close() and destroying the owner drop every post still queued and refuse later ones, so
// nothing runs on a destroyed owner. Several posts in a row can be folded into one with
// postLatest(): only the newest value reaches the owner, once per turn of its event loop.

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kelvra {

class ProgressRelay {
public:
    // A relay to `owner`'s thread, open until close() or until the owner is destroyed. Owner's
    // thread.
    static std::shared_ptr<ProgressRelay> to(QObject* owner);
    ~ProgressRelay();
    ProgressRelay(const ProgressRelay&) = delete;
    ProgressRelay& operator=(const ProgressRelay&) = delete;

    // Runs `action` on the owner's thread unless the relay is closed by then. Any thread.
    void post(std::function<void()> action);
    // Drops what is queued and refuses later posts. Any thread; returns at once.
    void close();
    bool isOpen() const;

private:
    struct State;
    explicit ProgressRelay(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// Hands the newest of a stream of values to the owner's thread: each put() replaces the value
// waiting there, and `apply` runs with the newest value at most once per queued post. For text
// that arrives whole so far (each value contains the last), nothing is lost by the folding.
template <class T>
class LatestValueRelay {
public:
    LatestValueRelay(std::shared_ptr<ProgressRelay> relay, std::function<void(T)> apply)
        : shared_(std::make_shared<Shared>(std::move(relay), std::move(apply))) {}

    // Any thread.
    void put(T value) const {
        {
            std::lock_guard lock(shared_->mutex);
            const bool queued = shared_->waiting.has_value();
            shared_->waiting = std::move(value);
            if (queued) return;
        }
        shared_->relay->post([shared = shared_] {
            std::optional<T> newest;
            {
                std::lock_guard lock(shared->mutex);
                newest.swap(shared->waiting);
            }
            if (newest) shared->apply(std::move(*newest));
        });
    }

private:
    struct Shared {
        Shared(std::shared_ptr<ProgressRelay> r, std::function<void(T)> a)
            : relay(std::move(r)), apply(std::move(a)) {}
        std::shared_ptr<ProgressRelay> relay;
        std::function<void(T)> apply;
        std::mutex mutex;
        std::optional<T> waiting;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace kelvra
