#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "data/persistence/persistence_controller.h"
#include "domain/repositories/concept_search.h"

namespace kelvra::concept_search {

// Every board's search rows from one read of the node table, each board exactly as
// subtreePage() and the searched columns give it. Inside a unit of work.
std::vector<std::vector<NodeSearchRow>> searchRowsOfBoards(StoreContext& ctx,
                                                           const std::vector<Uuid>& rootIds,
                                                           std::int64_t limit);

// The searched columns of the given rows, in one statement over the rows in store order. Rows
// without a usable id are left out. Inside a unit of work.
std::unordered_map<std::int64_t, NodeSearchRow> searchRowsOf(StoreContext& ctx,
                                                             std::vector<std::int64_t> rowids);

}  // namespace kelvra::concept_search
