#include "presentation/tasks/progress_relay.h"

#include <QThread>

namespace kelvra {

// Shared by the relay, the owner's destroyed connection and every queued post. The mutex is
// held only to check and to queue one event, so no thread waits on another's work.
struct ProgressRelay::State {
    std::mutex mutex;
    QObject* receiver = nullptr;  // null once closed or the owner is gone; never set again
    QMetaObject::Connection ownerGone;
};

ProgressRelay::ProgressRelay(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::shared_ptr<ProgressRelay> ProgressRelay::to(QObject* owner) {
    Q_ASSERT(owner && owner->thread() == QThread::currentThread());
    auto state = std::make_shared<State>();
    state->receiver = owner;
    // Runs inside the owner's destructor, before Qt drops the events queued to it.
    state->ownerGone = QObject::connect(owner, &QObject::destroyed, [weak = std::weak_ptr(state)] {
        if (auto s = weak.lock()) {
            std::lock_guard lock(s->mutex);
            s->receiver = nullptr;
        }
    });
    return std::shared_ptr<ProgressRelay>(new ProgressRelay(std::move(state)));
}

ProgressRelay::~ProgressRelay() {
    QObject::disconnect(state_->ownerGone);
    close();
}

void ProgressRelay::post(std::function<void()> action) {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver) return;
    QMetaObject::invokeMethod(
        state_->receiver,
        [state = state_, action = std::move(action)] {
            {
                std::lock_guard lock(state->mutex);
                if (!state->receiver) return;  // closed while queued
            }
            action();
        },
        Qt::QueuedConnection);
}

void ProgressRelay::close() {
    std::lock_guard lock(state_->mutex);
    state_->receiver = nullptr;
}

bool ProgressRelay::isOpen() const {
    std::lock_guard lock(state_->mutex);
    return state_->receiver != nullptr;
}

}  // namespace kelvra
