// The main window's reactions: board loads and records, the detail panel window, generation
// ends, notification polling, sheets and alerts, the canvas area's lock and export rules, and
// the relock of a board whose concept is shown.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

#include "support/navigation_fixture.h"

namespace kelvra::test::navigation {
namespace {

using Kind = NavigationHistory::Kind;
// The exact texts the fixture's window calls are recorded under. The tests compare whole lists of
// them, so both the number of calls and their order count: open comes before front.
const std::string kOpen = "open:detail-panel", kOut = "out:detail-panel", kFront = "front:detail-panel";

class MainWindowModelTest : public NavigationFixture {
protected:
    // Opens the board and waits until the window has loaded it.
    void openAndLoad(const Uuid& id) {
        // Both conditions are waited for, because the loaded flag alone does not say which board
        // it speaks of; the id ties it to the one just opened. The helper returns void because
        // ASSERT_TRUE needs that.
        workspace.open(id);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window->activeBoardLoaded() && graph.activeBoardId() == id; }));
    }
    // Runs what is waiting in the event loop. The tests call it between a change of selection or
    // of the generation flags and the check of the recorded window calls, which would otherwise be
    // read too early.
    void runQueued() { QCoreApplication::processEvents(); }
};

TEST_F(MainWindowModelTest, WithoutABoardNothingLoadsAndNothingIsRecorded) {
    auto& model = makeWindow();
    model.appear();
    // With no board there is nothing to wait for, so the flag reads true although no graph is
    // active. Code that needs a board must check the id as well, not just this flag.
    EXPECT_TRUE(model.activeBoardLoaded());
    EXPECT_FALSE(graph.activeBoardId());
    EXPECT_TRUE(history.entries().empty());
    EXPECT_EQ(model.canvasAreaContent(), CanvasAreaContent::composer);
    // Appearing hands the detail exactly one load, for no concept, so the panel starts out empty.
    EXPECT_EQ(loads, (std::vector<std::optional<Uuid>>{std::nullopt}));
}

TEST_F(MainWindowModelTest, SwitchingBoardsLoadsRecordsOnceAndResetsTheBannerDismissal) {
    const auto a = boardWithRoot("A", "A");
    const auto b = boardWithRoot("B", "B");
    loadLibrary();
    auto& model = makeWindow();
    model.appear();
    openAndLoad(a.id);
    // Set to true here so that the reset after the switch can be seen; false is also what an
    // untouched flag would show.
    model.setGraphHealthDismissed(true);

    // The spy is created after board A has loaded, so it counts the signals of the second switch
    // alone.
    QSignalSpy loaded(&model, &MainWindowModel::activeBoardLoadedChanged);
    workspace.open(b.id);
    // Read straight after the open, with no event processed: the flag drops and the banner's
    // dismissal is reset within the call itself, not when the new graph arrives.
    EXPECT_FALSE(model.activeBoardLoaded());
    EXPECT_FALSE(model.graphHealthDismissed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.activeBoardLoaded(); }));
    EXPECT_EQ(graph.activeBoardId(), b.id);
    EXPECT_EQ(historyTexts(), (std::vector<std::string>{"Board: A", "Board: B"}));
    // One signal for the fall to false and one for the return to true. A third would mean that
    // listeners hear of a switch that changed nothing.
    EXPECT_EQ(loaded.count(), 2);
}

TEST_F(MainWindowModelTest, DetailPanelFollowsTheSelection) {
    const auto root = add("Root", std::nullopt, "Has text");
    // Spaces and a line break are content in the store, but count as no explanation for the panel.
    const auto blank = add("Blank", root, "  \n");
    const auto filled = add("Filled", root, "Text");
    const auto b = board(root, "B");
    loadLibrary();
    auto& model = makeWindow();
    model.appear();
    openAndLoad(b.id);

    struct Row {
        const char* name;
        std::optional<Uuid> select;
        std::vector<std::string> calls;
    };
    // The order of the rows matters: each starts from the selection the row before left, so each
    // is a real change, and the last one clears a selection that exists. An id that is not among
    // the loaded nodes opens the panel, since nothing is known about its content being empty.
    for (const Row& row : std::vector<Row>{
             {"explanation: opened and raised", filled.id, {kOpen, kFront}},
             {"empty explanation: hidden", blank.id, {kOut}},
             {"not loaded: opened", Uuid::random(), {kOpen, kFront}},
             {"cleared: left as it is", std::nullopt, {}},
         }) {
        windows.calls.clear();
        loads.clear();
        canvas.setSelectedNodeId(row.select);
        runQueued();
        EXPECT_EQ(windows.calls, row.calls) << row.name;
        // The detail is loaded exactly once per change, even where the panel is hidden or left
        // alone; clearing passes on nullopt so that the old concept is dropped.
        EXPECT_EQ(loads, (std::vector<std::optional<Uuid>>{row.select})) << row.name;
    }
}

