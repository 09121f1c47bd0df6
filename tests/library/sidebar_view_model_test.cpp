#include <gtest/gtest.h>

#include <QSignalSpy>

#include "data/persistence/sqlite_unit_of_work.h"
#include "domain/layout/layout_engine.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "support/library_fixture.h"

namespace kelvra {
namespace {

using namespace std::chrono_literals;
using test::library::Gate;
using test::library::LibraryFixture;

class SidebarViewModelTest : public LibraryFixture {
protected:
    WorkspaceManager workspace{boards, preferences};

    std::unique_ptr<SidebarViewModel> makeModel(std::chrono::milliseconds delay = 20ms) {
        return makeSidebarModel(workspace, delay);
    }
    std::unique_ptr<SidebarViewModel> model = makeModel();

    void loadBoards(SidebarViewModel& m) {
        QSignalSpy changed(&m, &SidebarViewModel::boardsChanged);
        m.loadBoards();
        test::settle();
    }
    // Types the text and waits until its search (if any) has come back.
    void search(SidebarViewModel& m, const std::string& text) {
        m.updateQuery(text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m.overlay().isSearching; }));
        test::settle();
    }
    static std::vector<std::string> titles(const std::vector<SearchResult>& hits) {
        std::vector<std::string> out;
        for (const auto& h : hits) out.push_back(h.title);
        return out;
    }
    static std::set<Uuid> boardsOf(const std::vector<SearchResult>& hits) {
        std::set<Uuid> out;
        for (const auto& h : hits) out.insert(h.graphId);
        return out;
    }
};

TEST_F(SidebarViewModelTest, LibraryRowsFollowTheStore) {
    const auto older = boardWithRoot("  Older root \n", "Older board");
    NodeInfo lockedRoot = add("Locked root");
    lockedRoot.isLocked = true;
    storeNodes->update(lockedRoot);
    auto course = board(lockedRoot, "Course");
    course.isPurchasedCourse = true;
    storeGraphs->updateGraph(course);
    const auto rootless = board(std::nullopt, "   ");
    NodeInfo unreadable = add("Unreadable root");
    unreadable.isLocked = true;
    storeNodes->update(unreadable);
    const auto unreadableBoard = board(unreadable, "Own title");
    nodes->fail("fetch", unreadable.id);

    loadBoards(*model);
    // Most recently updated first, as the repository gives them.
    const std::vector<BoardSummary> expected = {
        {unreadableBoard.id, "Own title", false, false},  // unreadable root: own title, unlocked
        {rootless.id, "Untitled", false, false},
        {course.id, "Locked root", true, true},
        {older.id, "Older root", false, false},
    };
    EXPECT_EQ(model->boards(), expected);
}

TEST_F(SidebarViewModelTest, AFailedBoardReadEmptiesTheLibrary) {
    boardWithRoot("Anything");
    loadBoards(*model);
    ASSERT_EQ(model->boards().size(), 1u);
    graphs->failOn({"fetchAllGraphs"});
    loadBoards(*model);
    EXPECT_TRUE(model->boards().empty());
}

TEST_F(SidebarViewModelTest, ShortQueriesClearAndLongerOnesWaitForAPause) {
    const auto root = add("ABC songs");
    add("Abc book", root);
    board(root);
    search(*model, "abc");
    ASSERT_EQ(model->overlay().results.size(), 2u);

    const int before = graphs->callsOf("fetchAllGraphs");
    model->updateQuery(" a ");
    EXPECT_EQ(model->overlay().query, " a ");  // kept as typed
    EXPECT_TRUE(model->overlay().results.empty());
    EXPECT_FALSE(model->overlay().isSearching);
    test::settle();
    EXPECT_EQ(graphs->callsOf("fetchAllGraphs"), before);  // no search at all

    // Three quick keys: searching shows at once, one search runs after the pause, for the last.
    for (const char* typed : {"a", "ab", "abc"}) {
        model->updateQuery(typed);
        EXPECT_EQ(model->overlay().isSearching, std::string(typed).size() >= 2) << typed;
    }
    EXPECT_EQ(graphs->callsOf("fetchAllGraphs"), before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->overlay().isSearching; }));
    test::settle();
    EXPECT_EQ(graphs->callsOf("fetchAllGraphs"), before + 1);
    EXPECT_EQ(titles(model->overlay().results), (std::vector<std::string>{"Abc book", "ABC songs"}));
    EXPECT_EQ(model->overlay().selectedIndex, 0);
}

