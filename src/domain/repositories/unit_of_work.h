#pragma once

#include <functional>

namespace kelvra {

// Runs several repository operations as one unit of store work: the writes of every operation
// made inside the block are kept together when the block returns, and all undone when it throws
// (the failure passes on unchanged). Throws RepositoryError when the unit cannot be started or
// committed. The block runs on the calling thread, and the repositories it calls must be of the
// same store.
class UnitOfWork {
public:
    virtual ~UnitOfWork() = default;

    virtual void perform(const std::function<void()>& block) = 0;
};

}  // namespace kelvra
