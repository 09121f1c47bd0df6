// Board moves, crumb texts and restores over the real library, workspace and canvas models.

#include <gtest/gtest.h>

#include "support/navigation_fixture.h"

namespace kelvra::test::navigation {
namespace {

using Destination = NavigationHistory::Destination;
using Kind = NavigationHistory::Kind;

class BoardNavigatorTest : public NavigationFixture {};

TEST_F(BoardNavigatorTest, CrumbTextsFollowTheLibraryAndThePosts) {
    auto root = add("Old");
    const auto renamed = board(root, "Old");
    loadLibrary();
    // The title is taken from the library at this moment, so the entry stores "Old".
    navigator.recordBoard(renamed.id);
    navigator.recordBoard(Uuid::random());  // not listed: recorded without a title
    // Boards the library does not list keep their stored titles: blank and with leading spaces.
    history.record(Destination::make(Kind::board, Uuid::random(), " \n "));
    // Only a title that is blank throughout is dropped; this one keeps its two leading spaces,
    // hence the three spaces in "Board:   Seas".
    history.record(Destination::make(Kind::board, Uuid::random(), "  Seas"));

    // The test renames only the root node and leaves the board made with "Old" alone, so the crumb
    // "Board: New" must come from the root's title. The reload is needed because crumbs read the
    // library and not the store.
    root.title = "New";
    storeNodes->update(root);
    reloadLibrary();

    const Uuid known = Uuid::random(), unknown = Uuid::random(), stored = Uuid::random();
    // Only this post has a title to look up. An entry with an empty title then reads "Post:
    // Hello", one that is not found shows its stored title ("Kept"), and with neither, or only
    // spaces, just "Post" is left.
    posts.titles[known] = "Hello";
    history.record(Destination::make(Kind::postDetail, known, ""));
    history.record(Destination::make(Kind::postDetail, unknown, ""));
    history.record(Destination::make(Kind::postDetail, stored, "Kept"));
    history.record(Destination::make(Kind::postDetail, Uuid::random(), "  "));
    history.record(Destination::make(Kind::search, std::nullopt, "Search"));

    EXPECT_EQ(historyTexts(),
              (std::vector<std::string>{"Board: New", "Board", "Board", "Board:   Seas", "Post: Hello",
                                        "Post", "Post: Kept", "Post", "Search"}));
    EXPECT_EQ(history.entries()[0].title, "Old");  // the stored title stays the first one
}

TEST_F(BoardNavigatorTest, ALockedBoardOpensOnlyAfterAuthentication) {
    const auto plain = boardWithRoot("Plain", "Plain");
    const auto locked = boardWithRoot("Secret", "Secret");
    locks.storeLock(locked.id, true);
    loadLibrary();

    // An unlocked board opens without a question.
    navigator.navigateToBoard(plain.id);
    EXPECT_TRUE(unlocks.asked.empty());
    EXPECT_EQ(workspace.activeBoardId(), plain.id);

    unlocks.answer = false;
    navigator.navigateToBoard(locked.id);
    ASSERT_EQ(unlocks.asked.size(), 1u);
    // The question carries the board's id and title, so the user can be told which board is meant.
    EXPECT_EQ(unlocks.asked[0], std::make_pair(locked.id, std::string("Secret")));
    EXPECT_EQ(workspace.activeBoardId(), plain.id);
    EXPECT_FALSE(workspace.isOpen(locked.id));
    // Holds for the successful move to the plain board as well: navigateToBoard records nothing by
    // itself.
    EXPECT_TRUE(history.entries().empty());

    unlocks.answer = true;
    navigator.navigateToBoard(locked.id);
    EXPECT_EQ(workspace.activeBoardId(), locked.id);
    // Unlocked for this run: no second question.
    navigator.navigateToBoard(plain.id);
    navigator.navigateToBoard(locked.id);
    // One question was refused and one granted; going back to the unlocked board added none.
    EXPECT_EQ(unlocks.asked.size(), 2u);
}

TEST_F(BoardNavigatorTest, SearchResultRecordsTheSearchThenSelectsAndRecordsItsBoard) {
    const auto root = add("Oceans");
    const auto child = add("Tides", root);
    const auto oceans = board(root, "Oceans");
    loadLibrary();
    sidebar->presentOverlay();
    // Opening the result's board again changes nothing in the workspace, so the entry for it has
    // to come from the navigation itself and not from a change of the active board.
    workspace.open(oceans.id);  // already the active board
    // Puts the board into the history before the search. The expected list still names it once,
    // after "Search": recording it again moves the entry to the end instead of adding a second.
    navigator.recordBoard(oceans.id);

    navigator.navigateToSearchResult(SearchResult{child.id, "Tides", "Oceans > Tides", oceans.id});
    // The selection arrives later, through the event loop, so the test waits for it before it
    // checks the rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas.selectedNodeId() == child.id; }));
    EXPECT_FALSE(sidebar->overlay().isPresented);
    EXPECT_EQ(workspace.activeBoardId(), oceans.id);
    EXPECT_EQ(historyTexts(), (std::vector<std::string>{"Search", "Board: Oceans"}));
    // Accepts either stage: the request to centre the node is still pending, or the layout already
    // has both nodes, the root and its child.
    EXPECT_TRUE(canvas.pendingCenterTarget() || graph.layoutNodes().size() == 2u);
}

TEST_F(BoardNavigatorTest, SearchResultOnALockedBoardShowsNothingWithoutAuthentication) {
    const auto root = add("Vault");
    const auto child = add("Combination", root);
    const auto vault = board(root, "Vault");
    locks.storeLock(vault.id, true);
    loadLibrary();
    sidebar->presentOverlay();

    unlocks.answer = false;
    navigator.navigateToSearchResult(SearchResult{child.id, "Combination", "", vault.id});
    // Lets background work and queued events finish first; otherwise a selection that came late
    // would go unnoticed by the checks below.
    test::settle(pool);
    QCoreApplication::processEvents();
    ASSERT_EQ(unlocks.asked.size(), 1u);
    EXPECT_EQ(unlocks.asked[0].second, "Vault");
    EXPECT_FALSE(canvas.selectedNodeId());
    EXPECT_FALSE(canvas.pendingCenterTarget());
    EXPECT_FALSE(workspace.isOpen(vault.id));
    // Not even the search is recorded, so the authentication has to come before the first change
    // to the history.
    EXPECT_TRUE(history.entries().empty());

    unlocks.answer = true;
    navigator.navigateToSearchResult(SearchResult{child.id, "Combination", "", vault.id});
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas.selectedNodeId() == child.id; }));
    // After the refusal the same result works in full once access is granted; the failed attempt
    // leaves no trace in the history.
    EXPECT_EQ(historyTexts(), (std::vector<std::string>{"Search", "Board: Vault"}));
}

