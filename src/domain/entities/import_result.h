#pragma once

#include <cstdint>
#include <vector>

#include "shared/uuid.h"

namespace kelvra {

// What one import stored.
struct ImportResult {
    std::int64_t mapsImported = 0;
    std::int64_t nodesImported = 0;      // every map's root plus its `nodes`
    std::int64_t messagesImported = 0;   // the document's chat turns, skipped ones included
    std::int64_t notesImported = 0;      // the document's notes, skipped ones included
    std::vector<Uuid> importedGraphIds;  // one new board per map, in document order

    friend bool operator==(const ImportResult&, const ImportResult&) = default;
};

}  // namespace kelvra
