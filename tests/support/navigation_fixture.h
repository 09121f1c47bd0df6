/*
 * Wires the models to one another by reference, so a call on `navigator` or the window acts on the
 * same graph, router and sidebar that a test then inspects. Members are built in the order they
 * are declared, so what is referred to stands above what refers to it. The window alone is made on
 * demand, by makeWindow, and is the first to go in the destructor. Requests that leave the models
 * end in fakes, which note them in plain lists and counters. Loads finish later, so the helpers
 * run the Qt event loop until the result shows.
 */
#pragma once

// The library, workspace and canvas models over one private in-memory store, the navigator and
// the main window's models over them, and fakes of what later features provide.

#include <QTest>
#include <QThreadPool>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "domain/layout/layout_engine.h"
#include "presentation/viewmodels/accounts/account_service.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/main_window/account_sheets_model.h"
#include "presentation/viewmodels/main_window/board_navigator.h"
#include "presentation/viewmodels/main_window/export_status_model.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/viewmodels/main_window/main_window_model.h"
#include "presentation/viewmodels/main_window/main_window_models.h"
#include "presentation/viewmodels/main_window/navigation_history.h"
#include "presentation/viewmodels/main_window/notification_polling.h"
#include "presentation/viewmodels/main_window/post_directory.h"
#include "presentation/viewmodels/main_window/undo_toast_model.h"
#include "presentation/viewmodels/main_window/window_service.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"
#include "presentation/viewmodels/teach_me/teach_me_entry_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "support/library_fixture.h"
#include "support/task_waits.h"

namespace kelvra::test::navigation {

// Notes every window call as "open:id", "out:id", "front:id".
class FakeWindows final : public WindowService {
public:
    std::vector<std::string> calls;
    void openWindow(const QString& id) override { calls.push_back("open:" + id.toStdString()); }
    void orderOut(const QString& id) override { calls.push_back("out:" + id.toStdString()); }
    void makeKeyAndOrderFront(const QString& id) override { calls.push_back("front:" + id.toStdString()); }
};

// What the window asks of the concept's models besides the selection: the pop-up's generations
// ("generate <level> <skills> <video> <audio>") and the undo records.
struct ConceptRequests {
    std::vector<std::string> popupCalls;
    std::optional<TimePoint> deleteExpiry, renameExpiry;
    int undoneDeletes = 0, undoneRenames = 0;
};

// Notes the calls without doing any polling. A test should sign in through setSignedIn: writing
// `signedIn` directly changes the answer but emits no signal.
class FakeNotifications final : public NotificationPolling {
public:
    bool signedIn = false;
    std::vector<std::string> calls;
    bool isLoggedIn() const override { return signedIn; }
    void startPolling() override { calls.push_back("start"); }
    void stopPolling() override { calls.push_back("stop"); }
    void load() override { calls.push_back("load"); }
    void refreshOnActivation() override { calls.push_back("refresh"); }
    void setSignedIn(bool value) {
        // Set before the signal, so a slot that asks isLoggedIn() already gets the new value.
        signedIn = value;
        emit loggedInChanged();
    }
};

// Signed in or not, with no account listed; a deletion answers with `failure`.
class FakeAccounts final : public AccountService {
public:
    bool signedIn = false;
    std::optional<std::string> failure;
    int deletions = 0;
    bool isLoggedIn() const override { return signedIn; }
    const std::vector<Account>& accounts() const override { return listed; }
    const std::optional<std::string>& activeEmail() const override { return active; }
    std::optional<Account> activeAccount() const override { return std::nullopt; }
    // These four drop their callback, so code that waits for `Done` stays pending.
    void switchAccount(std::string, Done) override {}
    void logout(Done) override {}
    void logoutAccount(std::string, Done) override {}
    void logoutAll(Done) override {}
    void deleteAccount(DeleteDone done) override {
        // Counted first, and answered before deleteAccount returns: the callback runs on the
        // caller's stack and already sees the new count.
        ++deletions;
        done(failure);
    }

private:
    std::vector<Account> listed;
    std::optional<std::string> active;
};

// Knows just the titles a test puts in; another id gives nullopt, as for a post that cannot be
// found.
class FakePosts final : public PostDirectory {
public:
    std::map<Uuid, std::string> titles;
    std::optional<std::string> postTitle(const Uuid& id) const override {
        auto found = titles.find(id);
        return found == titles.end() ? std::nullopt : std::optional(found->second);
    }
};

// Publishing that only notes what it was asked.
class RecordingExports final : public ExportStatusModel {
public:
    std::vector<Uuid> publishRequests;
    void openPublishSheet(const Uuid& graphId, const std::string& audience) override {
        publishRequests.push_back(graphId);
        // Fails the test, without stopping it, when a caller passes an audience. The base class
        // still handles the request, so the model's own state moves on as usual.
        EXPECT_EQ(audience, "");
        ExportStatusModel::openPublishSheet(graphId, audience);
    }
};

// The session unlock as the lock manager answers it: asks (noted) and, when granted, lifts the
// board's lock for the run before answering.
struct UnlockRequests {
    // When false, the request is still noted in `asked`, but the locks stay as they are and the
    // caller is told no.
    bool answer = true;
    std::vector<std::pair<Uuid, std::string>> asked;
};

class NavigationFixture : public library::LibraryFixture {
protected:
    ~NavigationFixture() override {
        // The window goes first, so it starts nothing more; then the pool's work ends while the
        // models it may use still exist, since members are destroyed only after this body.
        window.reset();
        test::settle(pool);
    }