TEST_F(SidebarViewModelTest, TheDefaultPauseIsThreeTenthsOfASecond) {
    EXPECT_EQ(makeModel(SidebarViewModel::kSearchDelay)->searchDelay(), 300ms);
}

// Spaces, line breaks, a 10 KB query and the marks of patterns and SQL are searched as plain text.
TEST_F(SidebarViewModelTest, OddQueriesAreTakenLiterally) {
    const auto root = add("100% sure: a_b [c]* (d|e)?");
    add("Quote ' and \" -- ; DROP TABLE Node", root);
    add("Plain child", root);
    board(root);
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"  \n\t \r\n ", {}},
        {std::string(10 * 1024, 'q'), {}},
        {"%", {}},  // one character
        {"0%", {"100% sure: a_b [c]* (d|e)?"}},
        {"a_b", {"100% sure: a_b [c]* (d|e)?"}},
        {"[c]*", {"100% sure: a_b [c]* (d|e)?"}},
        {"(d|e)?", {"100% sure: a_b [c]* (d|e)?"}},
        {".*", {}},
        {"' and \"", {"Quote ' and \" -- ; DROP TABLE Node"}},
        {"; drop table node", {"Quote ' and \" -- ; DROP TABLE Node"}},
    };
    for (const Case& k : cases) {
        search(*model, k.query);
        EXPECT_EQ(titles(model->overlay().results), k.expected) << k.query.substr(0, 40);
    }
    EXPECT_EQ(storeNodes->countNodes(root.id), 3);
}

TEST_F(SidebarViewModelTest, SelectionMovesWithinTheHitsAndStopsAtTheEnds) {
    const auto root = add("Cells");
    add("Cell wall", root);
    add("Cell membrane", root);
    board(root);
    auto m = makeModel(1h);  // searches only when asked at once
    m->updateQuery("cell");
    m->toggleShowFlagged();  // searches at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m->overlay().isSearching; }));
    ASSERT_EQ(m->overlay().results.size(), 3u);
    EXPECT_EQ(m->overlay().selectedIndex, 0);  // a search with hits selects the first

    struct Step {
        std::optional<int> from;
        int step;
        int expected;
    };
    const std::vector<Step> steps = {
        {std::nullopt, +1, 1}, {std::nullopt, -1, 0}, {0, -1, 0}, {2, +1, 2}, {1, +1, 2}, {2, -1, 1},
    };
    for (const Step& s : steps) {
        if (s.from) {
            while (m->overlay().selectedIndex != s.from)
                m->moveSelection(*s.from > *m->overlay().selectedIndex ? 1 : -1);
        } else {
            m->updateQuery("cell");  // an edit drops the selection; the hits stay until the search
        }
        m->moveSelection(s.step);
        EXPECT_EQ(m->overlay().selectedIndex, s.expected);
        EXPECT_EQ(m->selectedResult(), m->overlay().results[static_cast<std::size_t>(s.expected)]);
    }
    m->dismissOverlay();
    m->moveSelection(1);  // no hits: nothing changes
    EXPECT_FALSE(m->overlay().selectedIndex);
    EXPECT_FALSE(m->selectedResult());
}

TEST_F(SidebarViewModelTest, ShowFlaggedSearchesAgainOnlyForALongEnoughQuery) {
    const auto root = add("Root");
    NodeInfo flagged = add("Xylophone", root);
    flagged.state = NodeState::flagged;
    storeNodes->update(flagged);
    board(root);
    auto m = makeModel(1h);
    const int before = graphs->callsOf("fetchAllGraphs");
    m->updateQuery("x");
    m->toggleShowFlagged();
    EXPECT_TRUE(m->overlay().showFlagged);
    EXPECT_FALSE(m->overlay().isSearching);
    test::settle();
    EXPECT_EQ(graphs->callsOf("fetchAllGraphs"), before);

    m->updateQuery("xy");
    m->toggleShowFlagged();  // off
    m->toggleShowFlagged();  // on again: searched at once, without the pause
    EXPECT_TRUE(m->overlay().isSearching);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m->overlay().isSearching; }));
    EXPECT_EQ(titles(m->overlay().results), std::vector<std::string>{"Xylophone"});
    m->toggleShowFlagged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m->overlay().isSearching; }));
    EXPECT_TRUE(m->overlay().results.empty());
    EXPECT_FALSE(m->overlay().selectedIndex);  // nothing found: nothing selected
}