TEST_F(MainWindowModelTest, ABoardSwitchOrCloseEmptiesTheDetailOfTheOldBoard) {
    const auto rootA = add("Root A", std::nullopt, "Text");
    const auto childA = add("Child A", rootA, "Text");
    const auto a = board(rootA, "A");
    const auto b = boardWithRoot("Root B", "B");
    loadLibrary();
    auto& model = makeWindow();
    model.appear();

    struct Row {
        const char* name;
        std::function<void()> leave;  // what takes board A off the screen
    };
    // In the last row B is closed first, while A is still the active tab, so closing A afterwards
    // leaves no board at all. In the row before, B remains open to take A's place.
    for (const Row& row : std::vector<Row>{
             {"another tab", [&] { workspace.activate(b.id); }},
             {"A's tab closed", [&] { workspace.close(a.id); }},
             {"every tab closed", [&] { workspace.close(b.id), workspace.close(a.id); }},
         }) {
        // B is opened first and A second, so A is active and B stands ready as the other tab. This
        // also opens again whatever the previous row closed.
        workspace.open(b.id);
        openAndLoad(a.id);
        canvas.setSelectedNodeId(childA.id);
        runQueued();
        // Proves that the child was really shown; without it the checks below would also pass on a
        // detail that had been empty all along.
        ASSERT_EQ(loads.back(), childA.id) << row.name;

        row.leave();
        // No events are run between leaving and this check: the selection and the detail must be
        // emptied within the call, before the next board has loaded.
        EXPECT_FALSE(canvas.selectedNodeId()) << row.name;
        EXPECT_EQ(loads.back(), std::nullopt) << row.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.activeBoardLoaded(); })) << row.name;
        // Asked again after the load, so that the end of loading cannot bring the old board's
        // selection back.
        EXPECT_FALSE(canvas.selectedNodeId()) << row.name;
    }
}

// The end of the wait opens the panel at once for a plain generation. If the pop-up started it,
// the opening is held back until the pop-up's own flag falls, and then the panel is raised too. UI
// testing or a missing selection suppresses both.
TEST_F(MainWindowModelTest, GenerationEndsOpenTheDetailPanel) {
    const auto root = add("Root", std::nullopt, "Text");
    const auto b = board(root, "B");
    loadLibrary();
    struct Row {
        const char* name;
        bool uiTesting;
        bool selected;
        bool fromPopupDuringWait;
        std::vector<std::string> afterWait, afterPopup;
    };
    for (const Row& row : std::vector<Row>{
             {"plain", false, true, false, {kOpen}, {}},
             {"from the pop-up", false, true, true, {}, {kOpen, kFront}},
             {"--ui-testing", true, true, true, {}, {}},
             {"no selection", false, false, true, {}, {}},
         }) {
        // The window of the previous row goes first, so the resets below reach no window and
        // record nothing. The selection models outlive it and would otherwise carry their flags
        // into the next row.
        window.reset();
        canvas.setSelectedNodeId(std::nullopt);
        selection.setAwaitingGenerate(false);
        selection.setGeneratingFromPopup(false);
        auto& model = makeWindow(LaunchOptions{.uiTesting = row.uiTesting});
        model.appear();
        openAndLoad(b.id);
        if (row.selected) canvas.setSelectedNodeId(root.id);
        runQueued();
        // The wait has to begin before it can end: the reaction is to the change from true to
        // false, so the flag is raised first and the pop-up flag is set while it is up.
        selection.setAwaitingGenerate(true);
        if (row.fromPopupDuringWait) selection.setGeneratingFromPopup(true);
        // Drops the calls that selecting the root made. From here the list holds what the end of
        // the wait causes and nothing else.
        windows.calls.clear();
        selection.setAwaitingGenerate(false);
        runQueued();
        EXPECT_EQ(windows.calls, row.afterWait) << row.name;
        // Emptied again to tell the two moments apart: for the pop-up row the first list must be
        // empty and the second must hold open and front.
        windows.calls.clear();
        if (row.fromPopupDuringWait) selection.setGeneratingFromPopup(false);
        runQueued();
        EXPECT_EQ(windows.calls, row.afterPopup) << row.name;
    }
}

