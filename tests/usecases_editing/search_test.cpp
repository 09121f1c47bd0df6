#include "domain/usecases/search_graph_use_case.h"
#include "editing_fixture.h"

#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "support/recording_log.h"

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
    bool updateGraphTitle(const Uuid& id, const std::string& t) override {
        return inner_->updateGraphTitle(id, t);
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
    // Reads every row of the boards searched through the node store.
    std::shared_ptr<NodeStoreScan> plainSearch = std::make_shared<NodeStoreScan>(nodes);
    SearchGraphUseCase useCase{countedGraphs, nodes, plainSearch};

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
    EXPECT_EQ(nodes->calls(), 0);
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
    EXPECT_EQ(
        titles(useCase.execute("topic", std::nullopt, false, {}, {lockedBoard.id})),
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

// A title or explanation typed with combining accents matches a query typed with composed letters,
// and the other way round (also through the store's text index).
TEST_F(SearchTest, TextTypedTwoUnicodeWaysMatches) {
    NodeInfo root = add("Food");
    board(root);
    addWith("Caf\u00e9 Culture", root, std::nullopt);
    addWith("Cre\u0300me bru\u0302le\u0301e", root, std::nullopt);
    addWith("Drinks", root, "Le cafe\u0301 noir");
    const auto decomposedQuery = useCase.execute("cafe\u0301 culture", std::nullopt, false);
    ASSERT_EQ(titles(decomposedQuery), std::vector<std::string>{"Caf\u00e9 Culture"});
    EXPECT_EQ(decomposedQuery[0].matchType, SearchMatchType::exactTitle);
    const auto composedQuery = useCase.execute("cr\u00e8me", std::nullopt, false);
    ASSERT_EQ(titles(composedQuery), std::vector<std::string>{"Cre\u0300me bru\u0302le\u0301e"});
    EXPECT_EQ(composedQuery[0].matchType, SearchMatchType::titleContains);
    EXPECT_EQ(titles(useCase.execute("caf\u00e9 noir", std::nullopt, false)),
              std::vector<std::string>{"Drinks"});
}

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

// The store's text index answers exactly as reading every row does: the same hits, ranks, ties,
// caps and paths, on boards of every shape, before and after they change.
TEST_F(SearchTest, IndexedSearchEqualsThePlainRead) {
    std::mt19937 random(20260514);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    const std::vector<std::string> words = {"Cell",
                                            "cell",
                                            "CELL",
                                            "Cells",
                                            "membrane",
                                            "Photosynthesis",
                                            "photon",
                                            "Ökologie",
                                            "ökologie",
                                            "K\xC4\xB0LO",
                                            "\xE2\x84\xAA"
                                            "elvin",
                                            "r\xC3\xA9sum\xC3\xA9",
                                            "R\xC3\xA9SUM\xC3\xA9",
                                            "wave",
                                            "Wave-particle",
                                            "\"quoted\"",
                                            "50% off",
                                            "a_b",
                                            "(x|y)*",
                                            "emoji \xF0\x9F\x8C\xBF leaf",
                                            "ΟΔΟΣ",
                                            "οδος"};
    const std::vector<std::string> contents = {"",
                                               "The cell membrane is thin.",
                                               "PHOTOSYNTHESIS in leaves",
                                               "Wave and particle",
                                               "r\xC3\xA9sum\xC3\xA9 of the \"quoted\" part",
                                               "nothing here",
                                               "K\xC4\xB0LO and more"};
    std::vector<std::vector<NodeInfo>> boards;
    std::vector<KnowledgeGraphInfo> records;
    for (int b = 0; b < 5; ++b) {
        std::vector<NodeInfo> board;
        const int size = b == 0 ? 2100 : 120;  // the first board is past the 2,000-node cap
        for (int i = 0; i < size; ++i) {
            std::optional<Uuid> parent;
            std::int64_t depth = 0;
            if (i > 0) {
                const NodeInfo& p = board[random() % board.size()];
                parent = p.id;
                depth = p.depth + 1;
            }
            std::string title = pick(words) + (random() % 3 == 0 ? " " + pick(words) : "");
            if (b == 0 && i >= 2050) title = "Beyond the cap " + std::to_string(i);
            // Some siblings share a creation time: ties the walk has to order.
            NodeInfo n = NodeInfo::makeNew(title, parent, depth, kT0 + std::chrono::seconds(i / 3));
            n.content = pick(contents);
            if (n.content->empty()) n.content.reset();
            n.state = random() % 7 == 0 ? NodeState::flagged : NodeState::preview;
            board.push_back(std::move(n));
        }
        storeNodes->bulkCreateNodes(board);
        records.push_back(this->board(board.front(), "Board " + std::to_string(b)));
        boards.push_back(std::move(board));
    }
    // A locked board, and a root that sits inside another board.
    NodeInfo lockedRoot = boards[3].front();
    lockedRoot.isLocked = true;
    storeNodes->update(lockedRoot);
    this->board(boards[1][5], "Inner board");

    SearchGraphUseCase indexed(graphs, storeNodes, storeSearch);
    SearchGraphUseCase plain(graphs, nodes, plainSearch);  // reads every row
    const std::vector<std::string> queries = {"cell",         "CELLS",      "membrane",
                                              "photo",        "ökologie",   "Ö",
                                              "ki\xCC\x87l",  "kel",        "kelvin",
                                              "r\xC3\xA9sum", "RÉSUMÉ",     "wave",
                                              "wave-p",       "\"quoted\"", "0% o",
                                              "a_b",          "(x|y)*",     "\xF0\x9F\x8C\xBF leaf",
                                              "οδος",         "ΟΔΟΣ",       "beyond the cap",
                                              "cap 2099",     "ce",         "  Cell\n",
                                              "nothing",      "e and p",    "zzz"};
    auto compare = [&](const char* stage) {
        for (const std::string& q : queries) {
            for (bool flagged : {false, true}) {
                EXPECT_EQ(indexed.execute(q, std::nullopt, flagged), plain.execute(q, std::nullopt, flagged))
                    << stage << ": " << q << (flagged ? " (flagged)" : "");
            }
        }
        EXPECT_EQ(indexed.execute("cell", records[2].id, false), plain.execute("cell", records[2].id, false));
        EXPECT_EQ(indexed.execute("cell", std::nullopt, false, {}, {records[3].id}),
                  plain.execute("cell", std::nullopt, false, {}, {records[3].id}));
    };
    compare("as stored");

    // Retitles, new explanations, moves, additions and deletions.
    for (int k = 0; k < 40; ++k) {
        auto& board = boards[1 + random() % 4];
        NodeInfo n = *storeNodes->fetch(board[1 + random() % (board.size() - 1)].id);
        n.title = pick(words) + " " + std::to_string(k);
        if (k % 4 == 0) n.content = pick(contents);
        if (k % 5 == 0) n.parentId = board[random() % 10].id;
        if (k % 6 == 0) n.createdAt = kT0;
        storeNodes->update(n);
    }
    storeNodes->create(NodeInfo::makeNew("Fresh cell", boards[2].front().id, 1, kT0));
    storeNodes->deleteNode(boards[4][3].id);
    compare("after changes");
}

}  // namespace
}  // namespace kelvra::test::editing