TEST_F(SidebarViewModelTest, DismissingResetsAllButShowFlagged) {
    const auto root = add("Mitochondria");
    board(root);
    model->presentOverlay();
    model->toggleShowFlagged();
    search(*model, "mito");
    ASSERT_EQ(model->overlay().results.size(), 1u);
    model->updateQuery("mitoch");  // a search waiting for its pause is dropped by the close
    model->dismissOverlay();
    SearchOverlayState expected;
    expected.showFlagged = true;
    EXPECT_EQ(model->overlay(), expected);
    test::settle();
    QTest::qWait(40);  // past the pause: nothing comes back
    EXPECT_EQ(model->overlay(), expected);
}

// A search that comes back after a newer query was typed never replaces its hits, nor ends the
// "searching" state early.
TEST_F(SidebarViewModelTest, TheNewestSearchWins) {
    const auto root = add("Old topic");
    add("New topic", root);
    board(root);
    auto gate = std::make_shared<Gate>();
    graphs->setBefore([gate](const std::string& operation) {
        if (operation == "fetchAllGraphs") gate->pass();
    });
    model->updateQuery("old");
    ASSERT_TRUE(gate->awaitEntered());  // the first search is under way
    graphs->setBefore({});
    model->updateQuery("new");
    gate->open();
    test::settle();
    EXPECT_TRUE(model->overlay().isSearching);  // the old search came back and was dropped
    EXPECT_TRUE(model->overlay().results.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->overlay().isSearching; }));
    EXPECT_EQ(titles(model->overlay().results), std::vector<std::string>{"New topic"});
}

TEST_F(SidebarViewModelTest, ReloadsOfTheLibraryKeepTheNewestList) {
    const auto first = boardWithRoot("First");
    auto gate = std::make_shared<Gate>();
    graphs->setBefore([gate](const std::string& operation) {
        if (operation == "fetchAllGraphs") gate->pass();
    });
    model->loadBoards();
    ASSERT_TRUE(gate->awaitEntered());
    graphs->setBefore({});
    const auto second = boardWithRoot("Second");
    model->loadBoards();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->boards().size() == 2; }));
    gate->open();
    test::settle();
    EXPECT_EQ(model->boards().size(), 2u);
    EXPECT_EQ(model->boards().front().id, second.id);
    EXPECT_EQ(model->boards().back().id, first.id);
}

// Concepts of a board whose lock is in force never show; a lock lifted for the run lets them
// show; a lock taken back removes them at once.
TEST_F(SidebarViewModelTest, LockedBoardsStayOutOfTheSearch) {
    const auto open = boardWithRoot("Photosynthesis basics", "Open board");
    NodeInfo secretRoot = add("Secret photosynthesis notes");
    add("Photosynthesis in the dark", secretRoot);
    const auto secret = board(secretRoot, "Secret board");
    locks.storeLock(secret.id, true);
    loadBoards(*model);
    model->presentOverlay();

    search(*model, "photosynthesis");
    EXPECT_EQ(boardsOf(model->overlay().results), std::set<Uuid>{open.id});

    locks.setLifted({secret.id});  // the owner opened it for this run
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->overlay().isSearching; }));
    EXPECT_EQ(boardsOf(model->overlay().results), (std::set<Uuid>{open.id, secret.id}));
    EXPECT_EQ(model->overlay().results.size(), 3u);

    locks.setLifted({});  // relocked (idle time, sleep): its hits go before any search
    EXPECT_EQ(boardsOf(model->overlay().results), std::set<Uuid>{open.id});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->overlay().isSearching; }));
    EXPECT_EQ(boardsOf(model->overlay().results), std::set<Uuid>{open.id});
}

// A board locked (anywhere in the application) while a search is reading the store, after the
// search has looked at its lock, does not show in what that search finds.
TEST_F(SidebarViewModelTest, ALockDuringASearchKeepsItsBoardOut) {
    const auto open = boardWithRoot("Glacier melt", "Open board");
    const auto soon = boardWithRoot("Glacier diary", "Soon locked");
    loadBoards(*model);
    model->presentOverlay();
    auto gate = std::make_shared<Gate>();
    nodes->onCall([gate](const test::NodeRepositoryDouble::Call& call) {
        if (call.operation == "fetchNodes") gate->pass();
    });
    model->updateQuery("glacier");
    ASSERT_TRUE(gate->awaitEntered());  // the locks are checked; the rows are being read
    nodes->onCall({});
    bool done = false;
    locks.setLocked(true, soon.id, "Soon locked", [&](bool ok) { done = ok; });
    ASSERT_TRUE(done);
    gate->open();
    test::settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->overlay().isSearching; }));
    test::settle();
    EXPECT_EQ(boardsOf(model->overlay().results), std::set<Uuid>{open.id});
}

