#pragma once

#include <memory>
#include <optional>
#include <string>

#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "domain/repositories/preference_store.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

// Creates the sample board once per installation: a three-level map of system design concepts
// (one root, four children, two grandchildren each), made only when the user has no board on
// the first call. A preference flag remembers that the check has run, whatever its outcome.
class SampleBoardSeeder {
public:
    static constexpr const char* kDefaultFlagKey = "seed.sampleBoard.v1";

    SampleBoardSeeder(std::shared_ptr<GraphRepository> graphRepository,
                      std::shared_ptr<NodeRepository> nodeRepository,
                      std::shared_ptr<PreferenceStore> preferences, std::string flagKey = kDefaultFlagKey,
                      std::shared_ptr<const TimeSource> clock = {});

    // The id of the sample board when this call created it; nothing otherwise (the flag was
    // already set, the user has boards, or the board or its root could not be stored; a board
    // row written before its root failed is deleted again). Never fails.
    std::optional<Uuid> seedIfNeeded();

private:
    std::optional<Uuid> seed();

    std::shared_ptr<GraphRepository> graphRepository_;
    std::shared_ptr<NodeRepository> nodeRepository_;
    std::shared_ptr<PreferenceStore> preferences_;
    std::string flagKey_;
    std::shared_ptr<const TimeSource> clock_;
};

}  // namespace kelvra
