#pragma once

// One saved version of a node's title and content.

#include <cstdint>
#include <optional>
#include <string>

#include "domain/entities/enums.h"
#include "shared/date_time.h"
#include "shared/uuid.h"

namespace kelvra {

struct NodeVersionInfo {
    Uuid id;
    Uuid nodeId;
    std::int64_t versionNumber = 1;  // unique within its node, the first is 1
    std::optional<std::string> title;
    std::optional<std::string> content;
    ChangeReason changeReason = ChangeReason::userEdit;
    bool isPinned = false;  // a pinned version survives pruning
    TimePoint createdAt{};

    friend bool operator==(const NodeVersionInfo&, const NodeVersionInfo&) = default;
};

}  // namespace kelvra