namespace kelvra::test::editing {
namespace {

// Boards of hundreds of concepts where a needle is in a few explanations only, or in none, or
// where its pieces are in every explanation but never side by side: the store finds exactly what
// reading every row finds (two letters through the pairs of letters each board's explanations
// hold, longer needles through the text index), also after explanations changed through the
// store once the boards were laid out.
TEST_F(SearchTest, FewHitsAmongManyConceptsEqualThePlainRead) {
    std::mt19937 random(20261216);
    const std::vector<std::string> words = {"the",   "often", "cell",  "light", "energy", "plants", "cells",
                                            "grows", "water", "river", "moves", "slowly", "under",  "over"};
    auto sentence = [&] {
        std::string s;
        for (int w = 0; w < 12; ++w) {
            // "the" is never followed by "often".
            std::string word = words[random() % words.size()];
            if (word == "often" && s.ends_with("the ")) word = "slowly";
            s += word + (w % 5 == 4 ? ". " : " ");
        }
        return s;
    };
    // Where the rare texts go: a pair of letters no other explanation holds, one outside ASCII, and
    // a longer word.
    const std::map<std::pair<int, int>, std::string> rare = {
        {{0, 250}, "a qx b"},      {{1, 40}, "QX at the start"}, {{1, 299}, "ends with qx"},
        {{2, 120}, "O\xCC\x88X"},  // a letter and a combining mark: one letter once folded
        {{0, 77}, "quasar light"}, {{2, 299}, "a QUASAR"},
    };
    std::vector<KnowledgeGraphInfo> records;
    for (int b = 0; b < 3; ++b) {
        std::vector<NodeInfo> board;
        for (int i = 0; i < 300; ++i) {
            std::optional<Uuid> parent;
            std::int64_t depth = 0;
            if (i > 0) {
                parent = board[static_cast<std::size_t>((i - 1) / 4)].id;
                depth = board[static_cast<std::size_t>((i - 1) / 4)].depth + 1;
            }
            NodeInfo n = NodeInfo::makeNew("Concept " + std::to_string(b) + "." + std::to_string(i), parent,
                                           depth, kT0 + std::chrono::seconds(i));
            n.content = sentence();
            if (auto it = rare.find({b, i}); it != rare.end()) *n.content += it->second;
            n.state = i % 11 == 0 ? NodeState::flagged : NodeState::preview;
            board.push_back(std::move(n));
        }
        storeNodes->bulkCreateNodes(board);
        records.push_back(this->board(board.front(), "Board " + std::to_string(b)));
    }
    SearchGraphUseCase indexed(graphs, storeNodes, storeSearch);
    SearchGraphUseCase plain(graphs, nodes, plainSearch);  // reads every row
    const std::vector<std::string> queries = {
        "qx", "zq", "\xC3\xB6x", "quasar", "the often", "cells grow", "plants cells", "light", "ce"};
    auto compare = [&](const char* stage) {
        for (const std::string& q : queries) {
            for (bool flagged : {false, true}) {
                EXPECT_EQ(indexed.execute(q, std::nullopt, flagged), plain.execute(q, std::nullopt, flagged))
                    << stage << ": " << q << (flagged ? " (flagged)" : "");
            }
        }
    };
    compare("as stored");
    ASSERT_EQ(plain.execute("qx", std::nullopt, true).size(), 3u);
    ASSERT_TRUE(plain.execute("the often", std::nullopt, true).empty());

    // The boards are laid out now; new pairs of letters come through a write and a change in place.
    NodeInfo written = *storeNodes->fetch(*records[0].rootNodeId);
    written.content = *written.content + " zq";
    storeNodes->update(written);
    const NodeInfo deep = storeNodes->fetchNodes(*records[2].rootNodeId, 200, 1).at(0);
    storeNodes->modify(deep.id, [](NodeInfo& n) { n.content = "\xC3\xB0q and qy"; });
    compare("after changes");
    EXPECT_EQ(titles(indexed.execute("zq", std::nullopt, true)), std::vector<std::string>{"Concept 0.0"});
    EXPECT_EQ(indexed.execute("qy", std::nullopt, true).size(), 1u);
    EXPECT_EQ(indexed.execute("\xC3\xB0q", std::nullopt, true).size(), 1u);

    // The same through layouts made in the background.
    auto readied = std::make_shared<SqliteConceptSearch>(controller);
    std::vector<Uuid> roots;
    for (const auto& r : records) roots.push_back(*r.rootNodeId);
    readied->prepareSearch(roots, SearchGraphUseCase::kNodesPerBoard);
    SearchGraphUseCase background(graphs, storeNodes, readied);
    for (const std::string& q : queries)
        EXPECT_EQ(background.execute(q, std::nullopt, false), plain.execute(q, std::nullopt, false)) << q;
}

}  // namespace
}  // namespace kelvra::test::editing

