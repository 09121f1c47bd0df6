#include "domain/usecases/search_graph_use_case.h"
#include "editing_fixture.h"

namespace kelvra::test::editing {
namespace {

class CountingGraphRepository final : public GraphRepository {
public:
    explicit CountingGraphRepository(std::shared_ptr<GraphRepository> inner) : inner_(std::move(inner)) {}
    int calls = 0;
    void createGraph(const KnowledgeGraphInfo& g) override { inner_->createGraph(g); }
    std::optional<KnowledgeGraphInfo> fetchGraph(const Uuid& id) override {
        return ++calls, inner_->fetchGraph(id);
    }
    std::vector<KnowledgeGraphInfo> fetchAllGraphs() override { return ++calls, inner_->fetchAllGraphs(); }
    std::int64_t countGraphs() override { return ++calls, inner_->countGraphs(); }
    void updateGraph(const KnowledgeGraphInfo& g) override { inner_->updateGraph(g); }
    void updateBoardConfig(const Uuid& id, const std::optional<BoardConfig>& c, TimePoint t) override {
        inner_->updateBoardConfig(id, c, t);
    }
    bool deleteGraph(const Uuid& id) override { return inner_->deleteGraph(id); }
    std::optional<ViewportState> fetchViewportState(const Uuid& id) override {
        return inner_->fetchViewportState(id);
    }
    void saveViewportState(const ViewportState& s) override { inner_->saveViewportState(s); }

private:
    std::shared_ptr<GraphRepository> inner_;
};

class SearchTest : public EditingFixture {
protected:
    std::shared_ptr<CountingGraphRepository> countedGraphs =
        std::make_shared<CountingGraphRepository>(graphs);
    SearchGraphUseCase useCase{countedGraphs, nodes};

