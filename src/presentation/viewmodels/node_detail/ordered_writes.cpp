/*
 * Runs queued writes one after another: enqueue starts the chain when it is idle, and each
 * finished write starts the next through startNext until the queue is empty, which clears
 * writing_.
 */
#include "presentation/viewmodels/node_detail/ordered_writes.h"

#include <QThreadPool>
#include <vector>

namespace kelvra {

OrderedWrites::~OrderedWrites() {
    std::vector<std::function<void()>> left;
    for (Write& w : queue_) left.push_back(std::move(w.work));
    queue_.clear();
    if (left.empty()) return;
    pool_->start([left = std::move(left)] {
        for (const auto& work : left) {
            try {
                work();
            } catch (...) {  // no one is left to tell; the next write still runs
            }
        }
    });
}

void OrderedWrites::enqueue(Write write) {
    queue_.push_back(std::move(write));
    if (!writing_) startNext();
}

void OrderedWrites::startNext() {
    if (queue_.empty()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    Write next = std::move(queue_.front());
    queue_.pop_front();
    writer_.start(
        owner_, [work = std::move(next.work)](std::stop_token) { work(); },
        [this, done = std::move(next.done)](TaskResult<void> result) {
            // A write enqueued from inside `done` only joins the queue, since writing_ is still
            // set; the startNext below then picks it up.
            if (done) done(result.error());
            startNext();
        });
}

}  // namespace kelvra
