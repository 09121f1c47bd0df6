#pragma once
// The network work of the consultant inbox's models: run on a pool, its value or failure handed
// back on the GUI thread, and dropped when the model that asked is gone by then.

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>

namespace kelvra::inbox_work {

template <class T, class Owner, class Work>
void run(Owner* owner, QThreadPool* pool, std::stop_token stop, Work work,
         std::function<void(std::optional<T> value, std::exception_ptr error)> then) {
    QPointer<Owner> self(owner);
    pool->start([self, stop = std::move(stop), work = std::move(work), then = std::move(then)]() mutable {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(work(stop));
        } catch (...) {
            error = std::current_exception();
        }
        // Back on the GUI thread, where the guard is read.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, then = std::move(then), value = std::move(value), error]() mutable {
                if (self) then(std::move(value), error);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace kelvra::inbox_work