    std::vector<std::string> titles(const std::vector<SearchResult>& hits) {
        std::vector<std::string> out;
        for (const auto& h : hits) out.push_back(h.title);
        return out;
    }
    NodeInfo addWith(const std::string& title, const NodeInfo& parent, std::optional<std::string> content,
                     NodeState state = NodeState::preview) {
        NodeInfo n = add(title, parent);
        n.content = std::move(content);
        n.state = state;
        storeNodes->update(n);
        return n;
    }
};

TEST_F(SearchTest, ShortQueriesTouchNoStore) {
    NodeInfo root = add("ab");
    board(root);
    for (const std::string q : {"", "   ", " a\n", "\t\u00e9 ", "e\u0301", "\n\n"}) {
        EXPECT_TRUE(useCase.execute(q, std::nullopt, true).empty()) << q;
    }
    EXPECT_EQ(countedGraphs->calls, 0);
    EXPECT_EQ(nodes->calls, 0);
    EXPECT_EQ(titles(useCase.execute(" AB\n", std::nullopt, false)), std::vector<std::string>{"ab"});
}

TEST_F(SearchTest, RankingAndOneHitPerNode) {
    NodeInfo root = add("Physics");
    const KnowledgeGraphInfo g = board(root);
    addWith("wave motion", root, std::nullopt);
    addWith("Beta waves", root, std::nullopt);
    addWith("Sound", root, "A WAVE of pressure");
    const NodeInfo exact = addWith("Wave", root, "wave wave");
    addWith("alpha Wave", root, std::nullopt);
    addWith("Light", root, "no match here");

    const auto hits = useCase.execute("  wAVE ", std::nullopt, false);
    EXPECT_EQ(titles(hits),
              (std::vector<std::string>{"Wave", "alpha Wave", "Beta waves", "wave motion", "Sound"}));
    EXPECT_EQ(hits[0], (SearchResult{exact.id, "Wave", "Physics > Wave", g.id, SearchMatchType::exactTitle}));
    EXPECT_EQ(hits[1].matchType, SearchMatchType::titleContains);
    EXPECT_EQ(hits[4].matchType, SearchMatchType::contentContains);
}

TEST_F(SearchTest, FlaggedLockedAndMissingRoots) {
    NodeInfo open = add("Open root");
    board(open);
    addWith("topic preview", open, std::nullopt, NodeState::preview);
    addWith("topic expanded", open, std::nullopt, NodeState::expanded);
    addWith("topic generating", open, std::nullopt, NodeState::generating);
    addWith("topic flagged", open, std::nullopt, NodeState::flagged);

    NodeInfo locked = add("Locked root");
    locked.isLocked = true;
    storeNodes->update(locked);
    const KnowledgeGraphInfo lockedBoard = board(locked);
    addWith("topic secret", locked, std::nullopt);

    KnowledgeGraphInfo noRoot;  // a board whose root node is missing is searched all the same
    noRoot.id = Uuid::random();
    noRoot.rootNodeId = Uuid::random();
    noRoot.title = "Broken";
    graphs->createGraph(noRoot);

    EXPECT_EQ(titles(useCase.execute("topic", std::nullopt, false)),
              (std::vector<std::string>{"topic expanded", "topic generating", "topic preview"}));
    EXPECT_EQ(
        titles(useCase.execute("topic", std::nullopt, true)),
        (std::vector<std::string>{"topic expanded", "topic flagged", "topic generating", "topic preview"}));
    EXPECT_TRUE(useCase.execute("topic", Uuid::random(), true).empty());
    // A lock lifted for the run lets the board be searched; another board's lifted lock does not.
    EXPECT_EQ(titles(useCase.execute("topic", std::nullopt, false, {}, {lockedBoard.id})),
              (std::vector<std::string>{"topic expanded", "topic generating", "topic preview", "topic secret"}));
    EXPECT_EQ(titles(useCase.execute("topic", std::nullopt, false, {}, {Uuid::random()})),
              (std::vector<std::string>{"topic expanded", "topic generating", "topic preview"}));
}

TEST_F(SearchTest, TopTwentyAcrossBoardsAndBoardFilter) {
    NodeInfo rootA = add("Board A");
    const KnowledgeGraphInfo a = board(rootA);
    NodeInfo rootB = add("Board B");
    board(rootB);
    for (int i = 0; i < 13; ++i) addWith("item " + std::to_string(100 + i), rootA, std::nullopt);
    for (int i = 0; i < 12; ++i) addWith("Item " + std::to_string(200 + i), rootB, std::nullopt);
    addWith("Other", rootB, "an item in the text");

    const auto hits = useCase.execute("item", std::nullopt, false);
    ASSERT_EQ(hits.size(), 20u);
    EXPECT_EQ(hits.front().title, "item 100");
    EXPECT_EQ(hits.back().title, "Item 206");
    EXPECT_EQ(useCase.execute("item", a.id, false).size(), 13u);
}

TEST_F(SearchTest, BreadcrumbsAndParentCycles) {
    NodeInfo root = add("Root");
    board(root);
    NodeInfo parent = add("Parent", root);
    addWith("Target leaf", parent, std::nullopt);
    EXPECT_EQ(useCase.execute("target", std::nullopt, false).at(0).breadcrumb, "Root > Parent > Target leaf");
    EXPECT_EQ(useCase.execute("root", std::nullopt, false).at(0).breadcrumb, "Root");

    // Two nodes whose parent links point at each other: the walk is cut, nothing hangs.
    NodeInfo loopA = add("Loop A");
    NodeInfo loopB = add("Loop B", loopA);
    loopA.parentId = loopB.id;
    storeNodes->update(loopA);
    KnowledgeGraphInfo looped;
    looped.id = Uuid::random();
    looped.rootNodeId = loopA.id;
    looped.title = "Looped";
    graphs->createGraph(looped);
    const auto hits = useCase.execute("loop", looped.id, false);
    ASSERT_EQ(titles(hits), (std::vector<std::string>{"Loop A", "Loop B"}));
    EXPECT_TRUE(hits[0].breadcrumb.ends_with("Loop B > Loop A > Loop B > Loop A"));
}

}  // namespace
}  // namespace kelvra::test::editing

namespace kelvra::test::editing {
namespace {

// Letters outside ASCII whose lower case is ASCII (the Kelvin sign) match like their lower case;
// plain ASCII text of any case matches too.
TEST_F(SearchTest, ContentMatchesUnderFullLowerCaseMapping) {
    NodeInfo root = add("Root");
    board(root);
    addWith("Temperature", root, "On the \u212Aelvin scale");
    addWith("Units", root, "THE KELVIN SCALE");
    addWith("Other", root, "kelvins cale");
    EXPECT_EQ(titles(useCase.execute("Kelvin Scale", std::nullopt, false)),
              (std::vector<std::string>{"Temperature", "Units"}));
}

}  // namespace
}  // namespace kelvra::test::editing