// A store still readying its boards: a search that does not wait finds what `early` leaves of
// the hits, unsettled, and the wait for the boards holds at `ready` until the test opens it.
class ReadyingNodes final : public NodeStoreScan {
public:
    using NodeStoreScan::NodeStoreScan;
    std::function<bool(const NodeSearchRow&)> early;  // the rows found before the boards are ready
    Gate ready;

    NodeSearchFindings fetchSearchHitsNow(const std::vector<Uuid>& roots, std::int64_t limit,
                                          const NodeSearchRequest& request) override {
        NodeSearchFindings found{fetchSearchHitsOfBoards(roots, limit, request), false};
        for (auto& rows : found.boards)
            std::erase_if(rows, [&](const NodeSearchRow& r) { return !early(r); });
        return found;
    }
    void waitForSearchReadiness(const std::vector<Uuid>&, std::int64_t, std::stop_token) override {
        ready.pass();
    }
};

// Hits found before the boards are ready show at once and are replaced by the settled ones; the
// hit selected meanwhile stays selected. Finding nothing before the boards are ready shows too, as
// early: the overlay does not wait for the boards to say so.
TEST_F(SidebarViewModelTest, EarlyHitsShowAtOnceAndSettleWhenTheBoardsAreReady) {
    const auto root = add("Biology");
    add("Cell wall", root);
    add("Cell membrane", root);
    add("Apoptosis of cells", root);
    board(root);
    auto readying = std::make_shared<ReadyingNodes>(storeNodes);
    readying->early = [](const NodeSearchRow& r) { return r.title != "Apoptosis of cells"; };
    SidebarViewModel m(std::make_shared<const BoardLibraryUseCase>(graphs, nodes),
                       SearchGraphUseCase(graphs, nodes, readying),
                       DeleteBoardUseCase(graphs, nodes, chats, notes, versions, quizzes, mediaCleanup),
                       workspace, locks, 20ms);
    m.presentOverlay();
    m.updateQuery("cell");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.overlay().isSearching; }));
    EXPECT_EQ(titles(m.overlay().results), (std::vector<std::string>{"Cell membrane", "Cell wall"}));
    EXPECT_EQ(m.overlay().results[1].breadcrumb, "Biology > Cell wall");
    ASSERT_TRUE(readying->ready.awaitEntered());
    m.moveSelection(+1);
    ASSERT_EQ(m.selectedResult()->title, "Cell wall");
    readying->ready.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.overlay().results.size() == 3; }));
    EXPECT_EQ(titles(m.overlay().results),
              (std::vector<std::string>{"Apoptosis of cells", "Cell membrane", "Cell wall"}));
    EXPECT_EQ(m.selectedResult()->title, "Cell wall");
    EXPECT_FALSE(m.overlay().isSearching);

    EXPECT_FALSE(m.overlay().moreMayCome);

    // Nothing early: that none were found so far shows at once, and the settled hits follow.
    auto later = std::make_shared<ReadyingNodes>(storeNodes);
    later->early = [](const NodeSearchRow&) { return false; };
    SidebarViewModel n(std::make_shared<const BoardLibraryUseCase>(graphs, nodes),
                       SearchGraphUseCase(graphs, nodes, later),
                       DeleteBoardUseCase(graphs, nodes, chats, notes, versions, quizzes, mediaCleanup),
                       workspace, locks, 20ms);
    n.presentOverlay();
    n.updateQuery("apoptosis");
    ASSERT_TRUE(later->ready.awaitEntered());  // the early search came back with nothing
    ASSERT_TRUE(QTest::qWaitFor([&] { return !n.overlay().isSearching; }));
    EXPECT_TRUE(n.overlay().results.empty());
    EXPECT_TRUE(n.overlay().moreMayCome);
    // A new edit drops the mark of the early answer until its own answer comes.
    n.updateQuery("apoptosis ");
    EXPECT_TRUE(n.overlay().isSearching);
    EXPECT_FALSE(n.overlay().moreMayCome);
    later->ready.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !n.overlay().isSearching && !n.overlay().moreMayCome; }));
    EXPECT_EQ(titles(n.overlay().results), std::vector<std::string>{"Apoptosis of cells"});
    EXPECT_EQ(n.overlay().selectedIndex, 0);
}

