#pragma once

// The user's private note of one node, as read back with the notes of other nodes.

#include <string>

#include "shared/date_time.h"
#include "shared/uuid.h"

namespace kelvra {

struct NoteRecord {
    Uuid nodeId;  // one note per node
    std::string content;
    TimePoint updatedAt{};

    friend bool operator==(const NoteRecord&, const NoteRecord&) = default;
};

}  // namespace kelvra