TEST_F(MainWindowModelTest, SkipOnboardingCompletesTheTourOnFirstAppearance) {
    auto& plain = makeWindow();
    plain.appear();
    EXPECT_EQ(toursCompleted, 0);
    auto& skipping = makeWindow(LaunchOptions::fromArguments({"kelvra", "--skip-onboarding"}));
    skipping.appear();
    // The second appearance must not complete the tour again; the count of 1 below covers both
    // calls, with the plain window having added 0.
    skipping.appear();
    EXPECT_EQ(toursCompleted, 1);
    // Arguments are matched as whole texts: a value after an equals sign or a trailing space makes
    // them unknown, and the option stays off.
    EXPECT_FALSE(LaunchOptions::fromArguments({"--skip-onboarding=1", "--ui-testing "}).skipOnboarding);
    EXPECT_FALSE(LaunchOptions::fromArguments({"--ui-testing "}).uiTesting);
}

TEST_F(MainWindowModelTest, NotificationPollingFollowsOnlyLaterSignInChanges) {
    notifications.signedIn = true;  // already signed in when the window appears: nothing starts
    auto& model = makeWindow();
    model.appear();
    EXPECT_TRUE(notifications.calls.empty());
    notifications.setSignedIn(false);
    notifications.setSignedIn(true);
    notifications.setSignedIn(true);
    model.applicationBecameActive();
    // Signing out gives "stop", signing in gives "start" and "load", the repeated sign-in adds
    // nothing, and becoming active gives "refresh".
    EXPECT_EQ(notifications.calls, (std::vector<std::string>{"stop", "start", "load", "refresh"}));
}

TEST_F(MainWindowModelTest, PagesAndPostsAreRecorded) {
    const auto a = boardWithRoot("A", "A");
    loadLibrary();
    auto& model = makeWindow();
    model.appear();
    const Uuid first = Uuid::random(), second = Uuid::random();
    // Only the first post gets a title, so the second shows how an entry without one is listed.
    posts.titles[first] = "First";

    router.setActiveTab(MainTab::canvas);  // no change: nothing
    router.setActiveTab(MainTab::discussions);
    router.setActiveTab(MainTab::canvas);  // no board: nothing
    router.setActiveTab(MainTab::myPosts);
    router.setPostDetail(PostDetailTarget{first, std::nullopt});
    router.setPostDetail(PostDetailTarget{second, std::nullopt});  // another post in its place (the bell)
    EXPECT_EQ(historyTexts().back(), "Post") << "recorded, with no title known";
    router.setPostDetail(PostDetailTarget{second, Uuid::random()});  // a comment of the same post: nothing
    router.setPostDetail(std::nullopt);
    router.setPostDetail(PostDetailTarget{second, std::nullopt});  // listed already: stays last
    // Returning to the second post adds no entry: it was already last. The comment target did not
    // add one either, since the post's id decides which place it is.
    EXPECT_EQ(historyTexts(),
              (std::vector<std::string>{"Discussions", "My Discussions", "Post: First", "Post"}));
    // The stored title is the bare one; the "Post: " before it is added when the entry is
    // displayed.
    EXPECT_EQ(history.entries()[2].title, "First");
    router.setPostDetail(PostDetailTarget{first, Uuid::random()});  // back to the first: it moves last
    EXPECT_EQ(historyTexts(),
              (std::vector<std::string>{"Discussions", "My Discussions", "Post", "Post: First"}));

    // The board is opened while another page is shown. Returning to the canvas then makes it the
    // latest place, unlike the earlier return to the canvas with no board open.
    openAndLoad(a.id);
    router.setActiveTab(MainTab::canvas);
    EXPECT_EQ(history.entries().back().refId, a.id);
}