TEST_F(SidebarViewModelTest, RenameRules) {
    struct Case {
        std::string draft, current;
        std::optional<std::string> stored;
    };
    const std::vector<Case> cases = {
        {"  New name \n", "Old", "New name"}, {"", "Old", std::nullopt},
        {" \t\n ", "Old", std::nullopt},      {"Old", "Old", std::nullopt},
        {"  Old  ", "Old", std::nullopt},     {"old", "Old", "old"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(SidebarViewModel::renamedTitle(k.draft, k.current), k.stored) << k.draft;
}

TEST_F(SidebarViewModelTest, RenameStoresTheTitleOnTheBoardAndItsRootOnly) {
    const auto root = add("Old root title", std::nullopt, "Explanation");
    const auto target = board(root, "Old board title");
    loadBoards(*model);
    QSignalSpy reloaded(model.get(), &SidebarViewModel::boardsChanged);
    model->renameBoard(target.id, "Renamed");
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded.count() == 1; }));
    EXPECT_EQ(model->boards().front().title, "Renamed");

    auto storedBoard = *storeGraphs->fetchGraph(target.id);
    auto storedRoot = *storeNodes->fetch(root.id);
    auto expectedBoard = target;
    expectedBoard.title = "Renamed";
    auto expectedRoot = root;
    expectedRoot.title = "Renamed";
    EXPECT_EQ(storedBoard, expectedBoard);  // update times and everything else as they were
    EXPECT_EQ(storedRoot, expectedRoot);
}

// A write of another field that lands between the rename's read and its writes stays.
TEST_F(SidebarViewModelTest, RenameKeepsAConfigurationWrittenWhileItRan) {
    const auto target = boardWithRoot("Root", "Board");
    loadBoards(*model);
    BoardConfig config;
    config.knowledgeBookId = std::string("book-7");
    graphs->setBefore([&](const std::string& operation) {
        if (operation != "updateGraphTitle") return;
        graphs->setBefore({});
        storeGraphs->updateBoardConfig(target.id, config, target.updatedAt);
        storeNodes->modify(*target.rootNodeId,
                           [](NodeInfo& root) { root.content = std::string("Written meanwhile"); });
    });
    QSignalSpy reloaded(model.get(), &SidebarViewModel::boardsChanged);
    model->renameBoard(target.id, "Renamed");
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded.count() == 1; }));
    const auto storedBoard = *storeGraphs->fetchGraph(target.id);
    EXPECT_EQ(storedBoard.title, "Renamed");
    EXPECT_EQ(storedBoard.boardConfig, std::optional<BoardConfig>(config));
    const auto storedRoot = *storeNodes->fetch(*target.rootNodeId);
    EXPECT_EQ(storedRoot.title, "Renamed");
    EXPECT_EQ(storedRoot.content, std::optional<std::string>("Written meanwhile"));
}

// A board renamed in the library while the canvas shows it shows its new title there too: the
// board's record and its root card; a rename of another board leaves the canvas alone, and so
// does every rename once the canvas is no longer followed.
TEST_F(SidebarViewModelTest, ABoardRenamedInTheLibraryIsRenamedOnTheCanvasShowingIt) {
    const auto root = add("Old root title");
    add("Child", root);
    const auto shown = board(root, "Old board title");
    const auto other = boardWithRoot("Other root", "Other board");
    GraphViewModel graph{
        GraphViewModel::Dependencies{.boards = boards, .layoutEngine = std::make_shared<LayoutEngine>()}};
    bool loaded = false;
    graph.loadBoard(shown.id, [&] { loaded = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }));
    const auto rootOnCanvas = [&] {
        for (const NodeInfo& n : graph.allNodes())
            if (n.id == root.id) return n.title;
        return std::string("<no root>");
    };
    ASSERT_EQ(rootOnCanvas(), "Old root title");
    auto follower = std::make_unique<QObject>();
    model->followCanvas(graph, follower.get());
    loadBoards(*model);
    QSignalSpy canvasSettled(&graph, &GraphViewModel::layoutSettled);
    QSignalSpy rowsLoaded(model.get(), &SidebarViewModel::boardsChanged);

    model->renameBoard(other.id, "Other renamed");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowsLoaded.count() == 1; }));
    test::settle();
    EXPECT_EQ(canvasSettled.count(), 0) << "another board's rename reached the canvas";

    model->renameBoard(shown.id, "Renamed");
    EXPECT_TRUE(QTest::qWaitFor([&] { return rootOnCanvas() == "Renamed"; })) << rootOnCanvas();
    EXPECT_TRUE(QTest::qWaitFor([&] { return graph.currentGraph()->title == "Renamed"; }))
        << graph.currentGraph()->title;
    // The library's rows reload on their own after the store has the name: not always before the
    // canvas shows it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->board(shown.id)->title == "Renamed"; }))
        << model->board(shown.id)->title;

    follower.reset();
    test::settle();
    canvasSettled.clear();
    model->renameBoard(shown.id, "Renamed again");
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->board(shown.id)->title == "Renamed again"; }));
    test::settle();
    EXPECT_EQ(canvasSettled.count(), 0) << "nobody follows the canvas any more";
    EXPECT_EQ(rootOnCanvas(), "Renamed");
}

