#pragma once

#include <exception>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kelvra {

// Whether `error` is the cancellation a stopped task throws (CancellationError).
bool isCancellation(const std::exception_ptr& error);
// The text of `error` to show: what() of a std::exception (every error of the domain carries
// its user text there), else a general sentence. Empty for no error.
std::string errorMessage(const std::exception_ptr& error);

// What a task's work handed back: its value, or the exception it threw.
template <class T>
class TaskResult {
public:
    static TaskResult success(T value) { return TaskResult(std::in_place_index<0>, std::move(value)); }
    static TaskResult failure(std::exception_ptr error) { return TaskResult(std::in_place_index<1>, error); }

    bool ok() const { return content_.index() == 0; }
    // The value; rethrows the work's exception when it failed.
    T& value() & {
        rethrowIfFailed();
        return std::get<0>(content_);
    }
    const T& value() const& {
        rethrowIfFailed();
        return std::get<0>(content_);
    }
    T&& value() && {
        rethrowIfFailed();
        return std::get<0>(std::move(content_));
    }
    // The exception the work threw; null when it succeeded.
    std::exception_ptr error() const { return ok() ? nullptr : std::get<1>(content_); }
    bool cancelled() const { return isCancellation(error()); }
    std::string errorMessage() const { return kelvra::errorMessage(error()); }

private:
    template <std::size_t I, class A>
    TaskResult(std::in_place_index_t<I> index, A&& a) : content_(index, std::forward<A>(a)) {}
    void rethrowIfFailed() const {
        if (!ok()) std::rethrow_exception(std::get<1>(content_));
    }

    std::variant<T, std::exception_ptr> content_;
};

// The result of work that hands back nothing: it finished, or it threw.
template <>
class TaskResult<void> {
public:
    static TaskResult success() { return TaskResult(nullptr); }
    static TaskResult failure(std::exception_ptr error) { return TaskResult(error); }

    bool ok() const { return !error_; }
    // Rethrows the work's exception when it failed.
    void value() const {
        if (error_) std::rethrow_exception(error_);
    }
    std::exception_ptr error() const { return error_; }
    bool cancelled() const { return isCancellation(error_); }
    std::string errorMessage() const { return kelvra::errorMessage(error_); }

private:
    explicit TaskResult(std::exception_ptr error) : error_(error) {}
    std::exception_ptr error_;
};

// Runs `work(stop)` and keeps what came of it: the value, or the exception that escaped.
template <class Work>
auto runCapturingErrors(Work& work, std::stop_token stop)
    -> TaskResult<std::invoke_result_t<Work&, std::stop_token>> {
    using T = std::invoke_result_t<Work&, std::stop_token>;
    try {
        if constexpr (std::is_void_v<T>) {
            work(std::move(stop));
            return TaskResult<T>::success();
        } else {
            return TaskResult<T>::success(work(std::move(stop)));
        }
    } catch (...) {  // not swallowed: the exception travels to the caller inside the result
        return TaskResult<T>::failure(std::current_exception());
    }
}

}  // namespace kelvra
