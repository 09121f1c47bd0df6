#pragma once

#include <memory>

#include "data/persistence/persistence_controller.h"
#include "domain/repositories/unit_of_work.h"

namespace kelvra {

// One transaction of the store: the repositories of the same controller called inside the block
// join it (each of their own units becomes a savepoint), so their writes commit together.
class SqliteUnitOfWork final : public UnitOfWork {
public:
    explicit SqliteUnitOfWork(std::shared_ptr<PersistenceController> controller);

    // What the block throws passes unchanged; a store that cannot begin or commit the unit
    // throws RepositoryError::persistenceError.
    void perform(const std::function<void()>& block) override;

private:
    std::shared_ptr<PersistenceController> controller_;
};

}  // namespace kelvra
