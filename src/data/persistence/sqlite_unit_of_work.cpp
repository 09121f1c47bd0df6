/*
 * Runs a block as one store unit and turns only the store's own begin or commit failures into
 * RepositoryError.
 */
#include "data/persistence/sqlite_unit_of_work.h"

#include <exception>

#include "domain/entities/errors.h"

namespace kelvra {

SqliteUnitOfWork::SqliteUnitOfWork(std::shared_ptr<PersistenceController> controller)
    : controller_(std::move(controller)) {}

void SqliteUnitOfWork::perform(const std::function<void()>& block) {
    bool blockFailed = false;
    try {
        controller_->runLargeUnitOfWork([&](StoreContext&) {
            try {
                block();
            } catch (...) {
                // Set before rethrowing, because a StoreError from the block has the same type as
                // one from the commit.
                blockFailed = true;
                throw;
            }
        });
    } catch (const StoreError& e) {
        if (blockFailed) throw;  // the block's own failure passes unchanged
        throw RepositoryError::persistenceError(e.what());
    }
}

}  // namespace kelvra
