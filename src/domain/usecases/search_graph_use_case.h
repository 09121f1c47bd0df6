#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/search_result.h"
#include "domain/repositories/concept_search.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "shared/uuid.h"

namespace kelvra {

// What a search found, and whether that is final: hits found before the store had readied every
// board searched are not settled (further hits, or another order, may come; see executeNow()).
struct SearchAnswer {
    std::vector<SearchResult> hits;
    bool settled = true;
    // The concepts of the boards searched that lie beyond their first 2,000 and were not searched
    // (counted once the answer is settled).
    std::int64_t unsearched = 0;

    friend bool operator==(const SearchAnswer&, const SearchAnswer&) = default;
};

// Finds concepts by text across the boards (or in one board) and returns ranked hits, each with
// the path of titles from its board's root. Holds no mutable state.
class SearchGraphUseCase {
public:
    // The most nodes read per board, and the most hits returned.
    static constexpr std::int64_t kNodesPerBoard = 2000;
    static constexpr std::size_t kMaxResults = 20;
    // The fewest user-perceived characters a trimmed query needs.
    static constexpr std::size_t kMinQueryLength = 2;

    // The boards and their roots are read from the stores; the concepts are found through `search`.
    SearchGraphUseCase(std::shared_ptr<GraphRepository> graphRepository,
                       std::shared_ptr<NodeRepository> nodeRepository, std::shared_ptr<ConceptSearch> search);

    // A trimmed query of fewer than 2 characters gives no hits without touching the store.
    // Otherwise every board (most recently updated first; only `boardId` when given) that has a
    // root and whose root is not locked is searched through its first 2,000 nodes; flagged nodes
    // only with `includeFlagged`. A node is a hit of the first kind that applies: its title
    // equals the query ignoring case, its title contains it, its explanation contains it. Hits
    // are ordered by kind, then by title in the user's locale ignoring case; the first 20 are
    // returned. Storage errors of the board list, a root or a board's nodes pass on; a path
    // that cannot be read falls back to the hit's own title. CancellationError when stopped.
    // A locked board in `liftedLocks` (its lock lifted for this run) is searched like any other.
    std::vector<SearchResult> execute(const std::string& query, const std::optional<Uuid>& boardId,
                                      bool includeFlagged, std::stop_token stop = {},
                                      const std::set<Uuid>& liftedLocks = {}) const;

    // As execute(), but answered within a few milliseconds: boards the store has not readied (and
    // every board, for a query that more explanations could hold than those milliseconds read) are
    // searched briefly and straight in the store, and the answer is then not settled (unless no
    // concept at all holds the query). Readying the boards goes on in the background. A settled
    // answer counts the concepts beyond the first 2,000 of the boards searched (those of a board
    // the store has not readied may be left out of the count).
    SearchAnswer executeNow(const std::string& query, const std::optional<Uuid>& boardId, bool includeFlagged,
                            std::stop_token stop = {}, const std::set<Uuid>& liftedLocks = {}) const;
    // As executeNow(), once the store has readied the boards searched (it waits for that); settled.
    SearchAnswer executeWhenReady(const std::string& query, const std::optional<Uuid>& boardId,
                                  bool includeFlagged, std::stop_token stop = {},
                                  const std::set<Uuid>& liftedLocks = {}) const;

    // Readies the store for quick searches of every board (in the background of a store that can
    // keep it so). Storage errors pass on; CancellationError when stopped.
    void prepare(std::stop_token stop = {}) const;
    // Readies the search of the boards with these roots (kNodesPerBoard nodes of each). Storage
    // errors pass on; CancellationError when stopped.
    void prepare(const std::vector<Uuid>& rootIds, std::stop_token stop) const;

private:
    enum class Wait { forReadying, never, afterReadying };
    SearchAnswer run(const std::string& query, const std::optional<Uuid>& boardId, bool includeFlagged,
                     std::stop_token stop, const std::set<Uuid>& liftedLocks, Wait wait) const;

    std::shared_ptr<GraphRepository> graphRepository_;
    std::shared_ptr<NodeRepository> nodeRepository_;
    std::shared_ptr<ConceptSearch> search_;
};

}  // namespace kelvra
