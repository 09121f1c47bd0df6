#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include "data/persistence/persistence_controller.h"
#include "domain/entities/errors.h"
#include "shared/task.h"

namespace kelvra {

// Runs one unit of work on the controller. A RepositoryError (or a cancellation) raised inside
// passes unchanged; every other failure becomes RepositoryError::persistenceError carrying the
// failure's own description.
template <class F>
auto performOnController(PersistenceController& controller, F&& block)
    -> std::invoke_result_t<F&, StoreContext&> {
    try {
        return controller.runUnitOfWork(std::forward<F>(block));
    } catch (const RepositoryError&) {
        throw;
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& e) {
        throw RepositoryError::persistenceError(e.what());
    } catch (...) {
        throw RepositoryError::persistenceError("unknown failure");
    }
}

}  // namespace kelvra