TEST_F(MainWindowModelTest, SheetsAlertsAndTheTeachMeHandOver) {
    auto& model = makeWindow();
    model.appear();

    // The export error alert: closing it clears the message.
    exports.setErrorMessage("Disk full");
    accountSheets.closeExportError();
    EXPECT_FALSE(exports.errorMessage());

    // "openTeachMeWithBook": a book opens Teach Me with it; anything else is ignored.
    teachMe.receiveTeachMeRequest(QVariant::fromValue(QString("Book")));
    // Neither a value of another type nor an empty QVariant may open the sheet or leave a book
    // behind, which is why both flags are checked after the two calls.
    teachMe.receiveTeachMeRequest(QVariant());
    EXPECT_FALSE(teachMe.teachMePresented());
    EXPECT_FALSE(teachMe.pendingTeachBook());
    HostedBook book;
    book.id = "b-1";
    book.title = "Biology";
    // The status does not decide whether the book is taken: an archived one is handed over, and
    // the comparison below expects it complete.
    book.status = "archived";
    teachMe.receiveTeachMeRequest(QVariant::fromValue(book));
    EXPECT_TRUE(teachMe.teachMePresented());
    EXPECT_EQ(teachMe.pendingTeachBook(), book);
    // Closing the sheet leaves the pending book in place, which is what lets the next opening
    // offer it again.
    teachMe.setTeachMePresented(false);
    teachMe.openTeachMe();  // the top bar's button offers the same book again
    EXPECT_EQ(teachMe.pendingTeachBook(), book);

    // Switching between the account sheets leaves one asked for; completing clears the entry flag.
    accountSheets.requestLogin();
    // The switch has to lower one flag and raise the other. If both stayed up, two sheets would be
    // asked for at once.
    accountSheets.loginWantsRegistration();
    EXPECT_FALSE(router.requiresLogin());
    EXPECT_TRUE(router.requiresRegistration());
    // The registration form is reset each time it is asked for, from the login sheet as well as
    // directly, so the count is 1 here and 2 after the direct request.
    EXPECT_EQ(registrationResets, 1);
    accountSheets.registrationWantsLogin();
    EXPECT_FALSE(router.requiresRegistration());
    EXPECT_TRUE(router.requiresLogin());
    // Raised by hand, so that its fall below can be put down to the finished login.
    router.setPendingDiscussionsEntry(true);
    accountSheets.finishLogin();
    EXPECT_FALSE(router.requiresLogin());
    EXPECT_FALSE(router.pendingDiscussionsEntry());
    accountSheets.requestRegistration();
    EXPECT_EQ(registrationResets, 2);
    accountSheets.finishRegistration();
    EXPECT_FALSE(router.requiresRegistration());

    accountSheets.openProfile();
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"open:profile"}));
}

TEST_F(MainWindowModelTest, AFailedAccountDeletionIsShownWithItsText) {
    auto& model = makeWindow();
    model.appear();
    accounts.failure = "The server could not delete the account.";
    accountSheets.deleteAccount();
    EXPECT_EQ(accountSheets.accountErrorMessage(), "The server could not delete the account.");
    // The message is cleared before the second try, so its absence afterwards shows that a
    // successful deletion sets none, not that it clears an old one.
    accountSheets.setAccountErrorMessage(std::nullopt);
    accounts.failure.reset();
    accountSheets.deleteAccount();
    EXPECT_FALSE(accountSheets.accountErrorMessage());
    EXPECT_EQ(accounts.deletions, 2);

    // Without accounts the stand-in says so.
    UnavailableAccounts unavailable;
    // Starts out empty, so the comparison also proves that the callback ran, and that it ran
    // before deleteAccount returned.
    std::optional<std::string> said;
    unavailable.deleteAccount([&](const std::optional<std::string>& failure) { said = failure; });
    EXPECT_EQ(said, UnavailableAccounts::kNotAvailable);
}

