/*
 * Exercises the walk from a node up its parent links to the root. The tests write trees through
 * `store` and hand the navigator `nodes`, the repository it reads from, where one chosen fetch can
 * be made to fail. Together they pin how a walk ends: normally at the root, early at a missing
 * parent or after a fixed number of steps, and with an exception on a failed read or a requested
 * stop.
 */
#include "domain/usecases/node_hierarchy_navigator.h"
#include "support/growing_fixture.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

using NavigatorTest = GrowingFixture;

std::vector<std::string> titles(const std::vector<NodeInfo>& list) {
    std::vector<std::string> out;
    for (const auto& n : list) out.push_back(n.title);
    return out;
}

TEST_F(NavigatorTest, WalksUpToTheRootRootFirst) {
    NodeInfo root = addNode("R");
    NodeInfo a = addNode("A", &root);
    NodeInfo b = addNode("B", &a);
    NodeInfo c = addNode("C", &b);
    NodeHierarchyNavigator nav(nodes);
    // The node itself is not part of its own path, so a root gives an empty list, and so does an
    // id that was never stored.
    EXPECT_EQ(nav.ancestors(c.id), (std::vector<NodeInfo>{root, a, b}));
    EXPECT_TRUE(nav.ancestors(root.id).empty());
    EXPECT_TRUE(nav.ancestors(Uuid::random()).empty());

    // A deleted ancestor ends the walk with what lies below it.
    NodeInfo lost = NodeInfo::makeNew("Orphan", Uuid::random(), 4, kT0);
    store->create(lost);
    EXPECT_TRUE(nav.ancestors(lost.id).empty());
    NodeInfo parent = NodeInfo::makeNew("P", Uuid::random(), 1, kT0);
    store->create(parent);
    NodeInfo child = addNode("Q", &parent);
    EXPECT_EQ(titles(nav.ancestors(child.id)), std::vector<std::string>{"P"});

    // A read that fails in mid-walk must reach the caller; a shortened path would look just like
    // the one a deleted ancestor gives.
    nodes->failFetchOf = a.id;
    EXPECT_THROW(nav.ancestors(c.id), RepositoryError);
}

TEST_F(NavigatorTest, StopsAfter203StepsOnACycleAndALongChain) {
    // Two nodes pointing at each other.
    NodeInfo x = NodeInfo::makeNew("X", std::nullopt, 1, kT0);
    NodeInfo y = NodeInfo::makeNew("Y", x.id, 2, kT0);
    // Each node needs the other's id, so X gets its parent only once Y exists, and both are stored
    // in one call.
    x.parentId = y.id;
    store->bulkCreateNodes({x, y});
    const auto cycle = NodeHierarchyNavigator(nodes).ancestors(x.id);
    ASSERT_EQ(cycle.size(), 203u);
    EXPECT_EQ(cycle.back().title, "Y");  // the direct parent last
    // Index 202 is the direct parent Y, 201 is X, and so on: an even distance from the end means
    // Y.
    for (std::size_t i = 0; i < cycle.size(); ++i)
        EXPECT_EQ(cycle[i].title, (cycle.size() - 1 - i) % 2 ? "X" : "Y");

    // A chain of 250 ancestors gives the nearest 203, without the root.
    std::vector<NodeInfo> chain{NodeInfo::makeNew("N0", std::nullopt, 0, kT0)};
    for (int i = 1; i <= 250; ++i)
        chain.push_back(NodeInfo::makeNew("N" + std::to_string(i), chain.back().id, i, kT0));
    store->bulkCreateNodes(chain);
    const auto walked = NodeHierarchyNavigator(nodes).ancestors(chain.back().id);
    ASSERT_EQ(walked.size(), 203u);
    // From N250 the 203 nearest ancestors are N249 down to N47, since 249 - 47 + 1 = 203.
    EXPECT_EQ(walked.front().title, "N47");
    EXPECT_EQ(walked.back().title, "N249");
}

TEST_F(NavigatorTest, StopsWhenCancelled) {
    NodeInfo root = addNode("R");
    NodeInfo a = addNode("A", &root);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(NodeHierarchyNavigator(nodes).ancestors(a.id, stop.get_token()), CancellationError);
}

}  // namespace
