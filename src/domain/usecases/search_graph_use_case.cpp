/*
 * Turns a text query into ranked hits, each with its path of titles. The three public searches
 * differ only in the Wait value they pass to run(), where all the work happens. It trims and folds
 * the query, picks the boards that have a root and no lock in force, and asks `search_` for
 * candidate rows. It then classifies each row again, ranks the hits, cuts them to kMaxResults and
 * builds paths for the ones left. The lists made along the way are matched by position, so an
 * entry must be added to or left out of both lists of a pair.
 */
#include "domain/usecases/search_graph_use_case.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "domain/utilities/search_folding.h"
#include "shared/task.h"
#include "shared/text.h"

namespace kelvra {
namespace {

// The ancestor walk stops after this many steps (a cycle of parent links is cut there).
constexpr int kMaxAncestorSteps = 203;

// `board` and `node` index into the `boards` vector of run(), so that vector must not be reordered
// or shortened while hits are in use.
struct Hit {
    SearchResult result;
    // Index of the board's node list the hit came from, and of the node in it.
    std::size_t board = 0;
    std::size_t node = 0;
};

}  // namespace

SearchGraphUseCase::SearchGraphUseCase(std::shared_ptr<GraphRepository> graphRepository,
                                       std::shared_ptr<NodeRepository> nodeRepository,
                                       std::shared_ptr<ConceptSearch> search)
    : graphRepository_(std::move(graphRepository)),
      nodeRepository_(std::move(nodeRepository)),
      search_(std::move(search)) {}

// Locks are not looked at here, so the roots of locked boards are passed on too; run() applies the
// locks at each search.
void SearchGraphUseCase::prepare(std::stop_token stop) const {
    std::vector<Uuid> roots;
    for (const auto& graph : graphRepository_->fetchAllGraphs()) {
        if (graph.rootNodeId) roots.push_back(*graph.rootNodeId);
    }
    throwIfCancelled(stop);
    if (!roots.empty()) search_->prepareSearch(roots, kNodesPerBoard, stop);
}

// Passes the list on as given, even when it is empty, whereas the overload above makes no call
// without roots.
void SearchGraphUseCase::prepare(const std::vector<Uuid>& rootIds, std::stop_token stop) const {
    search_->prepareSearch(rootIds, kNodesPerBoard, std::move(stop));
}

std::vector<SearchResult> SearchGraphUseCase::execute(const std::string& query,
                                                      const std::optional<Uuid>& boardId, bool includeFlagged,
                                                      std::stop_token stop,
                                                      const std::set<Uuid>& liftedLocks) const {
    // Keeps the hits alone. Wait::forReadying also skips the count of unsearched nodes, which
    // would be thrown away here.
    return run(query, boardId, includeFlagged, std::move(stop), liftedLocks, Wait::forReadying).hits;
}

SearchAnswer SearchGraphUseCase::executeNow(const std::string& query, const std::optional<Uuid>& boardId,
                                            bool includeFlagged, std::stop_token stop,
                                            const std::set<Uuid>& liftedLocks) const {
    return run(query, boardId, includeFlagged, std::move(stop), liftedLocks, Wait::never);
}

SearchAnswer SearchGraphUseCase::executeWhenReady(const std::string& query,
                                                  const std::optional<Uuid>& boardId, bool includeFlagged,
                                                  std::stop_token stop,
                                                  const std::set<Uuid>& liftedLocks) const {
    return run(query, boardId, includeFlagged, std::move(stop), liftedLocks, Wait::afterReadying);
}

SearchAnswer SearchGraphUseCase::run(const std::string& query, const std::optional<Uuid>& boardId,
                                     bool includeFlagged, std::stop_token stop,
                                     const std::set<Uuid>& liftedLocks, Wait wait) const {
    const std::string trimmedQuery = text::trimmed(query);
    // Counts graphemes after trimming, so " a " is too short, and so is one letter followed by a
    // combining accent. The empty answer has the default `settled` = true, which makes it final.
    if (text::graphemeCount(trimmedQuery) < kMinQueryLength) return {};
    const std::string q = searchFolded(trimmedQuery);

    // The boards to search, then the rows of their best hits in one read.
    std::vector<Uuid> searchedBoards;
    std::vector<Uuid> roots;
    {
        std::vector<Uuid> boards, rootIds;
        for (const auto& graph : graphRepository_->fetchAllGraphs()) {
            // An id that matches no graph leaves the lists empty, and the caller gets an empty,
            // settled answer rather than an error.
            if (boardId && *boardId != graph.id) continue;
            if (!graph.rootNodeId) continue;
            boards.push_back(graph.id);
            rootIds.push_back(*graph.rootNodeId);
        }
        throwIfCancelled(stop);
        const std::vector<std::optional<NodeInfo>> rootNodes = nodeRepository_->fetchEach(rootIds);
        for (std::size_t i = 0; i < boards.size() && i < rootNodes.size(); ++i) {
            // Nothing of a locked board is found while its lock is in force.
            const std::optional<NodeInfo>& root = rootNodes[i];
            // The lock flag sits on the root node, but `liftedLocks` holds board ids, hence the
            // lookup by boards[i].
            if (root && root->isLocked && !liftedLocks.contains(boards[i])) continue;
            // Pushed together with its root, so that searchedBoards[k] names the board of
            // roots[k]; the hits below take their board id from this position.
            searchedBoards.push_back(boards[i]);
            roots.push_back(rootIds[i]);
        }
    }
    throwIfCancelled(stop);
    SearchAnswer answer;
    std::vector<std::vector<NodeSearchRow>> boards;
    if (!roots.empty()) {
        const NodeSearchRequest request{q, includeFlagged, kMaxResults, stop};
        // Only this branch can make the answer unsettled; the other one leaves `settled` at its
        // default of true.
        if (wait == Wait::never) {
            NodeSearchFindings findings = search_->fetchSearchHitsNow(roots, kNodesPerBoard, request);
            boards = std::move(findings.boards);
            answer.settled = findings.settled;
        } else {
            if (wait == Wait::afterReadying) search_->waitForSearchReadiness(roots, kNodesPerBoard, stop);
            boards = search_->fetchSearchHitsOfBoards(roots, kNodesPerBoard, request);
        }
        // What the boards hold beyond the nodes searched (execute() hands out the hits alone); a
        // count that cannot be read leaves the hits as they are.
        if (answer.settled && wait != Wait::forReadying) {
            // The order of the handlers matters: a cancellation has to leave run(), while another
            // standard exception only leaves `unsearched` at 0.
            try {
                answer.unsearched = search_->countNodesBeyond(roots, kNodesPerBoard);
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception&) {
            }
        }
    }

    std::vector<Hit> hits;
    for (std::size_t boardIndex = 0; boardIndex < boards.size() && boardIndex < searchedBoards.size();
         ++boardIndex) {
        throwIfCancelled(stop);
        const std::vector<NodeSearchRow>& nodes = boards[boardIndex];
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const NodeSearchRow& node = nodes[i];
            if (node.state == NodeState::flagged && !includeFlagged) continue;
            std::optional<SearchMatchType> match;
            // An equal title also contains the query, so equality is tested inside this branch.
            // For the query "graph", the title "Graph" is exactTitle and "Graph theory" is
            // titleContains; "Trees" is contentContains if only its content mentions a graph.
            if (foldedContains(node.title, q)) {
                match = foldedEquals(node.title, q) ? SearchMatchType::exactTitle
                                                    : SearchMatchType::titleContains;
            } else if (node.content && foldedContains(*node.content, q)) {
                match = SearchMatchType::contentContains;
            }
            if (!match) continue;
            hits.push_back({SearchResult{node.id, node.title, node.title, searchedBoards[boardIndex], *match},
                            boardIndex, i});
        }
    }