TEST_F(MainWindowModelTest, LockCasesOfTheActiveBoard) {
    const auto plain = boardWithRoot("Plain");
    const auto locked = boardWithRoot("Locked");
    const auto lifted = boardWithRoot("Lifted");
    // Two separate facts make up the lock: the stored one and the set of boards lifted for now. A
    // board is covered when it is stored as locked and is not in the lifted set, so "Lifted"
    // counts as open although its lock is still stored.
    locks.storeLock(locked.id, true);
    locks.storeLock(lifted.id, true);
    locks.setLifted({lifted.id});
    loadLibrary();
    auto& model = makeWindow();
    model.appear();
    EXPECT_FALSE(model.activeBoardEffectivelyLocked());  // no board

    struct Row {
        const char* name;
        Uuid board;
        bool locked;
        std::string title;
    };
    // An id that the library does not know is treated as not locked, and its title falls back to a
    // neutral text instead of an empty one.
    const Uuid unlisted = Uuid::random();
    for (const Row& row : std::vector<Row>{{"not locked", plain.id, false, "Plain"},
                                           {"locked", locked.id, true, "Locked"},
                                           {"unlocked this session", lifted.id, false, "Lifted"},
                                           {"not listed", unlisted, false, "This board"}}) {
        // Opened without waiting for the graph: the lock and the title follow the active id at
        // once, so a locked board is covered before its content has arrived.
        workspace.open(row.board);
        EXPECT_EQ(model.activeBoardEffectivelyLocked(), row.locked) << row.name;
        EXPECT_EQ(model.lockedBoardTitle(), row.title) << row.name;
    }

    // "Unlock" asks with the board's title and the overlay goes once granted.
    workspace.open(locked.id);
    // A refused request must leave the board covered. The same call is then repeated with a
    // granted one, so the answer is the sole difference between the two.
    unlocks.answer = false;
    model.unlockActiveBoard();
    EXPECT_TRUE(model.activeBoardEffectivelyLocked());
    unlocks.answer = true;
    model.unlockActiveBoard();
    EXPECT_FALSE(model.activeBoardEffectivelyLocked());
    // The refused press counts too: each press asks anew, and no earlier answer is reused.
    EXPECT_EQ(unlocks.asked.size(), 2u);
    EXPECT_EQ(unlocks.asked[1].second, "Locked");
}

TEST_F(MainWindowModelTest, RelockWithTheDetailPanelOpenClearsWhatWasShown) {
    const auto root = add("Secret", std::nullopt, "Text");
    const auto b = board(root, "Vault");
    locks.storeLock(b.id, true);
    // The lock is stored but lifted, so the board can be shown first. Taking the lift away later
    // is then all it needs to become locked again.
    locks.setLifted({b.id});
    loadLibrary();
    auto& model = makeWindow();
    model.appear();
    openAndLoad(b.id);
    canvas.setSelectedNodeId(root.id);
    runQueued();
    // Confirms that the panel really was open, and empties both records next so that the checks
    // see the relock alone.
    ASSERT_EQ(windows.calls, (std::vector<std::string>{kOpen, kFront}));
    windows.calls.clear();
    loads.clear();

    // The lifted set is replaced as a whole, so an empty one locks the board again. The selection,
    // the detail and the panel are checked without running the event loop: nothing secret may stay
    // visible until the next event.
    locks.setLifted({});  // idle time-out or sleep
    EXPECT_TRUE(model.activeBoardEffectivelyLocked());
    EXPECT_FALSE(canvas.selectedNodeId());
    EXPECT_EQ(loads.back(), std::nullopt);
    EXPECT_EQ(windows.calls, (std::vector<std::string>{kOut}));

    // While covered, a selection (a search hit, a click that slipped through) loads nothing.
    loads.clear();
    windows.calls.clear();
    canvas.setSelectedNodeId(root.id);
    runQueued();
    EXPECT_FALSE(canvas.selectedNodeId());
    // Loads of nullopt are allowed, because taking the selection back may empty the detail again.
    // What must not appear is a load with an id.
    EXPECT_TRUE(std::none_of(loads.begin(), loads.end(), [](auto& id) { return id.has_value(); }));
    EXPECT_TRUE(windows.calls.empty());
}

