#pragma once

#include <memory>

#include "domain/repositories/node_repository.h"
#include "domain/usecases/expand_node_use_case.h"

namespace kelvra {

// Held by the dependency container beside the other growth use cases; it offers no operation
// yet.
struct GenerateRoadmapUseCase {
    ExpandNodeUseCase expandUseCase;
    std::shared_ptr<NodeRepository> nodeRepository;
};

}  // namespace kelvra
