/*
 * Runs a tab title model against boards kept by a fixture and compares the map of board id to
 * title it holds with the expected one. Loading is asynchronous, so the tests start a load, let
 * the event loop turn until it has finished, and only then read the map. Failures and delays are
 * put on the fixture's stores before the load that should meet them. The last test adds a
 * workspace and a sidebar model and lets their changes start the loads.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "domain/usecases/board_library_use_case.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/viewmodels/workspace/workspace_tab_model.h"
#include "support/library_fixture.h"

namespace kelvra {
namespace {

using test::library::Gate;
using test::library::LibraryFixture;

class WorkspaceTabModelTest : public LibraryFixture {
protected:
    // boards belongs to the base class, which is constructed before this member, so the
    // initializer may use it.
    WorkspaceTabModel model{boards};

    // The wait ends when isLoading turns false, so it relies on loadTitles raising that state
    // before it returns. A time-out fails the test but still returns the map as it stands.
    std::map<Uuid, std::string> load(const std::vector<Uuid>& ids) {
        model.loadTitles(ids);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isLoading(); }));
        return model.boardTitles();
    }
};

TEST_F(WorkspaceTabModelTest, TitleRules) {
    const std::string ellipsis = "\u2026";
    // The two lengths lie on either side of the limit: 130 characters become 119 and an ellipsis,
    // 120 in all, while exactly 120 stay uncut.
    const std::string long130(130, 'r'), exactly120(120, 'x');
    struct Case {
        const char* name;
        Uuid board;
        std::string expected;
    };
    const NodeInfo missingRoot = NodeInfo::makeNew("never stored", std::nullopt, 0, clock.now());
    // The choice goes from the trimmed root title to the trimmed board title to "Untitled", and
    // blank counts as missing. The root title " \n\t" trims to nothing, so "  Board title " is
    // used and gives "Board title".
    const std::vector<Case> cases = {
        {"root title trimmed", boardWithRoot("  Cell biology \n").id, "Cell biology"},
        {"a root title of 130 characters", boardWithRoot(long130).id, long130.substr(0, 119) + ellipsis},
        {"a root title of exactly 120", boardWithRoot(exactly120).id, exactly120},
        {"a new board without a root", board(std::nullopt, "New Board").id, "New Board"},
        {"no stored board", Uuid::random(), "Untitled"},
        {"a root id that names no node", board(missingRoot, "Own title").id, "Own title"},
        {"no root and a blank board title", board(std::nullopt, "   ").id, "Untitled"},
        {"a blank root title", boardWithRoot(" \n\t", "  Board title ").id, "Board title"},
        {"blank root and board titles", boardWithRoot("\n", " ").id, "Untitled"},
    };
    std::vector<Uuid> ids;
    for (const Case& k : cases) {
        // The static function answers at once; the loaded map must agree with it for the same ids
        // below.
        EXPECT_EQ(WorkspaceTabModel::title(BoardLibraryUseCase(graphs, nodes), k.board), k.expected)
            << k.name;
        ids.push_back(k.board);
    }
    const auto titles = load(ids);
    // Stops here on a wrong size, since at() throws for an absent id. Equal sizes also show that
    // an id without a stored board still gets an entry.
    ASSERT_EQ(titles.size(), cases.size());
    for (const Case& k : cases) EXPECT_EQ(titles.at(k.board), k.expected) << k.name;
}

TEST_F(WorkspaceTabModelTest, UnreadableBoardsAndRootsFallBack) {
    const auto readable = boardWithRoot("Root", "Board");
    const auto rootFails = boardWithRoot("Root of the second", "Second board");
    // Only this node's fetch fails, so the board itself is still read and its own title takes
    // over.
    nodes->fail("fetch", *rootFails.rootNodeId);
    EXPECT_EQ(load({readable.id, rootFails.id}),
              (std::map<Uuid, std::string>{{readable.id, "Root"}, {rootFails.id, "Second board"}}));
    graphs->failOn({"fetchGraph"});
    EXPECT_EQ(load({readable.id}), (std::map<Uuid, std::string>{{readable.id, "Untitled"}}));
}

TEST_F(WorkspaceTabModelTest, EachLoadReplacesTheWholeMapAndNotifiesOnlyChanges) {
    const auto one = boardWithRoot("One"), two = boardWithRoot("Two");
    QSignalSpy changed(&model, &WorkspaceTabModel::boardTitlesChanged);
    EXPECT_EQ(load({one.id, two.id, one.id}).size(), 2u);  // a repeated id is one entry
    EXPECT_EQ(changed.count(), 1);
    load({two.id, one.id});
    EXPECT_EQ(changed.count(), 1);  // the same map: nobody is told
    EXPECT_EQ(load({two.id}), (std::map<Uuid, std::string>{{two.id, "Two"}}));  // closed boards go
    EXPECT_TRUE(load({}).empty());
    // One signal for the first map, none for the reordered ids, one when the first board goes and
    // one when the map empties make three.
    EXPECT_EQ(changed.count(), 3);
}

// The tab strip loads again whenever the open boards change; a load that is slow to come back
// never replaces the titles of a newer one.
TEST_F(WorkspaceTabModelTest, TheNewestLoadWins) {
    const auto old = boardWithRoot("Closed meanwhile"), current = boardWithRoot("Open now");
    auto gate = std::make_shared<Gate>();
    graphs->setBefore([gate](const std::string& operation) {
        if (operation == "fetchGraph") gate->pass();
    });
    model.loadTitles({old.id});
    // The first load has to be held inside its fetch before the hook is removed; otherwise it
    // could finish first and the order would not be tested.
    ASSERT_TRUE(gate->awaitEntered());
    graphs->setBefore({});
    model.loadTitles({current.id});
    // Waits for the map and not for isLoading, as the older load is still held at the gate.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.boardTitles().size() == 1; }));
    gate->open();
    // The released load needs its chance to deliver, or the check would pass before the old title
    // could arrive.
    test::settle();
    EXPECT_EQ(model.boardTitles(), (std::map<Uuid, std::string>{{current.id, "Open now"}}));
}

// Following the boards, the titles load at once, again when the open boards change and again
// when the library's rows load (a board renamed there), and no longer once the follower is gone.
TEST_F(WorkspaceTabModelTest, TheTitlesFollowTheOpenBoardsAndTheLibraryWhileTheirFollowerLives) {
    WorkspaceManager workspace{boards, preferences};
    const auto sidebar = makeSidebarModel(workspace);
    const auto first = boardWithRoot("First"), second = boardWithRoot("Second");
    workspace.open(first.id);
    auto follower = std::make_unique<QObject>();
    // Both conditions count: the map could match while a further load is still under way.
    const auto titlesBecome = [&](const std::map<Uuid, std::string>& expected) {
        return QTest::qWaitFor([&] { return !model.isLoading() && model.boardTitles() == expected; });
    };

    model.followBoards(workspace, *sidebar, follower.get());
    EXPECT_TRUE(titlesBecome({{first.id, "First"}})) << "loaded at once";
    workspace.open(second.id);
    EXPECT_TRUE(titlesBecome({{first.id, "First"}, {second.id, "Second"}})) << "a board opened";
    sidebar->renameBoard(second.id, "Renamed in the library");
    EXPECT_TRUE(titlesBecome({{first.id, "First"}, {second.id, "Renamed in the library"}}))
        << "the library's rows loaded again";

    follower.reset();
    workspace.close(first.id);
    test::settle();
    // Closing the first board would leave one title if the model still followed, so two entries
    // show that no load came of it.
    EXPECT_EQ(model.boardTitles().size(), 2u) << "nobody follows any more";
}

}  // namespace
}  // namespace kelvra
