#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "data/persistence/persistence_controller.h"
#include "data/search/board_layout.h"
#include "data/search/search_candidates.h"
#include "domain/entities/search_result.h"
#include "domain/repositories/concept_search.h"
#include "domain/utilities/search_folding.h"

namespace kelvra::concept_search {

// How many explanations the search reads in title order before it finds the rows holding the
// needle in one pass.
constexpr std::size_t kContentReadsBeforeIndex = 64;
// How long a search that does not wait looks for hits of the boards not laid out yet.
constexpr auto kProvisionalBudget = std::chrono::milliseconds(4);
// How long, of that, it reads explanations of the boards laid out (the rest is left to a look
// straight in the store when that does not settle it).
constexpr auto kBriefLayoutBudget = std::chrono::milliseconds(2);

// What a search of laid-out boards gives: for each board the rows fetchSearchHitsOfBoards()
// describes, and whether it is all there (a search told not to go through every explanation
// stops where it would have to).
struct LayoutSearch {
    std::vector<std::vector<NodeSearchRow>> boards;
    bool complete = true;
    // Every candidate of the needle the text index gave (rowids, ascending), when the search asked
    // it and read them all: a look straight in the store after it need not ask again.
    std::optional<std::vector<std::int64_t>> indexCandidates;
};

// The best hits of the laid-out boards, with their ancestors. Titles are matched in memory;
// explanations are read in title order for a few rows (a needle found in many explanations is
// found there), then the rows holding the needle are found in one pass over the store. A search
// with an `until` is brief: when more than a few thousand rows could hold the needle, or the
// explanations are not read by then, it stops, and the search is incomplete.
LayoutSearch searchLayouts(StoreContext& ctx, const std::vector<std::shared_ptr<const BoardLayout>>& layouts,
                           const TitleRankKeys& keys, const NodeSearchRequest& request,
                           std::optional<SteadyClock::time_point> until);

// What a search finds of boards that are not laid out, straight from the store: the rows holding
// the needle that come first in the store (found until `until`, looking at the clock every few
// hundred rows read), ranked, and for the best of them every searched board above them with the
// rows on the way up to its root. `indexCandidates`, when given, are the text index's candidates
// of the needle (a search of the layouts asked for them already). It reads too few rows to crowd
// the store's page cache, and leaves the cache as it is.
struct Provisional {
    std::vector<std::vector<NodeSearchRow>> boards;  // by the index into the roots searched
    bool noneAnywhere = false;                       // every row was looked at, none holds the needle
};

Provisional provisionalHits(StoreContext& ctx, const std::vector<Uuid>& roots, const TitleRankKeys& keys,
                            const NodeSearchRequest& request, SteadyClock::time_point until,
                            const std::optional<std::vector<std::int64_t>>& indexCandidates = std::nullopt);

}  // namespace kelvra::concept_search
