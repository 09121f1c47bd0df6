/*
 * Runs a graph view model and the viewport model that follows it against a real store, checking
 * which nodes, positions, view and signals come out of loads, reloads, refreshes, collapses and
 * single-node updates. A typical test stores a board, waits for a request to settle, then compares
 * the models with the stored rows. The shared control object makes chosen reads fail, substitutes
 * a node list, or holds a node read at a gate so that a later request can overtake it. For those
 * races the order matters: close the gate, start the request, wait until its read is held, stop
 * holding further reads, send the newer request, then open the gate and settle.
 */
#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "support/canvas_model_fixture.h"

namespace kelvra::test::canvas {
namespace {

// The view expected when no usable stored one exists: no row identifier, offsets left at the
// type's own defaults, and a detail panel 280 wide. Tests also start from it to build expected
// views that differ in a few fields.
ViewportState defaultView(const Uuid& board) {
    ViewportState v;
    v.graphId = board;
    v.detailPanelWidth = 280;
    return v;
}

// root with leaves A and B.
const std::vector<NodeRow> kTwoLeaves = {{"root", "", 0}, {"A", "root", 1}, {"B", "root", 1}};

// Signals are counted across a first load, a repeat of the same data and a rename, so an
// announcement without a real change shows up as a count that is too high.
TEST_F(CanvasModelTest, LoadsABoardAndAnnouncesOnlyRealChanges) {
    const Board board = storeBoard(kTwoLeaves);
    ModelSignals spies(model, viewport);
    loadAndWait(board.graph.id);

    EXPECT_EQ(model.activeBoardId(), board.graph.id);
    EXPECT_EQ(model.currentGraph(), board.graph);
    EXPECT_EQ(model.viewportState(), defaultView(board.graph.id));
    EXPECT_EQ(titles(model.allNodes()), (std::vector<std::string>{"root", "A", "B"}));
    EXPECT_EQ(titles(model.layoutNodes()), (std::vector<std::string>{"root", "A", "B"}));
    EXPECT_EQ(model.position(board["root"]), (CanvasPoint{285, 130}));
    EXPECT_EQ(model.position(board["A"]), (CanvasPoint{190, 206}));
    EXPECT_EQ(model.position(board["B"]), (CanvasPoint{380, 206}));
    // A card is 180 by 60 around its centre. The left edge is 190 - 90 = 100 and the right one 380
    // + 90 = 470, giving width 370; the rows run from 130 - 30 = 100 to 206 + 30 = 236, giving
    // height 136. Grown by 40 on each side, this becomes the centre target checked below: 60, 60,
    // 450, 216.
    EXPECT_EQ(model.layoutBounds(), (CanvasRect{100, 100, 370, 136}));
    EXPECT_EQ(titles(viewport.visibleNodes()), (std::vector<std::string>{"root", "A", "B"}));
    // No viewport has been reported yet, so the three cards come from the top of the tree under
    // the render cap, and no cull rectangle has been recorded.
    EXPECT_EQ(viewport.lastCullRect(), CanvasRect{});
    for (const QSignalSpy* spy :
         {&spies.board, &spies.graph, &spies.viewport, &spies.allNodes, &spies.layoutNodes, &spies.positions,
          &spies.layoutBounds, &spies.visibleNodes}) {
        EXPECT_EQ(spy->count(), 1);
    }
    // A board without a view of its own asks the scroll host for its root and first row, at once.
    EXPECT_EQ(viewport.pendingCenterTarget(), (CanvasRect{60, 60, 450, 216}));
    EXPECT_TRUE(viewport.centerImmediately());
    EXPECT_EQ(viewport.pendingViewOrigin(), std::nullopt);
    // Eight of the ten are the signals looped over above, once each. The total also catches a
    // signal that the loop does not name.
    EXPECT_EQ(spies.total(), 10);

    // The same nodes again: nothing announced at all.
    reloadAndWait();
    // Loading the open board again must be as quiet as reloading it, although it reads the record
    // and the view too.
    loadAndWait(board.graph.id);
    EXPECT_EQ(spies.total(), 10);

    // A renamed node: new lists, the same positions.
    NodeInfo renamed = board.nodes[1];
    renamed.title = "A, renamed";
    storeNodes->update(renamed);
    reloadAndWait();
    EXPECT_EQ(titles(model.allNodes()), (std::vector<std::string>{"root", "A, renamed", "B"}));
    EXPECT_EQ(titles(viewport.visibleNodes()), (std::vector<std::string>{"root", "A, renamed", "B"}));
    EXPECT_EQ(spies.allNodes.count(), 2);
    EXPECT_EQ(spies.layoutNodes.count(), 2);
    EXPECT_EQ(spies.visibleNodes.count(), 2);
    // The shown and culled lists are the loaded records themselves, not copies of them, also
    // after a record is put in place.
    auto heldOnce = [&] {
        // The list is fetched anew on each call, since a reload or an update may have replaced its
        // storage. A record whose address lies outside that array would be a copy, which could go
        // stale when the loaded one changes.
        const std::vector<NodeInfo>& all = model.allNodes();
        for (const auto* list : {&model.layoutNodes(), &viewport.visibleNodes()}) {
            for (const NodeInfo& n : *list) {
                if (&n < all.data() || &n >= all.data() + all.size()) return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(heldOnce());
    // The edit is made on a copy and handed to updateNode, which has to notice the difference from
    // the record it holds.
    NodeInfo retitled = model.allNodes()[2];
    retitled.title = "B, put in place";
    model.updateNode(retitled);
    EXPECT_TRUE(heldOnce());
    EXPECT_EQ(titles(model.layoutNodes()),
              (std::vector<std::string>{"root", "A, renamed", "B, put in place"}));
    EXPECT_EQ(titles(viewport.visibleNodes()),
              (std::vector<std::string>{"root", "A, renamed", "B, put in place"}));
    model.updateNode(board.nodes[2]);  // back as the store has it
    // Still the count from the first load: neither the rename through the store nor the two
    // updates in place moved a card.
    EXPECT_EQ(spies.positions.count(), 1);
    EXPECT_EQ(spies.layoutBounds.count(), 1);
}

// Each row prepares one unusual store state or failing read, and the loop below loads it over a
// board already on show. Whatever goes wrong, the requested board becomes the active one and a
// view exists; what differs is whether the record and the nodes are there.
TEST_F(CanvasModelTest, LoadBoardEdgeCases) {
    struct Row {
        std::string name;
        // Prepares the store and the reads; returns the board to load.
        std::function<Uuid(const Board&)> prepare;
        // False where the board record itself is missing or unreadable. A failed node read or a
        // missing root still leaves the record on show, with an empty canvas.
        bool graphShown;
        std::function<ViewportState(const Uuid&)> view;
        bool viewStored;  // the view comes from a stored row
        std::vector<std::string> nodes;
    };
    const auto viewOf = [](double x, double y, double width) {
        // The numbers are captured by value because the returned function runs in the loop below,
        // long after viewOf has returned.
        return [=](const Uuid& board) {
            ViewportState v = defaultView(board);
            v.offsetX = x, v.offsetY = y, v.detailPanelWidth = width;
            return v;
        };
    };
    const auto storedView = [this](const Board& b, double x, double y, double width) {
        storeGraphs->saveViewportState(ViewportState{std::nullopt, b.graph.id, x, y, width});
    };
    const std::vector<Row> rows = {
        {"no board with that identifier",
         [](const Board&) { return Uuid::random(); },
         false,
         defaultView,
         false,
         {}},
        {"a board without a root",
         [this](const Board&) {
             KnowledgeGraphInfo rootless = KnowledgeGraphInfo::makeNew(Uuid::random(), "Rootless", kT0);
             rootless.rootNodeId.reset();
             storeGraphs->createGraph(rootless);
             return rootless.id;
         },
         true,
         defaultView,
         false,
         {}},
        {"the board read fails",
         [this](const Board& b) {
             control->failGraph = true;
             return b.graph.id;
         },
         false,
         defaultView,
         false,
         {}},
        {"the nodes read fails",
         [this](const Board& b) {
             control->failNodes = true;
             return b.graph.id;
         },
         true,
         defaultView,
         false,
         {}},
        {"the saved view read fails",
         [&](const Board& b) {
             // A row is stored before the read is made to fail. Getting the default view rather
             // than 10, 20, 300 then proves that the failure was handled, not merely that nothing
             // was saved; the nodes load regardless.
             storedView(b, 10, 20, 300);
             control->failViewport = true;
             return b.graph.id;
         },
         true,
         defaultView,
         false,
         {"root", "A", "B"}},
        {"a saved view",
         [&](const Board& b) {
             storedView(b, 12.5, -40, 320);
             return b.graph.id;
         },
         true,
         viewOf(12.5, -40, 320),
         true,
         {"root", "A", "B"}},
        {"a saved view of infinities",
         [&](const Board& b) {
             // Numbers that are not finite are replaced by the defaults 0, 0 and 280, yet the view
             // keeps the identifier of its stored row, so viewStored stays true.
             storedView(b, INFINITY, -INFINITY, INFINITY);
             return b.graph.id;
         },
         true,
         viewOf(0, 0, 280),
         true,
         {"root", "A", "B"}},
        {"a saved view of huge numbers",
         [&](const Board& b) {
             // Huge but finite numbers are taken as they are: loading does not clamp them.
             storedView(b, 1e308, -1e308, 1e300);
             return b.graph.id;
         },
         true,
         viewOf(1e308, -1e308, 1e300),
         true,
         {"root", "A", "B"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared before the board on show is loaded; otherwise a failure set by the previous row
        // would empty that board too, and the check that old content is cleared would prove
        // nothing.
        control->failGraph = control->failNodes = control->failViewport = false;
        // Another board is on show first, so that clearing shows.
        const Board shown = storeBoard({{"old root", "", 0}, {"old child", "old root", 1}});
        loadAndWait(shown.graph.id);
        const Board board = storeBoard(kTwoLeaves);
        const Uuid target = row.prepare(board);
        loadAndWait(target);

        EXPECT_EQ(model.activeBoardId(), target);
        EXPECT_EQ(model.currentGraph().has_value(), row.graphShown);
        if (row.graphShown) {
            EXPECT_EQ(model.currentGraph()->id, target);
        }
        ASSERT_TRUE(model.viewportState());
        const ViewportState expected = row.view(target);
        // Compared field by field: the expected view carries no row identifier, while a stored one
        // does, so comparing whole records would fail for the saved views.
        EXPECT_EQ(model.viewportState()->graphId, expected.graphId);
        EXPECT_EQ(model.viewportState()->offsetX, expected.offsetX);
        EXPECT_EQ(model.viewportState()->offsetY, expected.offsetY);
        EXPECT_EQ(model.viewportState()->detailPanelWidth, expected.detailPanelWidth);
        EXPECT_EQ(model.viewportState()->id.has_value(), row.viewStored);
        EXPECT_EQ(titles(model.allNodes()), row.nodes);
        EXPECT_EQ(titles(model.layoutNodes()), row.nodes);
        EXPECT_EQ(titles(viewport.visibleNodes()), row.nodes);
        // Positions must be gone along with the nodes; one left over from the old board would make
        // this count too large.
        EXPECT_EQ(model.positions().size(), row.nodes.size());
        if (row.nodes.empty()) {
            EXPECT_EQ(model.layoutBounds(), CanvasRect{});
        }
    }
}

// Checks which nodes survive when a board exceeds the load limit: shallower ones first, and within
// the last row that fits only in part, the older ones.
TEST_F(CanvasModelTest, KeepsTheShallowest2000Of2500Nodes) {
    // A root, 49 concepts below it and 2450 below those: 2500 nodes. The store is filled in a
    // shuffled order, so only the creation times say which of the deepest row are the oldest.
    std::mt19937 rng(2500);
    // Parents are listed before their children, so the lookup of a parent's identifier further
    // down finds one already made. The fixed seed gives the random choices a repeatable source.
    std::vector<NodeRow> rows{{"root", "", 0}};
    for (int i = 0; i < 49; ++i) rows.push_back({"d1-" + std::to_string(i), "root", 1});
    for (int i = 0; i < 2450; ++i)
        rows.push_back({"d2-" + std::to_string(i), "d1-" + std::to_string(rng() % 49), 2});
    Board board = storeBoard({rows.front()});  // the root and the board record
    std::vector<NodeInfo> rest;
    TimePoint t = kT0 + std::chrono::seconds(1);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // Creation times rise by one second per row, so age follows the index in rows even after
        // the shuffle below changes the order of insertion.
        NodeInfo n = NodeInfo::makeNew(rows[i].name, board.ids.at(rows[i].parent), rows[i].depth, t);
        t += std::chrono::seconds(1);
        board.ids[rows[i].name] = n.id;
        rest.push_back(n);
    }
    std::shuffle(rest.begin(), rest.end(), rng);
    storeNodes->bulkCreateNodes(rest);

    loadAndWait(board.graph.id);
    ASSERT_EQ(model.allNodes().size(), 2000u);
    std::set<std::string> loaded;
    std::set<Uuid> ids;
    for (const NodeInfo& n : model.allNodes()) loaded.insert(n.title), ids.insert(n.id);
    std::set<std::string> expected;
    // Index 0 is the root, 1 to 49 are the first level, and 50 to 1999 are d2-0 to d2-1949. The
    // 500 youngest nodes of the deepest row, d2-1950 to d2-2449, are left out.
    for (std::size_t i = 0; i < 2000; ++i) expected.insert(rows[i].name);  // 1 + 49 + the 1950 oldest
    EXPECT_EQ(loaded, expected);
    // Keeping shallower nodes first means that a kept node's parent, one level up, is kept as
    // well. Without that the layout could not reach the node, and fewer than 2000 would be laid
    // out.
    for (const NodeInfo& n : model.allNodes()) {
        if (n.parentId) {
            EXPECT_TRUE(ids.count(*n.parentId)) << n.title << " lost its parent";
        }
    }
    EXPECT_EQ(model.layoutNodes().size(), 2000u);
    EXPECT_EQ(model.positions().size(), 2000u);
    EXPECT_EQ(viewport.visibleNodes().size(), 300u) << "nothing reported yet: the render cap's first nodes";
}

// A request still under way when another board is opened is never shown, whatever it was.
TEST_F(CanvasModelTest, ALateResultNeverShowsAnotherBoard) {
    struct Row {
        std::string name;
        std::function<void(GraphViewModel&, const Uuid& first, GraphViewModel::Done)> stale;
    };
    const std::vector<Row> rows = {
        {"a reload", [](GraphViewModel& m, const Uuid&, GraphViewModel::Done d) { m.reload(std::move(d)); }},
        {"a load",
         [](GraphViewModel& m, const Uuid& b, GraphViewModel::Done d) { m.loadBoard(b, std::move(d)); }},
        {"a relayout",
         [](GraphViewModel& m, const Uuid&, GraphViewModel::Done d) { m.relayout(std::move(d)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Board first = storeBoard({{"first root", "", 0}, {"first child", "first root", 1}}, "First");
        const Board second =
            storeBoard({{"second root", "", 0}, {"x", "second root", 1}, {"y", "second root", 1}}, "Second");
        loadAndWait(first.graph.id);

        // The first board's request is held in its node read (a relayout reads no nodes: it is
        // simply overtaken before its delivery runs).
        control->holdNodes = true;
        // Closed before the stale request starts, so that its node read cannot slip through and
        // finish before the second board is opened.
        control->gate.close();
        bool staleDone = false;
        row.stale(model, first.graph.id, [&] { staleDone = true; });
        if (row.name != "a relayout") {
            // Waiting for the read to arrive at the gate matters: if holdNodes were cleared
            // earlier, the read could pass unhindered and there would be no late result to test.
            ASSERT_TRUE(QTest::qWaitFor([&] { return control->gate.held() == 1; }));
        }
        control->holdNodes = false;

        loadAndWait(second.graph.id);
        // The first read is still held here, so the callback cannot have waited for it. A caller
        // waiting on an overtaken request is released without its result.
        EXPECT_TRUE(staleDone) << "the overtaken request counts as settled";
        control->gate.open();
        // Lets the released read finish and any delivery run before the checks. It also comes
        // before staleDone goes out of scope, which the callback refers to.
        test::settle(pool);

        EXPECT_EQ(model.activeBoardId(), second.graph.id);
        EXPECT_EQ(model.currentGraph()->title, "Second");
        EXPECT_EQ(titles(model.allNodes()), (std::vector<std::string>{"second root", "x", "y"}));
        EXPECT_EQ(titles(viewport.visibleNodes()), (std::vector<std::string>{"second root", "x", "y"}));
        EXPECT_EQ(model.positions().size(), 3u);
    }
}

// A reload brings nodes but does not refresh the board record. When it overtakes a load, the
// record and the saved view that the load was fetching must still arrive, or the new board would
// appear without its title and place.
TEST_F(CanvasModelTest, AReloadOvertakingALoadStillShowsTheBoardRecordAndView) {
    const Board first = storeBoard(kTwoLeaves, "First");
    const Board second = storeBoard({{"root 2", "", 0}, {"child 2", "root 2", 1}}, "Second");
    storeGraphs->saveViewportState(ViewportState{std::nullopt, second.graph.id, 5, 6, 300});
    loadAndWait(first.graph.id);

    control->holdNodes = true;
    control->gate.close();
    model.loadBoard(second.graph.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->gate.held() == 1; }));
    control->holdNodes = false;
    // Follows loadBoard without waiting for it, and is expected to read the second board: the
    // active board has already changed while the load is under way.
    reloadAndWait();  // the detail panel changed a node meanwhile
    control->gate.open();
    test::settle(pool);

    EXPECT_EQ(model.currentGraph(), second.graph);
    EXPECT_EQ(model.viewportState()->offsetX, 5);
    EXPECT_EQ(titles(model.allNodes()), (std::vector<std::string>{"root 2", "child 2"}));
}

// Collapse marks are kept apart from the loaded nodes: toggling changes what is laid out, not what
// is loaded, so hidden nodes can return without being lost.
TEST_F(CanvasModelTest, CollapseHidesSubtreesAndTogglingBackRestores) {
    const Board board =
        storeBoard({{"root", "", 0}, {"A", "root", 1}, {"B", "root", 1}, {"a1", "A", 2}, {"a2", "A", 2}});
    loadAndWait(board.graph.id);
    // A real copy, since layoutNodes refers to the model's live records and would change along
    // with the toggles it is to be compared with.
    const std::vector<NodeInfo> fullLayout = model.layoutNodes().toVector();
    const TreeLayout fullPositions = model.positions();
    ModelSignals spies(model, viewport);

    toggleAndWait(board["A"]);
    EXPECT_EQ(titles(model.layoutNodes()), (std::vector<std::string>{"root", "A", "B"}));
    EXPECT_EQ(model.collapsedNodeIds(), (std::set<Uuid>{board["A"]}));
    EXPECT_TRUE(model.position(board["A"]));
    EXPECT_FALSE(model.position(board["a1"]));
    EXPECT_EQ(model.childCount(board["A"]), 2) << "hidden children still count";
    EXPECT_EQ(model.allNodes().size(), 5u);

    toggleAndWait(board["root"]);
    EXPECT_EQ(titles(model.layoutNodes()), (std::vector<std::string>{"root"}));
    EXPECT_EQ(titles(viewport.visibleNodes()), (std::vector<std::string>{"root"}));
    // One card of 180 by 60 is left, and its corner stays at 100, 100: the layout is placed afresh
    // rather than leaving the root where it stood above its children.
    EXPECT_EQ(model.layoutBounds(), (CanvasRect{100, 100, 180, 60}));

    toggleAndWait(board["root"]);
    // A's mark outlived the collapse of the root, so it needs a toggle of its own before a1 and a2
    // come back.
    toggleAndWait(board["A"]);
    EXPECT_EQ(model.layoutNodes(), fullLayout);
    EXPECT_TRUE(model.positions().samePositions(fullPositions));
    EXPECT_TRUE(model.collapsedNodeIds().empty());

    // Collapsing a leaf (or a node of no board) only records the mark.
    const int before = spies.total();
    toggleAndWait(board["B"]);
    toggleAndWait(Uuid::random());
    // One announcement per toggle, that of the marks. The six counted below are A, root, root, A,
    // B and the unknown identifier.
    EXPECT_EQ(spies.total(), before + 2);
    EXPECT_EQ(spies.collapsed.count(), 6);

    // Another board leaves the selection and the marks as they were.
    viewport.setSelectedNodeId(board["a1"]);
    const Board other = storeBoard(kTwoLeaves, "Other");
    loadAndWait(other.graph.id);
    EXPECT_EQ(viewport.selectedNodeId(), board["a1"]);
    // The two marks left are B and the random identifier; neither belongs to the board now on
    // show.
    EXPECT_EQ(model.collapsedNodeIds().size(), 2u);
}

// A new record of one node replaces it in place: no read, no layout, the positions unchanged; a
// node of another board, or an unchanged record, changes nothing.
TEST_F(CanvasModelTest, UpdatingOneNodeChangesItsRecordOnly) {
    const Board b = storeBoard({{"Root", "", 0}, {"A", "Root", 1}, {"B", "Root", 1}});
    loadAndWait(b.graph.id);
    const auto positionsBefore = model.positions().bounds();
    control->failNodes = true;  // a read now would empty the canvas

    ModelSignals spies(model, viewport);
    NodeInfo renamed = b.nodes[1];
    renamed.title = "A renamed";
    model.updateNode(renamed);
    EXPECT_EQ(titles(model.allNodes()), (std::vector<std::string>{"Root", "A renamed", "B"}));
    EXPECT_EQ(titles(model.layoutNodes()), (std::vector<std::string>{"Root", "A renamed", "B"}));
    EXPECT_EQ(titles(viewport.visibleNodes()), (std::vector<std::string>{"Root", "A renamed", "B"}));
    ASSERT_EQ(spies.updated.count(), 1);
    // The signal carries the node's identifier, so a listener can tell which card to redraw.
    EXPECT_EQ(spies.updated.at(0).at(0).value<Uuid>(), renamed.id);
    EXPECT_EQ(spies.total(), 1) << "nothing moved: the lists' own signals stay quiet";
    EXPECT_TRUE(sameRect(model.positions().bounds(), positionsBefore));

    model.updateNode(renamed);
    model.updateNode(NodeInfo::makeNew("Elsewhere", std::nullopt, 0, kT0));
    EXPECT_EQ(spies.total(), 1);
}

// Separates the two ways of rereading: reload brings the nodes and leaves the shown record alone,
// while refreshCurrentGraph replaces the record.
TEST_F(CanvasModelTest, ReloadKeepsTheBoardRecordUntilRefreshed) {
    Board board = storeBoard(kTwoLeaves, "Before");
    loadAndWait(board.graph.id);
    KnowledgeGraphInfo renamed = board.graph;
    renamed.title = "After";
    storeGraphs->updateGraph(renamed);

    reloadAndWait();
    EXPECT_EQ(model.currentGraph()->title, "Before");
    await([&](GraphViewModel::Done d) { model.refreshCurrentGraph(std::move(d)); });
    EXPECT_EQ(model.currentGraph()->title, "After");
    control->failGraph = true;
    await([&](GraphViewModel::Done d) { model.refreshCurrentGraph(std::move(d)); });
    EXPECT_FALSE(model.currentGraph()) << "an unreadable board reads as none";

    // A reload that finds no root clears the canvas but not the board record.
    control->failGraph = false;
    // Puts the record back, with its root still named, before the root is removed in the store.
    // The two then disagree, which the checks below depend on.
    await([&](GraphViewModel::Done d) { model.refreshCurrentGraph(std::move(d)); });
    renamed.rootNodeId.reset();
    storeGraphs->updateGraph(renamed);
    reloadAndWait();
    EXPECT_EQ(model.currentGraph()->title, "After");
    // The shown record still names a root while the canvas is empty, so the reload went by the
    // store's present record and not by the one on show.
    EXPECT_TRUE(model.currentGraph()->rootNodeId);
    EXPECT_TRUE(model.allNodes().empty());
    EXPECT_TRUE(viewport.visibleNodes().empty());
    EXPECT_EQ(model.layoutBounds(), CanvasRect{});
}

// With no active board both requests still call back, or the waits would not end, and they do so
// without reading a board record or announcing anything.
TEST_F(CanvasModelTest, WithoutABoardReloadClearsAndRefreshDoesNothing) {
    ModelSignals spies(model, viewport);
    reloadAndWait();
    await([&](GraphViewModel::Done d) { model.refreshCurrentGraph(std::move(d)); });
    EXPECT_EQ(spies.total(), 0);
    EXPECT_EQ(control->graphReads.load(), 0);
    EXPECT_TRUE(model.allNodes().empty());
}

// Feeds the model lists that are not a proper tree. The loaded list keeps them whole, while the
// layout takes in just what it reaches from one parentless node, placing each identifier once.
TEST_F(CanvasModelTest, OddNodeListsGiveADefinedCanvas) {
    // What a damaged store could hand over: a repeated identifier, a loop of parents the root
    // does not reach, a second parentless node with a child, a node whose parent is missing.
    NodeInfo root = NodeInfo::makeNew("root", std::nullopt, 0, kT0);
    NodeInfo a = NodeInfo::makeNew("A", root.id, 1, kT0);
    NodeInfo b = NodeInfo::makeNew("B", root.id, 1, kT0);
    NodeInfo aAgain = a;
    aAgain.parentId = b.id;
    aAgain.title = "A again";
    NodeInfo c1 = NodeInfo::makeNew("c1", std::nullopt, 3, kT0);
    NodeInfo c2 = NodeInfo::makeNew("c2", c1.id, 3, kT0);
    // Closes the loop: c1 and c2 are now each other's parent. It has to wait until c2 exists,
    // because c2 was made from c1's identifier.
    c1.parentId = c2.id;
    NodeInfo other = NodeInfo::makeNew("other", std::nullopt, 0, kT0);
    NodeInfo otherChild = NodeInfo::makeNew("other child", other.id, 1, kT0);
    NodeInfo lost = NodeInfo::makeNew("lost", Uuid::random(), 1, kT0);
    const std::vector<NodeInfo> odd = {root, a, aAgain, b, c1, c2, other, otherChild, lost};
    // The records replace the node read, so none of them matches the root that the stored board
    // names. The layout has to start from a parentless node, here the first one listed.
    control->nodesOverride = [odd] { return odd; };

    const Board board = storeBoard(kTwoLeaves);
    loadAndWait(board.graph.id);
    EXPECT_EQ(model.allNodes().size(), odd.size());
    EXPECT_EQ(titles(model.layoutNodes()), (std::vector<std::string>{"root", "A", "B"}));
    EXPECT_EQ(model.positions().size(), 3u);
    // The first A wins and sits in the row right below the root. Had the repeated record counted,
    // with B as its parent, A would be one row lower.
    EXPECT_EQ(model.position(a.id), (CanvasPoint{190, 206}));
    EXPECT_EQ(model.childCount(b.id), 1) << "the repeated node still names B as its parent";

    // No parentless node at all: an empty canvas, the list kept.
    control->nodesOverride = [c1, c2] { return std::vector<NodeInfo>{c1, c2}; };
    reloadAndWait();
    EXPECT_EQ(model.allNodes().size(), 2u);
    EXPECT_TRUE(model.layoutNodes().empty());
    EXPECT_TRUE(viewport.visibleNodes().empty());
    EXPECT_EQ(model.layoutBounds(), CanvasRect{});
}

}  // namespace
}  // namespace kelvra::test::canvas

namespace kelvra::test::canvas {
namespace {

// The load read its record before the rename and delivers it after the refresh. Going by order of
// arrival would bring the old title back.
TEST_F(CanvasModelTest, ALoadFinishingAfterARefreshKeepsTheNewerBoardRecord) {
    const Board board = storeBoard(kTwoLeaves, "Before");
    control->holdNodes = true;
    control->gate.close();
    model.loadBoard(board.graph.id);  // reads the record, then waits in its node read
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->gate.held() == 1; }));
    control->holdNodes = false;

    KnowledgeGraphInfo renamed = board.graph;
    renamed.title = "After";
    storeGraphs->updateGraph(renamed);
    await([&](GraphViewModel::Done d) { model.refreshCurrentGraph(std::move(d)); });
    EXPECT_EQ(model.currentGraph()->title, "After");

    control->gate.open();
    test::settle(pool);
    EXPECT_EQ(model.currentGraph()->title, "After");
    // The load's nodes still have to arrive: the refresh reads none, so dropping the whole late
    // load instead of just its outdated record would leave the canvas empty.
    EXPECT_EQ(titles(model.allNodes()), (std::vector<std::string>{"root", "A", "B"}));
}

}  // namespace
}  // namespace kelvra::test::canvas
