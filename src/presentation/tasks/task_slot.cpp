#include "presentation/tasks/task_slot.h"

#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <cstdint>
#include <mutex>

namespace kelvra {

// Shared by the slot, its owner's connection and every work item on the pool. The mutex guards
// the fields the pool threads read; it is held only for a check and for posting one event, so
// the owner's thread never waits on work.
struct TaskSlot::State {
    std::mutex mutex;
    QObject* receiver = nullptr;   // the owner while alive; null once it or the slot is gone
    std::uint64_t generation = 0;  // the current start; any other is stale
    std::stop_source stop;         // the current start's stop source

    // Owner's thread only.
    QMetaObject::Connection ownerGone;
    bool running = false;

    // Makes every start so far stale and asks its work to stop. Caller holds the mutex.
    void supersede() {
        ++generation;
        stop.request_stop();
    }
};

TaskSlot::TaskSlot(QThreadPool* pool)
    : pool_(pool ? pool : QThreadPool::globalInstance()), state_(std::make_shared<State>()) {}

TaskSlot::~TaskSlot() {
    QObject::disconnect(state_->ownerGone);
    std::lock_guard lock(state_->mutex);
    state_->supersede();
    state_->receiver = nullptr;
}

void TaskSlot::cancel() {
    std::lock_guard lock(state_->mutex);
    state_->supersede();
    state_->running = false;
}

bool TaskSlot::isRunning() const {
    return state_->running;
}

void TaskSlot::launch(QObject* owner, std::function<void(std::stop_token)> run,
                      std::function<void()> deliver) {
    Q_ASSERT(owner && owner->thread() == QThread::currentThread());
    std::uint64_t generation = 0;
    std::stop_token token;
    bool newOwner = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->supersede();
        state_->stop = std::stop_source();
        generation = state_->generation;
        token = state_->stop.get_token();
        newOwner = state_->receiver != owner;
        state_->receiver = owner;
    }
    if (newOwner) {
        QObject::disconnect(state_->ownerGone);
        // Runs inside the owner's destructor, before Qt drops the events queued to it: after
        // this no work posts to it, and what was posted before goes with it.
        state_->ownerGone = QObject::connect(owner, &QObject::destroyed, [weak = std::weak_ptr(state_)] {
            if (auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                state->supersede();
                state->receiver = nullptr;
                state->running = false;
            }
        });
    }
    state_->running = true;

    pool_->start([state = state_, generation, token, run = std::move(run), deliver = std::move(deliver)] {
        run(token);
        std::lock_guard lock(state->mutex);
        if (state->generation != generation || !state->receiver) return;  // stale: dropped here
        QMetaObject::invokeMethod(
            state->receiver,
            [state, generation, deliver] {
                {
                    std::lock_guard lock(state->mutex);
                    if (state->generation != generation) return;  // superseded while queued
                }
                state->running = false;
                deliver();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace kelvra
