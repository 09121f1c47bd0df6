#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/node_info.h"
#include "domain/repositories/node_repository.h"
#include "shared/uuid.h"

namespace kelvra {

// What the text search reads of a node: its identity and parent link, the texts it matches on
// and the state it filters by.
struct NodeSearchRow {
    Uuid id;
    std::optional<Uuid> parentId;
    std::string title;
    std::optional<std::string> content;
    NodeState state = NodeState::preview;

    friend bool operator==(const NodeSearchRow&, const NodeSearchRow&) = default;
};

// A bounded text search: the needle folded as searchFolded() gives it (not empty), whether flagged
// nodes count, how many of the best hits are asked for, and the stop of a search no longer wanted.
struct NodeSearchRequest {
    std::string loweredNeedle;
    bool includeFlagged = false;
    std::size_t maxHits = 20;
    std::stop_token stop;
};

// What a search that does not wait found: for each board the rows fetchSearchHitsOfBoards()
// describes, and whether they are settled. Findings that are not settled hold the hits found
// first, each with the rows up to its board's root (which of them are among the best, and whether
// each lies within the board's first `limit` nodes, is not known yet); findings are settled when
// no node at all holds the needle.
struct NodeSearchFindings {
    std::vector<std::vector<NodeSearchRow>> boards;
    bool settled = true;
};

// The search over the concepts of the boards: the candidates of a needle, their ranking, and
// whatever a search keeps of the boards to answer quickly. A board is the subtree under its root
// node, as the node store has it (see NodeRepository). Every operation may block and throws
// RepositoryError.
class ConceptSearch {
public:
    virtual ~ConceptSearch() = default;

    // The first `limit` nodes of the subtree under a node, in the order of
    // NodeRepository::fetchNodes(), with only the fields the text search reads.
    virtual std::vector<NodeSearchRow> fetchSearchRows(const Uuid& rootId, std::int64_t limit) = 0;
    // For each root in `rootIds`, what fetchSearchRows(root, limit) gives, in the same order. A
    // search may read every board in one unit of work; by default each is read on its own.
    virtual std::vector<std::vector<NodeSearchRow>> fetchSearchRowsOfBoards(const std::vector<Uuid>& rootIds,
                                                                            std::int64_t limit) {
        std::vector<std::vector<NodeSearchRow>> boards;
        boards.reserve(rootIds.size());
        for (const Uuid& root : rootIds) boards.push_back(fetchSearchRows(root, limit));
        return boards;
    }
    // For each root in `rootIds`, a part of what fetchSearchRowsOfBoards(rootIds, limit) gives, in
    // the same order: at least every row whose title or content, folded as the text search
    // does (searchFolded), contains `loweredNeedle`, and the rows of their ancestors within
    // the same list; it may hold more rows. A search with a text index reads only these; by
    // default every row is read.
    virtual std::vector<std::vector<NodeSearchRow>> fetchSearchCandidatesOfBoards(
        const std::vector<Uuid>& rootIds, std::int64_t limit, const std::string& loweredNeedle) {
        (void)loweredNeedle;
        return fetchSearchRowsOfBoards(rootIds, limit);
    }
    // For each root in `rootIds`, a part of what fetchSearchRowsOfBoards(rootIds, limit) gives, in
    // the same order, that holds at least the `maxHits` best hits over all the boards together
    // with their explanations, and the rows of their ancestors within the same list (these may
    // come without their explanations). A row is a hit when it is not flagged (or flagged ones
    // count) and its folded title equals the needle, or contains it, or its explanation contains
    // it; hits rank in that order, then by title as sortByRank() orders them, then by board and
    // place in the board. By default it is what fetchSearchCandidatesOfBoards() gives.
    // CancellationError once `request.stop` is requested.
    virtual std::vector<std::vector<NodeSearchRow>> fetchSearchHitsOfBoards(
        const std::vector<Uuid>& rootIds, std::int64_t limit, const NodeSearchRequest& request) {
        return fetchSearchCandidatesOfBoards(rootIds, limit, request.loweredNeedle);
    }
    // What fetchSearchHitsOfBoards() gives, found without waiting: boards not readied yet, and
    // every board when more explanations could hold the needle than a few milliseconds read, are
    // searched straight in the store, briefly, and the findings are then not settled (see
    // NodeSearchFindings). By default it is fetchSearchHitsOfBoards(), settled.
    // CancellationError once `request.stop` is requested.
    virtual NodeSearchFindings fetchSearchHitsNow(const std::vector<Uuid>& rootIds, std::int64_t limit,
                                                  const NodeSearchRequest& request) {
        return {fetchSearchHitsOfBoards(rootIds, limit, request), true};
    }
    // Returns once these boards are readied for searching (a search that readies them in the
    // background starts on them), or at once by default. CancellationError when stopped.
    virtual void waitForSearchReadiness(const std::vector<Uuid>& rootIds, std::int64_t limit,
                                        std::stop_token stop = {}) {
        (void)rootIds;
        (void)limit;
        (void)stop;
    }
    // How many nodes of these boards lie beyond the first `limit` of each (what a search of them
    // leaves out), summed over the boards. A search that readies boards may count only the boards
    // it has readied (any other counts 0).
    virtual std::int64_t countNodesBeyond(const std::vector<Uuid>& rootIds, std::int64_t limit) = 0;
    // Readies what makes later searches of these boards quick (a search may keep it up to date in
    // the background afterwards). Nothing by default.
    virtual void prepareSearch(const std::vector<Uuid>& rootIds, std::int64_t limit,
                               std::stop_token stop = {}) {
        (void)rootIds;
        (void)limit;
        (void)stop;
    }
};

// The search of a node store that keeps nothing for it: every row of the boards searched is read
// through the store, and each board is counted with NodeRepository::countNodes().
class NodeStoreScan : public ConceptSearch {
public:
    explicit NodeStoreScan(std::shared_ptr<NodeRepository> nodes) : nodes_(std::move(nodes)) {}

    // Taken from NodeRepository::fetchNodes().
    std::vector<NodeSearchRow> fetchSearchRows(const Uuid& rootId, std::int64_t limit) override;
    std::int64_t countNodesBeyond(const std::vector<Uuid>& rootIds, std::int64_t limit) override;

protected:
    NodeRepository& nodes() const { return *nodes_; }

private:
    std::shared_ptr<NodeRepository> nodes_;
};

}  // namespace kelvra