TEST_F(SidebarViewModelTest, RenameOfAnUnreadableBoardStoresNothing) {
    const auto target = boardWithRoot("Kept", "Kept board");
    loadBoards(*model);
    graphs->failOn({"fetchGraph"});
    model->renameBoard(target.id, "Lost");
    test::settle();
    graphs->failOn({});
    EXPECT_EQ(storeGraphs->fetchGraph(target.id)->title, "Kept board");
    EXPECT_EQ(storeNodes->fetch(*target.rootNodeId)->title, "Kept");
    EXPECT_EQ(graphs->callsOf("fetchAllGraphs"), 1);  // not reloaded

    // A failed board write still renames the root and reloads.
    graphs->failOn({"updateGraphTitle"});
    model->renameBoard(target.id, "Root only");
    test::settle();
    test::settle();
    EXPECT_EQ(storeGraphs->fetchGraph(target.id)->title, "Kept board");
    EXPECT_EQ(storeNodes->fetch(*target.rootNodeId)->title, "Root only");
    EXPECT_EQ(model->boards().front().title, "Root only");
}

// A root renamed on the canvas renames its library row: the rows load again when the board shown
// last shows its root under another title, and for nothing else the canvas shows.
TEST_F(SidebarViewModelTest, ARootRenamedOnTheCanvasReloadsTheRows) {
    NodeInfo root = add("Root");
    const auto shown = board(root, "Shown board");
    const auto other = boardWithRoot("Other root");
    auto rootless = board(std::nullopt, "No root");
    loadBoards(*model);
    const auto reloads = [&] { return graphs->callsOf("fetchAllGraphs") - 1; };
    const auto titled = [](NodeInfo node, const std::string& title) {
        node.title = title;
        return node;
    };
    const NodeInfo otherRoot = *storeNodes->fetch(*other.rootNodeId);
    struct Step {
        const char* name;
        std::optional<KnowledgeGraphInfo> board;
        std::vector<NodeInfo> nodes;
        int reloadsAfter;
    };
    const std::vector<Step> steps = {
        {"the first board shown is only noted", shown, {root}, 0},
        {"the same title again", shown, {titled(root, "Root")}, 0},
        {"no board", std::nullopt, {root}, 0},
        {"a board without root", rootless, {}, 0},
        {"its root not among the nodes", shown, {otherRoot}, 0},
        {"renamed", shown, {titled(root, "Renamed")}, 1},
        {"another board is only noted", other, {otherRoot}, 1},
        {"back, under yet another title", shown, {titled(root, "Third")}, 1},
        {"renamed again", shown, {titled(root, "Fourth")}, 2},
    };
    for (const Step& step : steps) {
        model->canvasNodesChanged(step.board, step.nodes);
        test::settle();
        EXPECT_EQ(reloads(), step.reloadsAfter) << step.name;
    }

    // The reload reads the row's new title from the store.
    root.title = "Stored rename";
    storeNodes->update(root);
    model->canvasNodesChanged(shown, {root});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->board(shown.id)->title == "Stored rename"; }));
}

