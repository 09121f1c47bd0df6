#include "presentation/tasks/task_result.h"

#include "shared/task.h"

namespace kelvra {

bool isCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {  // any other error: not a cancellation
        return false;
    }
}

std::string errorMessage(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {  // no text of its own: a general one
        return "An unexpected error occurred.";
    }
}

}  // namespace kelvra