    // Rank first; the path of titles is made only for the hits that are returned (it plays no
    // part in the order).
    std::vector<SearchResult> ranked;
    ranked.reserve(hits.size());
    // Copies rather than moves, because `hits` must keep its order for the lookups through
    // `origin`.
    for (const auto& h : hits) ranked.push_back(h.result);
    // origin[i] is the index in `hits` of the result at rank i. If hit 0 is "Graph theory" and hit
    // 1 is the exact match "Graph", sorting gives origin = {1, 0}.
    std::vector<std::size_t> origin(hits.size());
    {
        // sortByRank is stable; tag each hit with its position through its breadcrumb field
        // while sorting, then restore the field.
        for (std::size_t i = 0; i < ranked.size(); ++i) ranked[i].breadcrumb = std::to_string(i);
        sortByRank(ranked);
        for (std::size_t i = 0; i < ranked.size(); ++i) origin[i] = std::stoul(ranked[i].breadcrumb);
    }
    // Cut only after hits from all boards are sorted together, so a late board can still supply
    // the best one. `origin` keeps its full length, but only its first ranked.size() entries are
    // read.
    if (ranked.size() > kMaxResults) ranked.resize(kMaxResults);

    // One map from id to row per board, built when the first returned hit of that board needs it.
    // The pointers refer to rows in `boards`, which must stay unchanged from here on.
    std::unordered_map<std::size_t, std::unordered_map<Uuid, const NodeSearchRow*>> indexes;
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        throwIfCancelled(stop);
        const Hit& hit = hits[origin[i]];
        const std::vector<NodeSearchRow>& nodes = boards[hit.board];
        auto [indexIt, fresh] = indexes.try_emplace(hit.board);
        auto& byId = indexIt->second;
        if (fresh) {
            byId.reserve(nodes.size());
            // emplace() keeps the first row if an id occurs twice.
            for (const auto& n : nodes) byId.emplace(n.id, &n);
        }

        std::string breadcrumb = nodes[hit.node].title;
        try {
            // The ancestors, parent first, from the nodes already read; one missing from them
            // is read from the store.
            std::vector<std::string> titles;
            std::optional<Uuid> parentId = nodes[hit.node].parentId;
            for (int step = 0; parentId && step < kMaxAncestorSteps; ++step) {
                if (auto it = byId.find(*parentId); it != byId.end()) {
                    titles.push_back(it->second->title);
                    parentId = it->second->parentId;
                } else {
                    // When the store has no such node either, the walk ends and the path starts at
                    // the highest ancestor found so far.
                    std::optional<NodeInfo> fetched = nodeRepository_->fetch(*parentId);
                    if (!fetched) break;
                    titles.push_back(std::move(fetched->title));
                    parentId = fetched->parentId;
                }
            }
            // `titles` runs from the parent upwards, so it is read backwards: for the hit "Cats",
            // {"Mammals", "Animals"} becomes "Animals > Mammals > Cats".
            for (auto it = titles.rbegin(); it != titles.rend(); ++it) {
                if (it == titles.rbegin()) {
                    breadcrumb = *it;
                } else {
                    breadcrumb += " > " + *it;
                }
            }
            // A hit without ancestors, such as a root, keeps its bare title from above.
            if (!titles.empty()) breadcrumb += " > " + nodes[hit.node].title;
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            breadcrumb = nodes[hit.node].title;
        }
        // Replaces the sort tag that the breadcrumb field has held since the ranking, so each
        // returned hit must reach this line.
        ranked[i].breadcrumb = std::move(breadcrumb);
    }
    answer.hits = std::move(ranked);
    return answer;
}

}  // namespace kelvra