TEST_F(MainWindowModelTest, ExportToMarketSignedInAndOut) {
    const auto b = boardWithRoot("Root", "B");
    loadLibrary();
    auto& model = makeWindow();
    model.appear();
    openAndLoad(b.id);
    EXPECT_TRUE(model.showsExportToMarket());
    EXPECT_FALSE(model.showsEmptyBoardComposer());

    // Signed out, the press asks for a login and publishes nothing. It is not remembered either:
    // after signing in a second press is needed, and exactly one request is recorded.
    accountSheets.exportToMarket();
    EXPECT_TRUE(router.requiresLogin());
    EXPECT_TRUE(exports.publishRequests.empty());

    accounts.signedIn = true;
    accountSheets.exportToMarket();
    EXPECT_EQ(exports.publishRequests, (std::vector<Uuid>{b.id}));
    EXPECT_TRUE(exports.showPublishSheet());

    // Locked: the button goes.
    locks.storeLock(b.id, true);
    // The lock was stored after the library had been loaded, so the library is read again before
    // the window is asked.
    reloadLibrary();
    EXPECT_FALSE(model.showsExportToMarket());
}

TEST_F(MainWindowModelTest, HealthBannerByNodeCountAndItsDismissal) {
    struct Row {
        int nodes;
        std::optional<GraphHealthWarning> expected;
    };
    // Both limits are exclusive: 1500 gives no warning and 1501 does, 1800 is still the mild one
    // and 1801 is critical. The remaining number is 2000 less the count, so 1801 leaves 199, and
    // it stops at 0, so 2100 does not show -100.
    for (const Row& row : std::vector<Row>{
             {1500, std::nullopt},
             {1501,
              GraphHealthWarning{"This map is getting large (1501 concepts). Consider focusing on key areas.",
                                 false}},
             {1800,
              GraphHealthWarning{"This map is getting large (1800 concepts). Consider focusing on key areas.",
                                 false}},
             {1801, GraphHealthWarning{"Approaching the map size limit — 199 concepts remaining.", true}},
             {2000, GraphHealthWarning{"Approaching the map size limit — 0 concepts remaining.", true}},
             {2100, GraphHealthWarning{"Approaching the map size limit — 0 concepts remaining.", true}}}) {
        EXPECT_EQ(GraphHealth::check(row.nodes), row.expected) << row.nodes;
    }

    // The banner itself: a board past 1,500, dismissed until another board is active.
    auto root = add("Root");
    std::vector<NodeInfo> many;
    // With the root this makes 1502 concepts: above 1500, but not above 1800, so the banner shows
    // and is not critical.
    for (int i = 0; i < 1501; ++i) many.push_back(NodeInfo::makeNew("C", root.id, 1, library::kT0));
    storeNodes->bulkCreateNodes(many);
    const auto large = board(root, "Large");
    const auto small = boardWithRoot("S", "Small");
    loadLibrary();
    auto& model = makeWindow();
    model.appear();
    openAndLoad(large.id);
    ASSERT_TRUE(model.healthBannerWarning());
    EXPECT_FALSE(model.healthBannerWarning()->isCritical);
    model.setGraphHealthDismissed(true);
    EXPECT_FALSE(model.healthBannerWarning());
    // The dismissal belongs to the stay on a board, not to the board: going to the small one and
    // back is enough to show the banner again.
    openAndLoad(small.id);
    openAndLoad(large.id);
    EXPECT_TRUE(model.healthBannerWarning());
}

