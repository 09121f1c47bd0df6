#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "data/persistence/node_write_observer.h"
#include "data/persistence/persistence_controller.h"
#include "domain/entities/search_result.h"
#include "domain/repositories/concept_search.h"

namespace kelvra {

class DiagnosticLog;

namespace concept_search {
struct BoardLayout;
}

// The concept search over the store's "Node" table. It works from a layout of each searched board
// kept in memory (its rows' places, titles and title order, no explanations, and the size of the
// whole board), made in the background for the boards asked for and again for the boards a change
// touched, and from the text index the store keeps beside the table. The node store tells it of
// its writes (NodeWriteObserver); a change made another way is seen through the table's change
// count, and every layout is then made again. The background gives way to every other unit of
// work on the store: it reads a board in two units of work that give way (the walk of the board,
// then the rows of its page), so a unit that comes to wait gets the store at once.
class SqliteConceptSearch final : public ConceptSearch, public NodeWriteObserver {
public:
    explicit SqliteConceptSearch(std::shared_ptr<PersistenceController> controller);
    ~SqliteConceptSearch() override;

    std::vector<NodeSearchRow> fetchSearchRows(const Uuid& rootId, std::int64_t limit) override;
    // Every board from one read of the node table.
    std::vector<std::vector<NodeSearchRow>> fetchSearchRowsOfBoards(const std::vector<Uuid>& rootIds,
                                                                    std::int64_t limit) override;
    // The titles from the boards' layouts (made here for the boards that have none); a few
    // explanations read in title order, then the rows holding the needle found in one pass over
    // the store: through the text index when the needle is long enough for it, else over every row.
    std::vector<std::vector<NodeSearchRow>> fetchSearchHitsOfBoards(
        const std::vector<Uuid>& rootIds, std::int64_t limit, const NodeSearchRequest& request) override;
    // As fetchSearchHitsOfBoards() for boards laid out, when a brief pass over the explanations
    // that could hold the needle settles it; boards not laid out are left to the background, and
    // they (or, when the brief pass did not settle it, every board) are searched straight in the
    // store for a few milliseconds.
    NodeSearchFindings fetchSearchHitsNow(const std::vector<Uuid>& rootIds, std::int64_t limit,
                                          const NodeSearchRequest& request) override;
    // Waits for the background to lay out these boards (a board it cannot lay out ends the wait).
    void waitForSearchReadiness(const std::vector<Uuid>& rootIds, std::int64_t limit,
                                std::stop_token stop = {}) override;
    // Has the background lay out these boards (and only these) and keep them up to date from then
    // on; returns once they are laid out.
    void prepareSearch(const std::vector<Uuid>& rootIds, std::int64_t limit,
                       std::stop_token stop = {}) override;
    // From the boards' layouts: a board not laid out with this limit counts 0.
    std::int64_t countNodesBeyond(const std::vector<Uuid>& rootIds, std::int64_t limit) override;

    // The node store's writes: the layouts they touched are dropped (and made again in the
    // background for the boards kept), and an explanation written adds its pairs of characters to
    // the boards holding it.
    bool followsNodeWrites() override;
    void explanationWriteBegins() override;
    void nodesWritten(StoreContext& ctx, const NodeTableWrite& write) override;
    void explanationWritten(const NodeTableWrite& write, const std::optional<std::string>& content) override;

    // Where a board the background cannot lay out is recorded (once, until it is laid out); none by
    // default.
    void reportFailuresTo(std::shared_ptr<DiagnosticLog> log);

    // Waits until the background has made every layout it has to make (for tests and benchmarks).
    void waitForSearchLayouts();
    // The memory the boards' layouts hold, in bytes (for benchmarks).
    std::size_t searchLayoutBytes();

private:
    using BoardLayout = concept_search::BoardLayout;

    // Inside a unit of work: the layout of a board, made when it has none.
    std::shared_ptr<const BoardLayout> layoutOf(StoreContext& ctx, const Uuid& root, std::int64_t limit,
                                                const TitleRankKeys& keys);
    // Inside a unit of work: the layouts a change of the node table may have touched are dropped.
    // `before` is the change count read before the change; `touched` are the ids and parent ids of
    // the rows written (with those of their ancestors); everything goes when it is not known.
    void forgetLayouts(StoreContext& ctx, std::int64_t before, const std::set<std::string>& touched,
                       bool all);
    bool hasLayouts();
    // Under layoutMutex_: the background is to lay out these boards too (it is started or woken
    // when that is news).
    void keepBoards(const std::vector<Uuid>& rootIds, std::int64_t limit);
    // Under layoutMutex_: every layout goes when the node table's change count is not the one
    // the layouts are known to agree with.
    void checkVersion(std::int64_t version);
    // Inside a unit of work that may write a node's explanation, before anything else: a layout
    // read before it is not kept.
    void beginContentWrite();
    // Inside the unit of work that wrote a node's explanation: the boards holding the node (those
    // whose roots are among `touched`; every board when that is not `known`) learn its pairs of
    // characters.
    void noteContent(const std::set<std::string>& touched, bool known,
                     const std::optional<std::string>& content);
    void startBackground();
    void backgroundLoop(std::stop_token stop);

    std::shared_ptr<PersistenceController> controller_;
    std::mutex layoutMutex_;
    std::map<Uuid, std::shared_ptr<const BoardLayout>> layouts_;
    // The boards whose layouts are kept up to date, and the page size they were asked with.
    std::map<Uuid, std::int64_t> keptBoards_;
    // The node table's change count the layouts are known to agree with.
    std::int64_t knownVersion_ = -1;
    // The explanations written through the node store so far (a layout read before one of them
    // is not kept).
    std::uint64_t contentWrites_ = 0;
    std::condition_variable_any layoutsWanted_;
    std::condition_variable_any layoutsMade_;
    bool workWanted_ = false;
    bool backgroundBusy_ = false;
    std::shared_ptr<DiagnosticLog> log_;
    std::jthread background_;
};

}  // namespace kelvra
