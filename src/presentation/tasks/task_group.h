#pragma once

// Work of one kind whose runs must not supersede each other (two boards deleted one after the
// other, two new boards asked for quickly): each start gets a TaskSlot of its own, so every run
// delivers its result. The rules of TaskSlot hold for each run; destroying the group (or the
// owner) drops every delivery still pending.

#include <list>
#include <memory>

#include "presentation/tasks/task_slot.h"

namespace kelvra {

class TaskGroup {
public:
    explicit TaskGroup(QThreadPool* pool = nullptr) : pool_(pool) {}
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    template <class Work, class Done>
    void start(QObject* owner, Work work, Done done) {
        // Slots whose run has delivered are done with (a slot may go while its own delivery runs:
        // the delivery holds what it needs).
        slots_.remove_if([](const std::unique_ptr<TaskSlot>& slot) { return !slot->isRunning(); });
        slots_.push_back(std::make_unique<TaskSlot>(pool_));
        slots_.back()->start(owner, std::move(work), std::move(done));
    }

    // How many runs have not delivered yet.
    std::size_t runningCount() const {
        std::size_t n = 0;
        for (const auto& slot : slots_) n += slot->isRunning() ? 1 : 0;
        return n;
    }

private:
    QThreadPool* pool_;
    std::list<std::unique_ptr<TaskSlot>> slots_;
};

}  // namespace kelvra
