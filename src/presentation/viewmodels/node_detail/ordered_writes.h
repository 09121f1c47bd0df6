#pragma once

// Store writes of one model that must land in the order they were asked for, one at a time, on
// the task pool (a note saved twice: the second text must win). Each write's `done` runs on the
// owner's thread with its failure, if any. Destroying the queue hands the writes not begun yet
// to the pool, in order: what the user typed or answered still reaches the store when the model
// goes; nothing comes back from them.

#include <deque>
#include <exception>
#include <functional>

#include "presentation/tasks/task_slot.h"

class QObject;
class QThreadPool;

namespace kelvra {

class OrderedWrites {
public:
    struct Write {
        std::function<void()> work;                    // on the pool
        std::function<void(std::exception_ptr)> done;  // on the owner's thread; may be empty
    };

    OrderedWrites(QObject* owner, QThreadPool* pool) : owner_(owner), pool_(pool), writer_(pool) {}
    ~OrderedWrites();
    OrderedWrites(const OrderedWrites&) = delete;
    OrderedWrites& operator=(const OrderedWrites&) = delete;

    void enqueue(Write write);

private:
    void startNext();

    QObject* owner_;
    QThreadPool* pool_;
    std::deque<Write> queue_;
    bool writing_ = false;
    TaskSlot writer_;
};

}  // namespace kelvra