namespace kelvra::test::editing {
namespace {

// A search that does not wait for the boards to be laid out answers from the store at once: not
// settled, yet with the hits it found ranked and carrying their paths; a needle no concept holds
// is settled at once. Waiting for the layouts gives what execute() gives, and so does a search
// that does not wait once they are made.
TEST_F(SearchTest, ASearchThatDoesNotWaitSettlesOnceTheBoardsAreLaidOut) {
    NodeInfo physics = add("Physics");
    const KnowledgeGraphInfo a = board(physics);
    NodeInfo waves = addWith("Waves", physics, "How a wave moves");
    addWith("Quasar light", waves, "Far away");
    addWith("Stars", waves, "A quasar is bright");
    addWith("Hidden quasar", physics, "flagged", NodeState::flagged);
    NodeInfo other = add("Other board");
    board(other);
    addWith("Quasar", other, std::nullopt);
    for (int i = 0; i < 80; ++i) addWith("Filler " + std::to_string(i), other, "nothing to see");

    SearchGraphUseCase plain(graphs, nodes, plainSearch);  // reads every row
    const std::vector<SearchResult> settled = plain.execute("quasar", std::nullopt, false);
    ASSERT_EQ(titles(settled), (std::vector<std::string>{"Quasar", "Quasar light", "Stars"}));
    EXPECT_EQ(settled[2].breadcrumb, "Physics > Waves > Stars");

    auto fresh = std::make_shared<SqliteConceptSearch>(controller);
    SearchGraphUseCase search(graphs, storeNodes, fresh);
    const SearchAnswer early = search.executeNow("quasar", std::nullopt, false);
    EXPECT_FALSE(early.settled);
    EXPECT_EQ(early.hits, settled);  // every hit of these small boards was found at once
    EXPECT_EQ(search.executeNow("QUASAR", a.id, true).hits, plain.execute("QUASAR", a.id, true));
    for (const char* nowhere : {"zq", "zqx"}) {
        const SearchAnswer none =
            SearchGraphUseCase(graphs, storeNodes, std::make_shared<SqliteConceptSearch>(controller))
                .executeNow(nowhere, std::nullopt, true);
        EXPECT_TRUE(none.settled) << nowhere;
        EXPECT_TRUE(none.hits.empty()) << nowhere;
    }

    EXPECT_EQ(search.executeWhenReady("quasar", std::nullopt, false), (SearchAnswer{settled, true}));
    EXPECT_EQ(search.executeNow("quasar", std::nullopt, false), (SearchAnswer{settled, true}));
    EXPECT_EQ(search.executeNow("fill", std::nullopt, false).hits,
              plain.execute("fill", std::nullopt, false));

    // A stopped wait ends with the cancellation.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(SearchGraphUseCase(graphs, storeNodes, std::make_shared<SqliteConceptSearch>(controller))
                     .executeWhenReady("quasar", std::nullopt, false, stop.get_token()),
                 CancellationError);
}

}  // namespace
}  // namespace kelvra::test::editing