// A board made larger than the limit (by an import or a restore) says on the banner how many of its
// concepts are not shown, in plain digits; they are counted, not loaded.
TEST_F(MainWindowModelTest, ABoardOverTheLimitSaysHowManyConceptsItHides) {
    struct Row {
        std::int64_t loaded, beyond;
        const char* message;
    };
    // Hidden concepts come before the size warnings: 1200 loaded would give no warning at all, yet
    // with 15 beyond the limit the message is critical. A count of 1 takes the singular in both
    // halves of the sentence.
    for (const Row& row : std::vector<Row>{
             {2000, 1, "This map has 1 concept beyond the 2000-concept limit; it is not shown."},
             {2000, 6445, "This map has 6445 concepts beyond the 2000-concept limit; they are not shown."},
             {2000, 1234567,
              "This map has 1234567 concepts beyond the 2000-concept limit; they are not shown."},
             {1200, 15, "This map has 15 concepts beyond the 2000-concept limit; they are not shown."}}) {
        EXPECT_EQ(GraphHealth::check(row.loaded, row.beyond), (GraphHealthWarning{row.message, true}))
            << row.beyond;
    }

    auto root = add("Root");
    std::vector<NodeInfo> many;
    // 2010 children and the root are 2011 concepts. 2000 of them are loaded, which leaves 11
    // beyond the limit.
    for (int i = 0; i < 2010; ++i) many.push_back(NodeInfo::makeNew("C", root.id, 1, library::kT0));
    storeNodes->bulkCreateNodes(many);
    const auto large = board(root, "Imported");
    const auto small = boardWithRoot("S", "Small");
    loadLibrary();
    auto& model = makeWindow();
    model.appear();
    openAndLoad(large.id);
    EXPECT_EQ(graph.allNodes().size(), 2000u);
    EXPECT_EQ(graph.nodesBeyondLimit(), 11);
    EXPECT_EQ(model.healthBannerWarning(),
              (GraphHealthWarning{
                  "This map has 11 concepts beyond the 2000-concept limit; they are not shown.", true}));
    openAndLoad(small.id);
    // The number belongs to the active graph and must fall back to 0 with the next board, or the
    // small one would inherit the banner.
    EXPECT_EQ(graph.nodesBeyondLimit(), 0);
    EXPECT_FALSE(model.healthBannerWarning());
}

// A board that goes (deleted from the library, or removed with others by an undo) takes its tab,
// its concept's window, its "Latest" entry and, when no board is left, the size banner with it.
TEST_F(MainWindowModelTest, ABoardThatGoesTakesItsTabAndEveryViewOfItWithIt) {
    struct Row {
        const char* name;
        bool alsoTheOther;  // the other open board goes too (an undo of both)
        bool fromTheLibrary;
    };
    for (const Row& row : std::vector<Row>{{"deleted from the library", false, true},
                                           {"removed by an undo", false, false},
                                           {"both removed by an undo", true, false}}) {
        auto root = add("Root");
        std::vector<NodeInfo> many;
        // 1900 children and the root are 1901 concepts, enough for the size banner, so its absence
        // at the end means something.
        for (int i = 0; i < 1900; ++i) many.push_back(NodeInfo::makeNew("C", root.id, 1, library::kT0));
        storeNodes->bulkCreateNodes(many);
        const auto large = board(root, "Large");
        const auto other = boardWithRoot("Other", "Other");
        loadLibrary();
        auto& model = makeWindow();
        model.appear();
        // The large board is opened last and is therefore the active one, while the other is there
        // to take over when it goes.
        openAndLoad(other.id);
        openAndLoad(large.id);
        ASSERT_TRUE(model.healthBannerWarning()) << row.name;
        canvas.setSelectedNodeId(many.front().id);
        runQueued();
        windows.calls.clear();

        std::vector<Uuid> gone{large.id};
        if (row.alsoTheOther) gone.push_back(other.id);
        if (row.fromTheLibrary) {
            // This way runs through the sidebar and ends later, hence the wait for the tab to
            // close. The other branch deletes the boards directly and then tells the workspace
            // about all of them in one call.
            sidebar->deleteBoard(large.id);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.isOpen(large.id); })) << row.name;
        } else {
            DeleteBoardUseCase deletion(graphs, nodes, chats, notes, versions, quizzes, mediaCleanup);
            for (const Uuid& id : gone) deletion.execute(id);
            workspace.boardsRemoved(gone);
        }
        EXPECT_FALSE(workspace.isOpen(large.id)) << row.name;
        EXPECT_EQ(workspace.isOpen(other.id), !row.alsoTheOther) << row.name;
        EXPECT_FALSE(canvas.selectedNodeId()) << row.name;
        EXPECT_EQ(loads.back(), std::nullopt) << row.name;
        // Looked for anywhere in the list, since other window calls may be recorded while the next
        // board takes over.
        EXPECT_NE(std::find(windows.calls.begin(), windows.calls.end(), kOut), windows.calls.end())
            << row.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.activeBoardLoaded(); })) << row.name;
        EXPECT_EQ(graph.activeBoardId(), row.alsoTheOther ? std::nullopt : std::optional(other.id))
            << row.name;
        EXPECT_FALSE(model.healthBannerWarning()) << row.name << ": no banner of a board that is gone";
        const auto texts = historyTexts();
        EXPECT_EQ(std::find(texts.begin(), texts.end(), "Board: Large"), texts.end()) << row.name;
        if (row.alsoTheOther) {
            EXPECT_TRUE(graph.allNodes().empty()) << row.name;
            EXPECT_FALSE(graph.currentGraph()) << row.name;
            EXPECT_TRUE(texts.empty()) << row.name;
        }
        // Cleared in this order so that no window is left to react when the workspace is emptied.
        // The history is shared by the rows: an entry left from an earlier one would break the
        // last row's check that it is empty.
        window.reset();
        workspace.reset();
        history.setEntries({});
    }
}

