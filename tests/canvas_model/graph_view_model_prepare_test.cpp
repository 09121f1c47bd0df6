// A board read ahead of its load: the load takes that read (done or still under way) instead of
// reading again and shows what a load of its own would show; anything else asked of the model in
// between drops it.

#include <functional>
#include <string>
#include <vector>

#include "support/canvas_model_fixture.h"

namespace kelvra::test::canvas {
namespace {

const std::vector<NodeRow> kBoard = {{"root", "", 0}, {"A", "root", 1}, {"B", "root", 1}, {"a1", "A", 2}};

class PreparedBoardTest : public CanvasModelTest {
protected:
    // Waits until no read made ahead is under way.
    void awaitPreparedRead() {
        bool read = false;
        model.whenPreparedRead([&] { read = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return read; }, 5000));
    }
};

TEST_F(PreparedBoardTest, ALoadTakesTheFinishedReadAtOnceAndShowsWhatALoadShows) {
    const Board board = storeBoard(kBoard, "Cells");
    storeGraphs->saveViewportState(ViewportState{std::nullopt, board.graph.id, 40, 50, 300});
    model.prepareBoard(board.graph.id);
    awaitPreparedRead();
    EXPECT_EQ(control->nodeReads.load(), 1);
    EXPECT_FALSE(model.activeBoardId()) << "reading ahead changes nothing shown";
    EXPECT_TRUE(model.allNodes().empty());

    ModelSignals spies(model, viewport);
    bool loaded = false;
    model.loadBoard(board.graph.id, [&] { loaded = true; });
    EXPECT_TRUE(loaded) << "applied, and its caller told, within the call";
    EXPECT_EQ(control->nodeReads.load(), 1) << "the board is not read again";
    EXPECT_EQ(model.currentGraph(), board.graph);
    EXPECT_EQ(model.viewportState()->offsetX, 40);
    EXPECT_EQ(titles(model.allNodes()), (std::vector<std::string>{"root", "A", "B", "a1"}));
    EXPECT_EQ(titles(model.layoutNodes()), (std::vector<std::string>{"root", "A", "a1", "B"}));
    EXPECT_EQ(model.position(board["root"]), (CanvasPoint{285, 130}));
    EXPECT_EQ(spies.allNodes.count(), 1);
    EXPECT_EQ(spies.positions.count(), 1);

    // The same board loaded again the usual way reads it and finds nothing changed.
    loadAndWait(board.graph.id);
    EXPECT_EQ(control->nodeReads.load(), 2);
    EXPECT_EQ(spies.allNodes.count(), 1);
}

TEST_F(PreparedBoardTest, ALoadWhileTheReadIsUnderWayWaitsForIt) {
    const Board board = storeBoard(kBoard);
    control->holdNodes = true;
    control->gate.close();
    model.prepareBoard(board.graph.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->gate.held() == 1; }));

    bool loaded = false;
    model.loadBoard(board.graph.id, [&] { loaded = true; });
    EXPECT_FALSE(loaded);
    EXPECT_EQ(model.activeBoardId(), board.graph.id);
    control->gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000));
    EXPECT_EQ(control->nodeReads.load(), 1);
    EXPECT_EQ(titles(model.allNodes()), (std::vector<std::string>{"root", "A", "B", "a1"}));
}

// Whatever is asked of the model between the read and the load, the load reads the board afresh
// and shows it as it is now.
TEST_F(PreparedBoardTest, AnythingAskedInBetweenDropsTheRead) {
    struct Case {
        std::string name;
        std::function<void(const Board& prepared, const Board& other)> between;
        std::vector<std::string> shown;  // the prepared board's layout after its load
    };
    const std::vector<Case> cases = {
        {"another board loaded",
         [this](const Board&, const Board& other) { loadAndWait(other.graph.id); },
         {"root", "A", "a1", "B"}},
        {"another board read ahead",
         [this](const Board&, const Board& other) {
             model.prepareBoard(other.graph.id);
             awaitPreparedRead();
         },
         {"root", "A", "a1", "B"}},
        {"a reload", [this](const Board&, const Board&) { reloadAndWait(); }, {"root", "A", "a1", "B"}},
        {"a collapse",
         [this](const Board& prepared, const Board&) { toggleAndWait(prepared["A"]); },
         {"root", "A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Board prepared = storeBoard(kBoard, "Prepared");
        const Board other = storeBoard({{"other root", "", 0}}, "Other");
        model.prepareBoard(prepared.graph.id);
        awaitPreparedRead();
        c.between(prepared, other);
        // A concept added meanwhile is on the board when it is loaded.
        NodeInfo added = NodeInfo::makeNew("C", prepared.root(), 1, kT0 + std::chrono::hours(1));
        storeNodes->create(added);
        const int before = control->nodeReads.load();
        loadAndWait(prepared.graph.id);
        EXPECT_EQ(control->nodeReads.load(), before + 1);
        std::vector<std::string> shown = c.shown;
        shown.push_back("C");
        EXPECT_EQ(titles(model.layoutNodes()), shown);
        // The next case starts from a collapsed A no more.
        if (model.collapsedNodeIds().contains(prepared["A"])) toggleAndWait(prepared["A"]);
    }
}

TEST_F(PreparedBoardTest, WaitingForTheReadEndsWhenItIsDoneOrDropped) {
    bool none = false;
    model.whenPreparedRead([&] { none = true; });
    EXPECT_TRUE(none) << "at once with nothing read ahead";

    const Board board = storeBoard(kBoard);
    control->holdNodes = true;
    control->gate.close();
    model.prepareBoard(board.graph.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->gate.held() == 1; }));
    bool done = false;
    model.whenPreparedRead([&] { done = true; });
    control->gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));

    control->gate.close();
    model.prepareBoard(board.graph.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->gate.held() == 1; }));
    bool dropped = false;
    model.whenPreparedRead([&] { dropped = true; });
    model.reload();  // no board loaded: the canvas is cleared and the read dropped
    EXPECT_FALSE(dropped) << "told on a later turn, not inside the request";
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropped; }, 5000));
    control->holdNodes = false;
    control->gate.open();
    test::settle(pool);
    EXPECT_TRUE(model.allNodes().empty()) << "the dropped read never shows";
}

}  // namespace
}  // namespace kelvra::test::canvas