namespace kelvra::test::editing {
namespace {

// Once the boards are laid out, a search that does not wait still answers within a few
// milliseconds: a query whose pieces are in more explanations than it can read then gets an answer
// that is not settled, and waiting gives the settled one.
TEST_F(SearchTest, ABriefSearchLeavesReadingManyExplanationsForLater) {
    std::vector<NodeInfo> board{NodeInfo::makeNew("Root", std::nullopt, 0, kT0)};
    for (int i = 1; i < 2600; ++i) {
        NodeInfo n = NodeInfo::makeNew("Concept " + std::to_string(i), board.front().id, 1,
                                       kT0 + std::chrono::seconds(i));
        n.content = i == 1999 ? "the often read one" : "the one of often grows";
        board.push_back(std::move(n));
    }
    storeNodes->bulkCreateNodes(board);
    this->board(board.front());
    storeSearch->prepareSearch({board.front().id}, SearchGraphUseCase::kNodesPerBoard);
    SearchGraphUseCase search(graphs, storeNodes, storeSearch);

    EXPECT_FALSE(search.executeNow("the often", std::nullopt, false).settled);
    EXPECT_EQ(titles(search.executeWhenReady("the often", std::nullopt, false).hits),
              std::vector<std::string>{"Concept 1999"});
    const SearchAnswer many = search.executeNow("the one", std::nullopt, false);
    EXPECT_TRUE(many.settled);  // found in the first explanations read
    EXPECT_EQ(many.hits, search.execute("the one", std::nullopt, false));
}

}  // namespace
}  // namespace kelvra::test::editing

