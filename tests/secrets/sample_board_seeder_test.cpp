/*
 * Tests the seeding of a sample board into an empty store. seedIfNeeded stops at once when its
 * preference flag is present or a board exists; otherwise it writes the board, its root node and
 * the branches below, and returns the board's id. One test runs it over the SQLite repositories
 * and compares the stored tree with kExpected. The others use doubles that count calls or throw at
 * a chosen step, to show what is left behind and whether the flag stops a later call.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/services/secrets/sample_board_seeder.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "support/node_repository_double.h"

namespace kelvra {
namespace {

// Boards in memory; counts every call and can refuse writes or fail the fetch.
class FakeGraphRepository : public GraphRepository {
public:
    // Public so that a test can plant or clear boards without adding to the call count.
    std::vector<KnowledgeGraphInfo> graphs;
    int calls = 0;
    bool failCreate = false;
    bool failFetch = false;

    // A refused create is still counted, but throws before the board is stored, so graphs stays
    // empty.
    void createGraph(const KnowledgeGraphInfo& g) override {
        ++calls;
        if (failCreate) throw std::runtime_error("store refused the board");
        graphs.push_back(g);
    }
    std::optional<KnowledgeGraphInfo> fetchGraph(const Uuid&) override { return ++calls, std::nullopt; }
    // With failFetch set the boards are unreadable while createGraph still works, so a seeder that
    // goes on after the failed read can be watched.
    std::vector<KnowledgeGraphInfo> fetchAllGraphs() override {
        ++calls;
        if (failFetch) throw std::runtime_error("store unreadable");
        return graphs;
    }
    std::int64_t countGraphs() override { return ++calls, static_cast<std::int64_t>(graphs.size()); }
    void updateGraph(const KnowledgeGraphInfo&) override { ++calls; }
    void updateBoardConfig(const Uuid&, const std::optional<BoardConfig>&, TimePoint) override { ++calls; }
    bool updateGraphTitle(const Uuid&, const std::string&) override { return ++calls, false; }
    // Really removes the board, so a test can see the seeder take back one it had already created.
    bool deleteGraph(const Uuid& id) override {
        ++calls;
        return std::erase_if(graphs, [&](const KnowledgeGraphInfo& g) { return g.id == id; }) > 0;
    }
    std::optional<ViewportState> fetchViewportState(const Uuid&) override { return ++calls, std::nullopt; }
    void saveViewportState(const ViewportState&) override { ++calls; }
};

using NodeStore = test::NodeRepositoryDouble;

// A node store that refuses to store the nodes of these titles.
std::shared_ptr<NodeStore> refusing(std::set<std::string> titles) {
    auto nodes = std::make_shared<NodeStore>();
    // The hook owns the titles, so it stays valid after this function returns. The operation is
    // compared first, so node is dereferenced only for a create; creates with a title outside the
    // set go through.
    nodes->onCall([titles = std::move(titles)](const NodeStore::Call& call) {
        if (call.operation == "create" && titles.contains(call.node->title))
            throw std::runtime_error("store refused the node");
    });
    return nodes;
}

// The sample board: (parent title, title, content, depth) of each of the thirteen nodes.
using Row = std::tuple<std::string, std::string, std::string, std::int64_t>;
// A parent is named by its title because the ids are not known beforehand, with an empty string
// for the root. Being a set, it leaves the write order out of the comparison. Adjacent string
// literals are joined, so the root's content is one sentence.
const std::set<Row> kExpected = {
    {"", "System Design",
     "System design is the process of defining the architecture, components, and interfaces of a system so "
     "it meets "
     "its requirements and scales reliably under load.",
     0},
    {"System Design", "Scalability",
     "Scalability is a system's ability to handle growing load by adding resources.", 1},
    {"Scalability", "Horizontal Scaling", "Adding more machines to spread the work across nodes.", 2},
    {"Scalability", "Vertical Scaling", "Adding more CPU/RAM to an existing machine.", 2},
    {"System Design", "Reliability",
     "Reliability is the probability a system behaves correctly for a given time, even when components fail.",
     1},
    {"Reliability", "Fault Tolerance", "Continuing to operate despite individual component failures.", 2},
    {"Reliability", "Redundancy", "Duplicating critical components to remove single points of failure.", 2},
    {"System Design", "Load Balancing",
     "Load balancing distributes incoming requests across multiple servers for availability and throughput.",
     1},
    {"Load Balancing", "Round Robin", "Cycling requests across servers in order.", 2},
    {"Load Balancing", "Least Connections", "Routing to the server with the fewest active requests.", 2},
    {"System Design", "Caching",
     "Caching stores computed results closer to the caller to cut latency and reduce upstream load.", 1},
    {"Caching", "In-Memory Cache", "Keeping hot data in RAM, e.g. Redis or Memcached.", 2},
    {"Caching", "CDN", "Serving static assets from edge locations near users.", 2},
};

// Turns nodes into rows comparable with kExpected. The titles are collected first, so a child may
// come before its parent; at() throws when the parent is not in the list, so an orphan fails the
// test. Equal rows would merge in the set, which is why the number of nodes is also checked
// separately.
std::set<Row> rowsOf(const std::vector<NodeInfo>& nodes) {
    std::map<Uuid, std::string> titles;
    for (const auto& n : nodes) titles[n.id] = n.title;
    std::set<Row> rows;
    for (const auto& n : nodes) {
        // The placeholder keeps a node without content apart from one whose content is empty.
        rows.emplace(n.parentId ? titles.at(*n.parentId) : "", n.title, n.content.value_or("<none>"),
                     n.depth);
    }
    return rows;
}

TEST(SampleBoardSeeder, EmptyStoreGetsTheSampleBoardOnceThroughTheRealRepositories) {
    auto controller = std::make_shared<PersistenceController>(true);
    auto graphs = std::make_shared<SqliteGraphRepository>(controller);
    auto nodes = std::make_shared<SqliteNodeRepository>(controller);
    auto prefs = std::make_shared<UserDefaultsPreferenceStore>();
    SampleBoardSeeder seeder(graphs, nodes, prefs);

    const std::optional<Uuid> boardId = seeder.seedIfNeeded();
    ASSERT_TRUE(boardId);
    EXPECT_EQ(prefs->string("seed.sampleBoard.v1"), "1");

    auto all = graphs->fetchAllGraphs();
    ASSERT_EQ(all.size(), 1u);
    const KnowledgeGraphInfo& board = all[0];
    EXPECT_EQ(board.id, *boardId);
    EXPECT_EQ(board.title, "System Design");
    EXPECT_EQ(board.createdAt, board.updatedAt);
    EXPECT_FALSE(board.boardConfig);
    EXPECT_FALSE(board.isPurchasedCourse);
    ASSERT_TRUE(board.rootNodeId);

    auto stored = nodes->fetchNodes(*board.rootNodeId, 0, 100);
    EXPECT_EQ(nodes->countNodes(*board.rootNodeId), 13);
    EXPECT_EQ(rowsOf(stored), kExpected);
    std::map<std::int64_t, int> byDepth;
    for (const auto& n : stored) {
        SCOPED_TRACE(n.title);
        ++byDepth[n.depth];
        EXPECT_EQ(n.state, NodeState::expanded);
        EXPECT_EQ(n.generationLevel, ExpansionLevel::beginner);
        EXPECT_TRUE(n.includeInCourse);
        EXPECT_FALSE(n.wantVideo || n.wantAudio || n.isLocked);
        EXPECT_FALSE(n.previewHint || n.iconName || n.videoTutorialURL || n.videoComposeOptions);
        EXPECT_TRUE(n.links.empty() && n.generationSkillNames.empty());
        EXPECT_EQ(n.createdAt, n.updatedAt);
    }
    // One root, four topics and two nodes under each: 1 + 4 + 8 = 13.
    EXPECT_EQ(byDepth, (std::map<std::int64_t, int>{{0, 1}, {1, 4}, {2, 8}}));

    // Never again: a second call, or a new seeder over the same preferences, creates nothing.
    EXPECT_EQ(seeder.seedIfNeeded(), std::nullopt);
    EXPECT_EQ(SampleBoardSeeder(graphs, nodes, prefs).seedIfNeeded(), std::nullopt);
    EXPECT_EQ(graphs->fetchAllGraphs().size(), 1u);
}

TEST(SampleBoardSeeder, ExistingBoardMeansNoSampleEvenAfterDeletingIt) {
    auto graphs = std::make_shared<FakeGraphRepository>();
    auto nodes = std::make_shared<NodeStore>();
    auto prefs = std::make_shared<UserDefaultsPreferenceStore>();
    KnowledgeGraphInfo mine;
    mine.id = Uuid::random();
    mine.title = "Mine";
    graphs->graphs.push_back(mine);

    SampleBoardSeeder seeder(graphs, nodes, prefs);
    EXPECT_EQ(seeder.seedIfNeeded(), std::nullopt);
    // The flag is set although no sample was made; once the board is cleared below, it is what
    // keeps the sample away.
    EXPECT_EQ(prefs->string("seed.sampleBoard.v1"), "1");
    graphs->graphs.clear();
    EXPECT_EQ(seeder.seedIfNeeded(), std::nullopt);
    EXPECT_EQ(nodes->calls(), 0);
    EXPECT_TRUE(graphs->graphs.empty());
}

TEST(SampleBoardSeeder, AnyFlagValueMeansNoStoreRead) {
    // Being set is what counts, not the value: "0" blocks the sample just as "1" does.
    for (const char* flag : {"1", "0", "", "yes"}) {
        SCOPED_TRACE(flag);
        auto graphs = std::make_shared<FakeGraphRepository>();
        auto nodes = std::make_shared<NodeStore>();
        auto prefs = std::make_shared<UserDefaultsPreferenceStore>();
        prefs->setString("seed.sampleBoard.v1", flag);
        EXPECT_EQ(SampleBoardSeeder(graphs, nodes, prefs).seedIfNeeded(), std::nullopt);
        // Not even the list of boards is fetched.
        EXPECT_EQ(graphs->calls, 0);
        EXPECT_EQ(nodes->calls(), 0);
        EXPECT_EQ(prefs->string("seed.sampleBoard.v1"), flag) << "the flag is left as it was";
    }
}

TEST(SampleBoardSeeder, FailingBoardWriteReturnsNoBoardAndWritesNoNodes) {
    auto graphs = std::make_shared<FakeGraphRepository>();
    graphs->failCreate = true;
    auto nodes = std::make_shared<NodeStore>();
    auto prefs = std::make_shared<UserDefaultsPreferenceStore>();
    EXPECT_EQ(SampleBoardSeeder(graphs, nodes, prefs).seedIfNeeded(), std::nullopt);
    // A failed attempt therefore uses up the one chance: a later call finds the flag and stops.
    EXPECT_EQ(prefs->string("seed.sampleBoard.v1"), "1") << "the flag is set before the writes";
    EXPECT_TRUE(nodes->nodes.empty());
}

// The board row is written, then the root is refused: nothing of the sample stays behind.
TEST(SampleBoardSeeder, FailingRootWriteLeavesNoBoardAndReturnsNone) {
    auto graphs = std::make_shared<FakeGraphRepository>();
    auto nodes = refusing({"System Design"});
    auto prefs = std::make_shared<UserDefaultsPreferenceStore>();
    EXPECT_EQ(SampleBoardSeeder(graphs, nodes, prefs).seedIfNeeded(), std::nullopt);
    // createGraph had already stored the board, so an empty list means the seeder deleted it
    // again.
    EXPECT_TRUE(graphs->graphs.empty());
    EXPECT_TRUE(nodes->nodes.empty());
}

TEST(SampleBoardSeeder, FailedFetchCountsAsNoBoardsAndAFailedChildSkipsOnlyItsBranch) {
    auto graphs = std::make_shared<FakeGraphRepository>();
    graphs->failFetch = true;
    // Reliability has two children and CDN is a leaf, so this covers the loss of a whole branch
    // and of a single node.
    auto nodes = refusing({"Reliability", "CDN"});
    auto prefs = std::make_shared<UserDefaultsPreferenceStore>();
    ManualTimeSource clock;
    // Aliasing constructor with an empty owner: the pointer refers to the clock on the stack and
    // never deletes it, so the clock must outlive the seeder, here a temporary.
    auto clockRef = std::shared_ptr<const TimeSource>(std::shared_ptr<const TimeSource>{}, &clock);

    auto boardId = SampleBoardSeeder(graphs, nodes, prefs, "seed.sampleBoard.v1", clockRef).seedIfNeeded();
    ASSERT_TRUE(boardId);
    ASSERT_EQ(graphs->graphs.size(), 1u);
    // Exact equality shows that the board's time comes from the given clock, which nothing here
    // moves.
    EXPECT_EQ(graphs->graphs[0].createdAt, clock.now());

    std::set<Row> expected = kExpected;
    // Drops Reliability, its two children through their parent title, and CDN: 13 - 4 = 9 rows.
    std::erase_if(expected, [](const Row& r) {
        return std::get<1>(r) == "Reliability" || std::get<0>(r) == "Reliability" || std::get<1>(r) == "CDN";
    });
    EXPECT_EQ(rowsOf(nodes->nodes), expected);
    EXPECT_EQ(nodes->nodes.size(), 9u);
    EXPECT_EQ(nodes->nodes.front().title, "System Design") << "the root is written first";
    // updateGraph stores nothing in the fake, so this id must already have been in the board
    // passed to createGraph, before the root was written.
    EXPECT_EQ(nodes->nodes.front().id, graphs->graphs[0].rootNodeId);
}

}  // namespace
}  // namespace kelvra