TEST_F(SidebarViewModelTest, LockToggleAsksForTheOppositeAndReloadsOnlyWhenDone) {
    const auto target = boardWithRoot("Diary");
    loadBoards(*model);
    const int loads = graphs->callsOf("fetchAllGraphs");

    locks.answer = false;  // the owner refused
    model->toggleLock(model->boards().front());
    test::settle();
    ASSERT_EQ(locks.calls.size(), 1u);
    EXPECT_TRUE(locks.calls[0].locked);
    EXPECT_EQ(locks.calls[0].title, "Diary");
    EXPECT_FALSE(model->boards().front().isLocked);
    EXPECT_EQ(graphs->callsOf("fetchAllGraphs"), loads);

    locks.answer = true;
    model->toggleLock(model->boards().front());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->boards().front().isLocked; }));
    EXPECT_TRUE(model->isEffectivelyLocked(model->boards().front()));

    // The stored lock is what is toggled, also while it is lifted for the run.
    locks.setLifted({target.id});
    EXPECT_FALSE(model->isEffectivelyLocked(model->boards().front()));
    model->toggleLock(model->boards().front());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->boards().front().isLocked; }));
    EXPECT_FALSE(locks.calls.back().locked);
}

// A deleted board's tab closes and it leaves the list. A board whose deletion is refused (its
// notes cannot be removed, its record cannot be removed) keeps its tab, its row and everything
// stored, and the refusal is told in words that name the step.
TEST_F(SidebarViewModelTest, DeletingClosesTheTabAndARefusedDeletionKeepsIt) {
    const auto model = std::make_unique<SidebarViewModel>(
        boards, SearchGraphUseCase(graphs, nodes, LibraryFixture::search),
        DeleteBoardUseCase(graphs, nodes, chats, notes, versions, quizzes, mediaCleanup,
                           std::make_shared<SqliteUnitOfWork>(controller)),
        workspace, locks, 20ms);
    std::vector<std::pair<Uuid, QString>> refusals;
    QObject::connect(model.get(), &SidebarViewModel::boardDeletionRefused,
                     [&](const Uuid& id, const QString& message) { refusals.emplace_back(id, message); });
    const auto kept = boardWithRoot("Kept");
    const auto doomed = boardWithRoot("Doomed");
    const auto stubborn = boardWithRoot("Stubborn");
    notes->upsert(*stubborn.rootNodeId, "mine");
    workspace.open(kept.id);
    workspace.open(doomed.id);
    workspace.open(stubborn.id);
    loadBoards(*model);

    model->deleteBoard(doomed.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->boards().size() == 2; }));
    EXPECT_EQ(workspace.openBoardIds(), (std::vector<Uuid>{kept.id, stubborn.id}));
    EXPECT_FALSE(storeGraphs->fetchGraph(doomed.id));
    EXPECT_TRUE(refusals.empty());

    const struct {
        const char* name;
        std::function<void()> fault;
        std::function<void()> mend;
        QString message;
    } rows[] = {
        {"its notes",
         [&] {
             controller->runUnitOfWork([](StoreContext& ctx) {
                 ctx.execute(
                     "CREATE TRIGGER fault_note AFTER DELETE ON Note BEGIN SELECT RAISE(ABORT, 'refused'); "
                     "END");
             });
         },
         [&] {
             controller->runUnitOfWork([](StoreContext& ctx) { ctx.execute("DROP TRIGGER fault_note"); });
         },
         QStringLiteral("This board was not deleted: its notes could not be removed, so everything was kept. "
                        "Details are in Help \u203A Diagnostics.")},
        {"its record", [&] { graphs->failOn({"deleteGraph"}); }, [&] { graphs->failOn({}); },
         QStringLiteral(
             "This board was not deleted: its record could not be removed, so everything was kept. "
             "Details are in Help \u203A Diagnostics.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        refusals.clear();
        row.fault();
        model->deleteBoard(stubborn.id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !refusals.empty(); })) << "the refusal was not told";
        test::settle();
        row.mend();
        EXPECT_EQ(refusals, (std::vector<std::pair<Uuid, QString>>{{stubborn.id, row.message}}));
        EXPECT_EQ(workspace.openBoardIds(), (std::vector<Uuid>{kept.id, stubborn.id})) << "the tab stays";
        ASSERT_TRUE(model->board(stubborn.id));
        EXPECT_TRUE(storeGraphs->fetchGraph(stubborn.id));
        EXPECT_TRUE(storeNodes->fetch(*stubborn.rootNodeId));
        EXPECT_EQ(notes->fetchNote(*stubborn.rootNodeId), "mine");
    }
}

}  // namespace
}  // namespace kelvra