namespace kelvra::test::editing {
namespace {

// Where the store cannot follow an edited concept up to its board (it is deeper than the store
// follows, or its parent links run round in a damaged store), the two-letter search still finds
// what reading every row finds: not knowing which board holds the edit is no reason to find
// nothing.
TEST_F(SearchTest, TwoLettersAfterAnEditTheStoreCannotPlaceEqualThePlainRead) {
    std::vector<NodeInfo> board{NodeInfo::makeNew("Root", std::nullopt, 0, kT0)};
    board.front().content = "The start of a long way down.";
    for (int i = 1; i <= 300; ++i) {
        const NodeInfo& parent = board.back();
        NodeInfo n =
            NodeInfo::makeNew("Step " + std::to_string(i), parent.id, i, kT0 + std::chrono::seconds(i));
        n.content = "One more step down the stairs.";
        board.push_back(std::move(n));
    }
    const NodeInfo deepest = board.back();
    // Hits that sort after every other title, so that reading explanations in title order does not
    // meet them early.
    for (int i = 0; i < 30; ++i) {
        NodeInfo n = NodeInfo::makeNew("Zone " + std::to_string(i), board.front().id, 1,
                                       kT0 + std::chrono::seconds(400 + i));
        n.content = "An azqu stone " + std::to_string(i);
        n.state = i % 7 == 0 ? NodeState::flagged : NodeState::preview;
        board.push_back(std::move(n));
    }
    storeNodes->bulkCreateNodes(board);
    const KnowledgeGraphInfo record = this->board(board.front(), "Deep");
    NodeInfo otherRoot = add("Other");
    this->board(otherRoot, "Other");
    addWith("Zq in a title", otherRoot, "nothing");

    SearchGraphUseCase store(graphs, storeNodes, storeSearch);
    SearchGraphUseCase plain(graphs, nodes, plainSearch);  // reads every row
    auto compare = [&](const std::string& stage) {
        for (const char* q : {"zq", "qj", "st", "zone"}) {
            for (bool flagged : {false, true}) {
                const std::vector<SearchResult> expected = plain.execute(q, std::nullopt, flagged);
                EXPECT_EQ(store.execute(q, std::nullopt, flagged), expected)
                    << stage << ": " << q << (flagged ? " (flagged)" : "");
                EXPECT_EQ(store.executeWhenReady(q, std::nullopt, flagged).hits, expected)
                    << stage << " (when ready): " << q << (flagged ? " (flagged)" : "");
            }
        }
    };
    compare("as stored");  // the board is laid out from here on
    ASSERT_EQ(plain.execute("zq", std::nullopt, true).size(), 20u);

    // An explanation edited 290 levels down, in place and through a rewrite.
    storeNodes->modify(board[290].id, [](NodeInfo& n) { n.content = "A new qjet of words."; });
    compare("after an edit deep down");
    NodeInfo rewritten = *storeNodes->fetch(board[280].id);
    rewritten.content = "Rewritten with zq in it.";
    storeNodes->update(rewritten);
    compare("after a rewrite deep down");

    // A damaged store: the root's parent link points at the deepest concept, so the links run
    // round through 301 concepts; then an explanation in that ring is edited.
    NodeInfo root = *storeNodes->fetch(board.front().id);
    root.parentId = deepest.id;
    storeNodes->update(root);
    compare("with the links in a ring");
    storeNodes->modify(board[100].id, [](NodeInfo& n) { n.content = "Round qjq and round."; });
    compare("after an edit in the ring");
    EXPECT_EQ(titles(store.execute("qjq", record.id, false)), std::vector<std::string>{"Step 100"});
}

}  // namespace
}  // namespace kelvra::test::editing

