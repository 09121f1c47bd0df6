#pragma once

// How a view model runs long work. A view model keeps one TaskSlot per kind of work (loading a
// list, an export, a search) and starts the work through it:
//
//     class EventsViewModel : public QObject {
//         ...
//         void load() {
//             setLoading(true);
//             load_.start(this,
//                 [service = service_](std::stop_token stop) { return service->fetchAll(stop); },
//                 [this](TaskResult<std::vector<Event>> result) {
//                     setLoading(false);
//                     if (result.cancelled()) return;  // cancellation is silent
//                     if (!result.ok()) return setErrorMessage(result.errorMessage());
//                     setEvents(std::move(result).value());
//                 });
//         }
//         TaskSlot load_;  // a member: destroying the model drops what is still under way
//     };
//
// The rules:
// - `work(std::stop_token) -> T` (T may be void) runs on the slot's thread pool. It may outlive
//   the owner, so it captures what it needs by value (shared_ptr to services, copies of the
//   inputs), never `this`. Long work checks the token (throwIfCancelled) and stops early.
// - `done(TaskResult<T>)` runs later on the owner's thread, through its event loop (never inside
//   start), and only while that start is still the slot's current one: a newer start on the same
//   slot, cancel(), destroying the slot or destroying the owner drops it. Each of these also
//   requests stop of the work under way. So a stale result never reaches the owner, and nothing
//   is ever called on a destroyed owner.
// - An exception thrown by the work arrives in `done` inside the result (result.ok() is false,
//   result.errorMessage() is the error's own text, result.cancelled() tells a cancellation).
// - Nothing here waits for work: start, cancel and destruction return at once. Work that is no
//   longer current runs on to its end on the pool (or to its next look at the token), and its
//   result is thrown away there. The work and done callables are released by whichever thread
//   lets go of them last.
// - A slot is used from its owner's thread only (the GUI thread for view models).
// - Tests give the slot a pool of their own (or use the global one) and wait for a delivery with
//   QTest::qWaitFor, or let every started work finish and every queued delivery run with
//   test::settle (tests/support/task_waits.h) before checking that nothing was delivered.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "presentation/tasks/task_result.h"

class QThreadPool;

namespace kelvra {

class TaskSlot {
public:
    // Work runs on `pool`; none: the application's global thread pool.
    explicit TaskSlot(QThreadPool* pool = nullptr);
    // Cancels: drops a pending delivery and requests stop of the work under way.
    ~TaskSlot();
    TaskSlot(const TaskSlot&) = delete;
    TaskSlot& operator=(const TaskSlot&) = delete;

    // Supersedes whatever the slot was doing (its delivery is dropped, its work asked to stop),
    // then runs `work` on the pool and queues `done` to `owner`'s thread with the result.
    template <class Work, class Done>
    void start(QObject* owner, Work work, Done done) {
        using T = std::invoke_result_t<Work&, std::stop_token>;
        static_assert(std::is_invocable_v<Done&, TaskResult<T>>, "done takes the TaskResult of the work");
        struct Job {
            std::optional<Work> work;
            Done done;
            std::optional<TaskResult<T>> result;
        };
        auto job = std::make_shared<Job>(Job{std::move(work), std::move(done), std::nullopt});
        launch(
            owner,
            [job](std::stop_token stop) {
                job->result.emplace(runCapturingErrors(*job->work, std::move(stop)));
                job->work.reset();  // what the work held goes now, not with the delivery
            },
            [job] { job->done(std::move(*job->result)); });
    }

    // Drops the pending delivery and requests stop of the work under way. Returns at once.
    void cancel();
    // Whether a start is under way: its done has not run, and no cancel came since.
    bool isRunning() const;

private:
    struct State;
    void launch(QObject* owner, std::function<void(std::stop_token)> run, std::function<void()> deliver);

    QThreadPool* pool_;
    std::shared_ptr<State> state_;
};

}  // namespace kelvra
