#pragma once

#include <memory>

#include "domain/entities/node_info.h"
#include "domain/repositories/node_repository.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

// Adds a fresh copy of a concept as a new sibling: only its title (with " (Copy)" appended)
// and its depth carry over; the copy is an unexpanded preview without explanation, children,
// chat, note, versions, quiz or media. Holds no mutable state.
class DuplicateNodeUseCase {
public:
    static constexpr std::int64_t kMaxChildren = 20;

    explicit DuplicateNodeUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                                  TimeSource& time = SystemTimeSource::shared());

    // NodeLifecycleError: nodeNotFound, cannotDuplicateRoot, expansionDenied(nodeHasMaxChildren(20))
    // when the parent already holds 20 children. Nothing is stored before the copy itself.
    NodeInfo execute(const Uuid& nodeId) const;

private:
    std::shared_ptr<NodeRepository> nodeRepository_;
    TimeSource* time_;
};

}  // namespace kelvra