TEST_F(MainWindowModelTest, GeneratePopUpCallsReachTheDetailModel) {
    const auto root = add("Root");
    const auto b = board(root, "B");
    loadLibrary();
    auto& model = makeWindow();
    model.appear();
    openAndLoad(b.id);
    canvas.setSelectedNodeId(root.id);
    selection.setAwaitingGenerate(true);  // the pop-up shows while the concept waits
    model.setPopupSelectedSkills({Skill{"Socratic", "", std::nullopt, ""}});
    model.generateFromPopup(model.popupSelectedSkills(), ExpansionLevel::advanced, true, false);
    // The recorded text holds the level's number, the skill names and then the two flags in the
    // order they were passed, here true as 1 and false as 0. A swap of arguments on the way would
    // show.
    EXPECT_EQ(detail.popupCalls, (std::vector<std::string>{"generate 2 Socratic, 1 0"}));
    // Closing the pop-up clears the selection first (which empties the chosen skills), then the wait.
    std::vector<std::string> seen;
    QObject::connect(&canvas, &CanvasViewportModel::selectedNodeIdChanged,
                     [&] { seen.push_back("selection"); });
    QObject::connect(&selection, &SelectedConcept::awaitingGenerateChanged,
                     [&] { seen.push_back("awaiting " + std::to_string(selection.awaitingGenerate())); });
    model.closeGeneratePopup();
    // Each signal must come once and in this order. The list is filled by the signals themselves,
    // so it shows the order of the steps and not just the final state.
    EXPECT_EQ(seen, (std::vector<std::string>{"selection", "awaiting 0"}));
    EXPECT_FALSE(canvas.selectedNodeId());
    EXPECT_TRUE(model.popupSelectedSkills().empty());
}

TEST_F(MainWindowModelTest, UndoPressRunsTheOfferedUndo) {
    auto& model = makeWindow();
    model.appear();
    // Both undos are on offer, and the rename runs out first. The deletion is still the one shown
    // and undone, so it is the kind that decides, not the nearest expiry.
    detail.deleteExpiry = clock.now() + std::chrono::seconds(30);
    detail.renameExpiry = clock.now() + std::chrono::seconds(10);
    EXPECT_EQ(undoToast.undoToast(), UndoToastKind::conceptDeleted);
    EXPECT_EQ(undoToast.undoToastExpiry(), detail.deleteExpiry);
    QSignalSpy changed(&undoToast, &UndoToastModel::changed);
    undoToast.undo();
    EXPECT_EQ(detail.undoneDeletes, 1);
    EXPECT_EQ(changed.count(), 1);  // the canvas area looks at the toast again
    // The clock now stands exactly on the deletion's expiry, which already counts as over. The
    // rename's 10 seconds have passed as well, so nothing is left to offer.
    clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(undoToast.undoToast(), UndoToastKind::none);
    undoToast.undo();  // pressed after the window: nothing
    // The sum covers both kinds: a late press must not fall through to the rename either.
    EXPECT_EQ(detail.undoneDeletes + detail.undoneRenames, 1);
}

}  // namespace
}  // namespace kelvra::test::navigation