    std::vector<std::string> historyTexts() {
        std::vector<std::string> texts;
        for (const auto& entry : history.entries()) texts.push_back(navigator.breadcrumbDisplayTitle(entry));
        return texts;
    }
    void loadLibrary() {
        sidebar->loadBoards();
        test::settle();
        // Ends as soon as the list has a row, so a board must be in the store before the call;
        // with none, the wait runs into its timeout and the assertion fails.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sidebar->boards().empty(); }));
    }
    // The library's rows after the store changed.
    void reloadLibrary() {
        // A copy to compare with. The wait ends only when the rows differ from it, so a store
        // change that does not show in them makes this fail.
        const auto before = sidebar->boards();
        sidebar->loadBoards();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->boards() != before; }));
    }
    void settleGraph() {
        // Waits for the reload's own callback, not for a change in the graph, so it also works
        // when the board is unchanged.
        bool done = false;
        graph.reload([&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    }
    // `store`: the notifications the window drives; none: the recording fake.
    MainWindowModel& makeWindow(LaunchOptions launch = {}, NotificationPolling* store = nullptr) {
        // The new window is built before the assignment destroys the old one, so both briefly
        // stand on the same models. A reference returned by an earlier call is no longer valid
        // afterwards.
        window = std::make_unique<MainWindowModel>(MainWindowModel::Dependencies{
            .graph = graph,
            .viewport = canvas,
            .workspace = workspace,
            .sidebar = *sidebar,
            .router = router,
            .navigator = navigator,
            .selection = selection,
            .generateFromPopup =
                [this](std::vector<Skill> skills, ExpansionLevel level, bool video, bool audio) {
                    // Each name is followed by a comma, the last one too: skills "a" and "b" at
                    // level value 1 with video and no audio are noted as "generate 1 a,b, 1 0".
                    // With no skills, two spaces stand in a row.
                    std::string names;
                    for (const auto& skill : skills) names += skill.name + ",";
                    detail.popupCalls.push_back("generate " + std::to_string(static_cast<int>(level)) + " " +
                                                names + " " + std::to_string(video) + " " +
                                                std::to_string(audio));
                },
            .windows = windows,
            .notifications = store ? *store : static_cast<NotificationPolling&>(notifications),
            .launch = launch,
            .completeTour = [this] { ++toursCompleted; },
        });
        return *window;
    }
    // The window's models as the views take them (after makeWindow).
    MainWindowModels windowModels() { return MainWindowModels{*window, accountSheets, teachMe, undoToast}; }

    // Declared first, so it is destroyed after the graph and canvas models, which hold its
    // address.
    TaskPool pool;
    WorkspaceManager workspace{boards, preferences};
    std::unique_ptr<SidebarViewModel> sidebar = makeSidebarModel(workspace);
    GraphViewModel graph{GraphViewModel::Dependencies{
        .boards = boards,
        .layoutEngine = std::make_shared<LayoutEngine>(),
        .pool = &pool,
    }};
    // The fixed budget of 1024 MB keeps the canvas's behaviour independent of the memory of the
    // machine that runs the test.
    CanvasViewportModel canvas{graph, CanvasViewportModel::Dependencies{
                                          .boards = boards,
                                          .memoryBudgetMB = [] { return std::int64_t{1024}; },
                                          .defaultMemoryBudgetMB = 1024,
                                          .pool = &pool,
                                      }};
    MainRouter router;
    NavigationHistory history;
    FakePosts posts;
    UnlockRequests unlocks;
    BoardNavigator navigator{BoardNavigator::Dependencies{
        .history = history,
        .router = router,
        .workspace = workspace,
        .sidebar = *sidebar,
        .graph = graph,
        .viewport = canvas,
        .posts = posts,
        .unlock =
            [this](const Uuid& id, const std::string& title, std::function<void(bool)> done) {
                unlocks.asked.emplace_back(id, title);
                if (unlocks.answer) {
                    // The current set is copied and added to, so boards lifted earlier stay in it.
                    // It is stored before `done` runs, because the navigator goes on from there
                    // and must find the board open.
                    auto lifted = locks.sessionUnlockedBoardIds();
                    lifted.insert(id);
                    locks.setLifted(lifted);
                }
                done(unlocks.answer);
            },
    }};
    FakeWindows windows;
    // The real selection; nothing answers its loads here, they are only noted.
    SelectedConcept selection;
    std::vector<std::optional<Uuid>> loads;
    // As a member initializer this connects during construction, once `loads` exists, so later
    // requests are noted without a call from the test. An entry may be empty, as the signal
    // carries an optional id.
    QMetaObject::Connection noteLoads = QObject::connect(
        &selection, &SelectedConcept::loadRequested, [this](std::optional<Uuid> id) { loads.push_back(id); });
    ConceptRequests detail;
    FakeNotifications notifications;
    RecordingExports exports;
    FakeAccounts accounts;
    int toursCompleted = 0, registrationResets = 0;
    AccountSheetsModel accountSheets{AccountSheetsModel::Dependencies{
        .router = router,
        .workspace = workspace,
        .windows = windows,
        .exports = exports,
        .accounts = accounts,
        .resetRegistration = [this] { ++registrationResets; },
    }};
    TeachMeEntryModel teachMe{graph};
    // The expiries are asked for through closures, so a test can set them in `detail` after
    // construction. Time comes from the fixture's clock, not the system's.
    UndoToastModel undoToast{UndoToastModel::Dependencies{
        .deleteExpiry = [this] { return detail.deleteExpiry; },
        .renameExpiry = [this] { return detail.renameExpiry; },
        .undoDelete = [this] { ++detail.undoneDeletes; },
        .undoRename = [this] { ++detail.undoneRenames; },
        .now = [this] { return clock.now(); },
    }};
    // Null until makeWindow has run; windowModels dereferences it without a check.
    std::unique_ptr<MainWindowModel> window;
};

}  // namespace kelvra::test::navigation