namespace kelvra::test::editing {
namespace {

// A board larger than the limit (as an import makes it) is searched through its first 2,000
// concepts; a settled answer says how many concepts of the boards searched were left out.
TEST_F(SearchTest, ASettledAnswerCountsTheConceptsBeyondTheLimit) {
    std::vector<NodeInfo> large{NodeInfo::makeNew("Imported", std::nullopt, 0, kT0)};
    for (int i = 1; i <= 2010; ++i)
        large.push_back(NodeInfo::makeNew(i == 2005 ? "Far beyond" : "Concept " + std::to_string(i),
                                          large.front().id, 1, kT0 + std::chrono::seconds(i)));
    storeNodes->bulkCreateNodes(large);
    const KnowledgeGraphInfo imported = this->board(large.front(), "Imported");
    NodeInfo smallRoot = add("Small");
    const KnowledgeGraphInfo small = this->board(smallRoot, "Small");
    addWith("Near", smallRoot, "far away");

    for (const auto& [name, store] : std::vector<std::pair<const char*, std::shared_ptr<ConceptSearch>>>{
             {"store", storeSearch}, {"plain read", plainSearch}}) {
        SearchGraphUseCase search(graphs, nodes, store);
        const SearchAnswer ready = search.executeWhenReady("far beyond", std::nullopt, false);
        EXPECT_TRUE(ready.hits.empty()) << name;
        EXPECT_EQ(ready.unsearched, 11) << name;
        EXPECT_EQ(titles(search.executeWhenReady("far", std::nullopt, false).hits),
                  std::vector<std::string>{"Near"})
            << name;
        EXPECT_EQ(search.executeNow("far beyond", std::nullopt, false), (SearchAnswer{{}, true, 11})) << name;
        EXPECT_EQ(search.executeWhenReady("far", small.id, false).unsearched, 0) << name;
        EXPECT_EQ(search.executeWhenReady("far", imported.id, false).unsearched, 11) << name;
    }

    // A locked board is not searched, so nothing of it is counted.
    NodeInfo root = *storeNodes->fetch(large.front().id);
    root.isLocked = true;
    storeNodes->update(root);
    EXPECT_EQ(SearchGraphUseCase(graphs, storeNodes, storeSearch)
                  .executeWhenReady("far", std::nullopt, false)
                  .unsearched,
              0);
}

}  // namespace
}  // namespace kelvra::test::editing

namespace kelvra::test::editing {
namespace {

// The background reads a board in two units of work, the walk of the board and then the rows of
// its page, giving the store to other work in between: a concept added between the two, even
// one the search is not told of, is in the board's layout.
TEST_F(SearchTest, AConceptAddedBetweenTheWalkAndTheReadOfABoardIsFound) {
    NodeInfo root = add("Root");
    board(root);
    addWith("Alpha", root, "The first one.");
    SqliteNodeRepository unobserved(controller);  // writes the search is not told of
    const NodeInfo zebra = NodeInfo::makeNew("Zebra", root.id, 1, kT0 + std::chrono::hours(1));
    const auto testThread = std::this_thread::get_id();
    std::atomic<bool> added{false};
    // After the background's first unit, the walk, and before the next.
    controller->setPostSaveHook([&] {
        if (std::this_thread::get_id() != testThread && !added.exchange(true)) unobserved.create(zebra);
    });
    auto fresh = std::make_shared<SqliteConceptSearch>(controller);
    fresh->prepareSearch({root.id}, SearchGraphUseCase::kNodesPerBoard);
    controller->setPostSaveHook(nullptr);
    ASSERT_TRUE(added);

    SearchGraphUseCase search(graphs, storeNodes, fresh);
    EXPECT_EQ(search.executeNow("zebra", std::nullopt, false),
              (SearchAnswer{search.execute("zebra", std::nullopt, false), true}));
    EXPECT_EQ(titles(search.executeWhenReady("zebra", std::nullopt, false).hits),
              std::vector<std::string>{"Zebra"});
}

// A board the search cannot read goes to the diagnostic log once, not at every search that asks
// for it again.
TEST_F(SearchTest, ABoardTheSearchCannotReadIsLoggedOnce) {
    NodeInfo root = add("Root");
    board(root);
    auto log = std::make_shared<test::RecordingLog>();
    storeSearch->reportFailuresTo(log);
    controller->closeAndRemoveFiles("The store went away.");
    for (int search = 0; search < 3; ++search)
        storeSearch->waitForSearchReadiness({root.id}, SearchGraphUseCase::kNodesPerBoard);

    const std::vector<test::RecordingLog::Entry> entries = log->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::error);
    EXPECT_EQ(entries[0].category, LogCategory::persistence);
    EXPECT_EQ(entries[0].message, "The concept search could not read a board.");
    EXPECT_EQ(entries[0].details, "Board root " + root.id.toString() + ": The store went away.");
}

}  // namespace
}  // namespace kelvra::test::editing