TEST_F(BoardNavigatorTest, RestorePerKind) {
    const auto first = boardWithRoot("A", "A");
    const auto locked = boardWithRoot("L", "L");
    locks.storeLock(locked.id, true);
    loadLibrary();
    const Uuid post = Uuid::random();

    // A post over the page: the post opens and is recorded; the tab stays.
    router.setActiveTab(MainTab::myPosts);
    // Restoring a post goes through the history as well, which is why one entry is expected below
    // although the test recorded none.
    navigator.restore(Destination::make(Kind::postDetail, post, "P"));
    EXPECT_EQ(router.postDetail(), (PostDetailTarget{post, std::nullopt}));
    EXPECT_EQ(router.activeTab(), MainTab::myPosts);
    EXPECT_EQ(history.entries().size(), 1u);

    // The user's posts while a post is open: the post closes.
    navigator.restore(Destination::make(Kind::myPosts, std::nullopt, "My Discussions"));
    EXPECT_FALSE(router.postDetail());
    EXPECT_EQ(router.activeTab(), MainTab::myPosts);

    navigator.restore(Destination::make(Kind::discussions, std::nullopt, "Discussions"));
    EXPECT_EQ(router.activeTab(), MainTab::discussions);

    // A board: opened, post closed, back on the canvas.
    router.setPostDetail(PostDetailTarget{post, std::nullopt});
    // Three things must change together: the board becomes active, the post set just above closes,
    // and the tab goes from discussions to the canvas. A post left open would still cover the
    // board.
    navigator.restore(Destination::make(Kind::board, first.id, "A"));
    EXPECT_EQ(workspace.activeBoardId(), first.id);
    EXPECT_FALSE(router.postDetail());
    EXPECT_EQ(router.activeTab(), MainTab::canvas);

    // A locked board whose authentication is refused: nothing changes.
    unlocks.answer = false;
    // Moves away from the canvas first: the step before ended there, so an unwanted switch to it
    // would not show.
    router.setActiveTab(MainTab::myPosts);
    navigator.restore(Destination::make(Kind::board, locked.id, "L"));
    // The only question so far: restoring the unlocked board above asked nothing.
    EXPECT_EQ(unlocks.asked.size(), 1u);
    EXPECT_EQ(workspace.activeBoardId(), first.id);
    EXPECT_EQ(router.activeTab(), MainTab::myPosts);

    // The search: the overlay opens with what it held, and the search is recorded.
    navigator.restore(Destination::make(Kind::search, std::nullopt, "Search"));
    EXPECT_TRUE(sidebar->overlay().isPresented);
    // Only the last entry is checked, since the steps above have added entries of their own.
    EXPECT_EQ(history.entries().back().kind, Kind::search);

    // Without a reference nothing happens.
    const auto before = history.entries();
    navigator.restore(Destination::make(Kind::board, std::nullopt, "X"));
    navigator.restore(Destination::make(Kind::postDetail, std::nullopt, "X"));
    EXPECT_EQ(history.entries(), before);
    EXPECT_EQ(workspace.activeBoardId(), first.id);
}

}  // namespace
}  // namespace kelvra::test::navigation
