// The account menu, offscreen, over the real account manager and client against the fake backend:
// its entries for no, one and several accounts and for a listed account that is not signed in,
// the submenu titles, the consultant's pending count keyed by the active account, the two
// confirmations and the operation each starts, and what long or marked-up names look like.

#include <QAccessible>
#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QSignalSpy>

#include "accounts/accounts_fixture.h"
#include "data/backend/review_endpoints.h"
#include "presentation/design/application_look.h"
#include "presentation/design/design_environment.h"
#include "presentation/viewmodels/accounts/user_menu_model.h"
#include "presentation/views/accounts/user_menu.h"
#include "support/png_grab.h"
#include "support/shown_text.h"
#include "support/task_waits.h"
#include "support/view_fakes.h"

namespace kelvra::test {
namespace {

// Runs the account menu together with its model, from choosing an entry to the account operation
// or callback it leads to. A test signs accounts in, may add a consultant record and review
// requests to the fake backend, and then shows the control, which starts the consultant check on
// the pool. The menu is read back as plain lines of text, and its entries are found by object name
// and triggered. Confirmations are answered by a fake whose reply is set beforehand, and the
// callbacks write their names into one list, so a test sees what ran and in which order.
class UserMenuTest : public AccountsTest {
protected:
    UserMenuTest() {
        ::setenv("KELVRA_APPEARANCE", "light", 1);
        design = std::make_unique<DesignEnvironment>();
        // The two consultant callbacks capture `client` by value and not the fixture, so a running
        // check does not reach back into the test object.
        model = std::make_unique<UserMenuModel>(UserMenuModel::Dependencies{
            .accounts = *auth,
            .reviewer = {
                .hasReviewerProfile =
                    [client = client](std::stop_token stop) {
                        // Any record makes the account a consultant here; its status is not looked
                        // at.
                        return ReviewEndpoints(client).fetchMyReviewerProfile(stop).has_value();
                    },
                .inboxTotals =
                    [client = client](const std::vector<std::string>& statuses, std::stop_token stop) {
                        return ReviewEndpoints(client).fetchReviewInboxTotals(statuses, stop);
                    }},
            .pool = &pool,
            .profiles = profiles.get()});
        // The menu keeps working with the design, the model and the confirmations given here, so
        // these have to outlive it.
        menu = std::make_unique<UserMenu>(*design, *model, confirmations,
                                          UserMenu::Actions{
                                              .onRegister = [this] { called.push_back("register"); },
                                              .onLogin = [this] { called.push_back("login"); },
                                              .onProfile = [this] { called.push_back("profile"); },
                                              .onDelete = [this] { called.push_back("delete"); },
                                              .onMyDiscussions = [this] { called.push_back("discussions"); },
                                              .onPendingReviews = [this] { called.push_back("reviews"); },
                                              .openSettings = [this] { called.push_back("settings"); },
                                          });
    }
    // The menu goes before the model it shows. Both are reset by hand because `called` is declared
    // after them and would otherwise be destroyed first, while the menu's callbacks still refer to
    // it.
    ~UserMenuTest() override {
        menu.reset();
        model.reset();
    }

    // The menu's lines as shown: texts, "-" for a divider; a submenu's title followed by its lines
    // indented with two blanks.
    static std::vector<std::string> lines(QMenu* from, const std::string& indent = "") {
        // The submenu's lines are collected by the same method with a deeper indent and put right
        // after their title, so the result reads from top to bottom like the fully opened menu.
        std::vector<std::string> out;
        for (QAction* a : from->actions()) {
            if (a->isSeparator()) {
                out.push_back(indent + "-");
                continue;
            }
            out.push_back(indent + a->text().toStdString());
            if (a->menu()) {
                auto sub = lines(a->menu(), indent + "  ");
                out.insert(out.end(), sub.begin(), sub.end());
            }
        }
        return out;
    }
    std::vector<std::string> lines() { return lines(menu->menu()); }

    // Searches depth first, starting at the whole menu when `in` is null, and returns null when
    // nothing matches, which tests use to show that an entry is absent. Names are compared in
    // full, so "user-menu-logout" does not match the log-out entry inside an account's submenu.
    QAction* action(const QString& objectName, QMenu* in = nullptr) {
        for (QAction* a : (in ? in : menu->menu())->actions()) {
            if (a->objectName() == objectName) return a;
            if (a->menu())
                if (QAction* found = action(objectName, a->menu())) return found;
        }
        return nullptr;
    }
    // Chooses the entry as a click does (its work runs once the menu has closed).
    void choose(QAction* a) {
        ASSERT_TRUE(a);
        a->trigger();
        // Delivers the queued work before returning, so a test can look at `called` or at the
        // confirmations on its next line.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    void choose(const char* objectName) { choose(action(QString::fromLatin1(objectName))); }
    // Compares the exact text, ellipsis included, and looks at the given menu only, not into its
    // submenus.
    QAction* titled(const QString& text, QMenu* in) {
        for (QAction* a : in->actions())
            if (a->text() == text) return a;
        return nullptr;
    }

    // Shows the control (which starts the consultant check) and waits for the check to end.
    void showAndSettle() {
        menu->show();
        settle();
    }
    void settle() { test::settle(pool); }

    // Addresses the backend does not know yet are added with the fixture's default name, which the
    // menu shows as Ada Lovelace. Accounts added before keep their own names. The last address
    // ends up as the active account.
    void signIn(const std::vector<std::string>& emails) {
        for (const auto& e : emails) {
            if (!backend.account(e)) addAccount(e);
            ASSERT_EQ(login(e), nullptr) << e;
        }
    }
    // The account must already exist on the backend, because its id becomes the record's userId.
    // The id is returned for use with addRequests().
    std::string reviewerFor(const std::string& email) {
        FakeReviewer r;
        r.userId = backend.account(email)->id;
        r.displayName = "Geologist";
        backend.addReviewer(r);
        return r.userId;
    }
    // Adds n equal requests to one consultant; the tests differ only in status and number, since
    // the menu shows a count and no titles.
    void addRequests(const std::string& reviewerId, const std::string& status, int n) {
        for (int i = 0; i < n; ++i) {
            FakeReviewRequest request;
            request.authorEmail = "someone@x.io";
            request.reviewerUserId = reviewerId;
            request.conceptTitle = "Plates";
            request.conceptBody = "Why do they move?";
            request.status = status;
            backend.addReviewRequest(request);
        }
    }

    std::unique_ptr<DesignEnvironment> design;
    // Set `answer` before choosing an entry: the fake replies with it when the menu asks, and
    // keeps what was asked in `requests`.
    FakeConfirmations confirmations;
    std::unique_ptr<UserMenuModel> model;
    std::unique_ptr<UserMenu> menu;
    std::vector<std::string> called;
};

using Lines = std::vector<std::string>;

TEST_F(UserMenuTest, WithoutAccountsOnlyRegisterLogInAndSettings) {
    showAndSettle();
    EXPECT_EQ(lines(), (Lines{"Register…", "Log in…", "-", "Settings…"}));
    EXPECT_FALSE(model->avatarInitials());
    EXPECT_EQ(menu->accessibleName(), "Account");
    EXPECT_EQ(menu->objectName(), "user-menu");
    EXPECT_EQ(menu->size(), QSize(28, 28));
    ASSERT_TRUE(action("user-menu-register"));
    choose("user-menu-register");
    choose("user-menu-login");
    choose(titled("Settings…", menu->menu()));
    // Comparing the whole list shows that each choice started its own action once and nothing
    // else.
    EXPECT_EQ(called, (Lines{"register", "login", "settings"}));
    EXPECT_EQ(backend.requests("GET", "/api/reviewers").size(), 0u) << "nobody signed in: no check";
}

TEST_F(UserMenuTest, EntriesFollowTheAccountList) {
    signIn({"ann@x.io"});
    showAndSettle();
    // An account's entry is followed by its three submenu lines. With a single account there is no
    // "Log out of all".
    EXPECT_EQ(lines(),
              (Lines{"✓ Ada Lovelace — ann@x.io", "  Active", "  -", "  Log out", "Add account…", "-",
                     "Profile…", "My Discussions…", "Log out", "-", "Delete Account…", "-", "Settings…"}));
    EXPECT_EQ(model->avatarInitials(), "AL");
    EXPECT_EQ(menu->accessibleName(), "Account: Ada Lovelace");
    ASSERT_TRUE(action("user-menu-account-ann@x.io"));
    EXPECT_TRUE(action("user-menu-account-logout-ann@x.io"));

    addAccount("ben@x.io", "Ben", "Okafor");
    addAccount("cy@x.io", "Cy", "");
    // Signed in while the control is already up, so the new lines come from the menu following the
    // account list. The accounts stay in the order of signing in, and the mark goes to cy as the
    // latest.
    signIn({"ben@x.io", "cy@x.io"});
    settle();
    EXPECT_EQ(lines(), (Lines{"Ada Lovelace — ann@x.io",
                              "  Switch to this account",
                              "  -",
                              "  Log out",
                              "Ben Okafor — ben@x.io",
                              "  Switch to this account",
                              "  -",
                              "  Log out",
                              "✓ Cy — cy@x.io",
                              "  Active",
                              "  -",
                              "  Log out",
                              "Add account…",
                              "Log out of all",
                              "-",
                              "Profile…",
                              "My Discussions…",
                              "Log out",
                              "-",
                              "Delete Account…",
                              "-",
                              "Settings…"}));
    choose("user-menu-add-account");
    choose("user-menu-profile");
    choose("user-menu-my-discussions");
    // "Add account…" starts the same action as "Log in…", hence "login" as the first name.
    EXPECT_EQ(called, (Lines{"login", "profile", "discussions"}));
}

TEST_F(UserMenuTest, AListedAccountThatIsNotSignedInOffersLogInInstead) {
    // A listed account without stored tokens: the restore leaves it listed and signed out.
    writeManifest(R"([{"email":"Ann@X.io","firstName":"Ann","surname":"Lee","addedAt":700000000}])",
                  "ann@x.io");
    run([&](auto done) { auth->restoreSession(done); });
    // Both conditions have to hold for the case at all: one account in the list, and nobody signed
    // in.
    ASSERT_FALSE(auth->isLoggedIn());
    ASSERT_EQ(auth->accounts().size(), 1u);
    showAndSettle();
    // The active account matched in another letter case is still the active one.
    EXPECT_EQ(lines(), (Lines{"✓ Ann Lee — Ann@X.io", "  Active", "  -", "  Log out", "Add account…", "-",
                              "Profile…", "Log in…", "-", "Delete Account…", "-", "Settings…"}));
    // The first line of the active account's submenu only states that it is active, so it cannot
    // be chosen.
    EXPECT_FALSE(action("user-menu-account-Ann@X.io")->menu()->actions().front()->isEnabled());
    // At the top level "Log in…" takes the place of "Log out"; the account's own submenu keeps its
    // "Log out", which can still take the account off the list.
    EXPECT_TRUE(action("user-menu-login"));
    EXPECT_FALSE(action("user-menu-my-discussions"));
    EXPECT_FALSE(action("user-menu-pending-reviews"));
}

TEST_F(UserMenuTest, SubmenuTitles) {
    struct Row {
        const char* name;
        Account account;
        bool active;
        const char* title;
        const char* initials;
    };
    const Row rows[] = {
        {"both names", {"a@x.io", "Ada", "Lovelace", {}}, true, "✓ Ada Lovelace — a@x.io", "AL"},
        {"empty surname", {"a@x.io", "Ada", "", {}}, false, "Ada — a@x.io", "A"},
        {"blanks around", {"a@x.io", "  Ada", "Lee  ", {}}, false, "Ada Lee — a@x.io", " L"},
        {"no names", {"a@x.io", "", "", {}}, true, "✓  — a@x.io", "?"},
        {"emoji and marks",
         {"a@x.io", "👩🏽‍🔬 Eve", "e\u0301clair", {}},
         false,
         "👩🏽‍🔬 Eve e\u0301clair — a@x.io",
         "👩🏽‍🔬E\u0301"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(UserMenuModel::accountTitle(row.account, row.active).toStdString(), row.title) << row.name;
        EXPECT_EQ(row.account.initials(), row.initials) << row.name;
    }
}

TEST_F(UserMenuTest, SwitchingFromTheSubmenu) {
    addAccount("ben@x.io", "Ben", "Okafor");
    signIn({"ann@x.io", "ben@x.io"});
    showAndSettle();
    QMenu* annMenu = action("user-menu-account-ann@x.io")->menu();
    // Ben signed in last and is active, so ann's submenu starts with the switch and not with
    // "Active".
    QAction* choice = annMenu->actions().front();
    ASSERT_EQ(choice->text(), "Switch to this account");
    this->choose(choice);
    // The switch ends some time after the entry was chosen, so the test waits for the new active
    // address and does not read it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth->activeEmail() == std::optional<std::string>("ann@x.io"); },
                                10000));
    // Only the mark moves. Ann stays first because switching does not reorder the accounts.
    EXPECT_EQ(lines().front(), "✓ Ada Lovelace — ann@x.io");
    EXPECT_EQ(model->avatarInitials(), "AL");
}

// Names given in the profile window show on the account button and on the active account's line,
// also after the session was restored; the other accounts keep the backend's names.
TEST_F(UserMenuTest, NamesGivenOnThisComputerShowForTheActiveAccount) {
    addAccount("ben@x.io", "Ben", "Okafor");
    signIn({"ben@x.io", "ann@x.io"});
    showAndSettle();
    // Attached after everything has settled, so that signals from signing in are not counted. One
    // signal is enough; their exact number is left open.
    QSignalSpy changed(model.get(), &UserMenuModel::changed);
    profiles->update("Annie", "Zed", "ann@x.io");
    EXPECT_GE(changed.count(), 1) << "the button is redrawn";
    // Restoring reads the stored accounts again, which must not bring the backend's names back
    // over the ones given here.
    run([&](auto done) { auth->restoreSession(done); });
    EXPECT_EQ(model->avatarInitials(), "AZ");
    EXPECT_EQ(model->accessibleName(), "Account: Annie Zed");
    EXPECT_EQ(menu->accessibleName(), "Account: Annie Zed");
    EXPECT_EQ(lines()[0], "Ben Okafor — ben@x.io");
    // Each account takes four lines, its title and three from its submenu, so index 4 is the title
    // of the second account.
    EXPECT_EQ(lines()[4], "✓ Annie Zed — ann@x.io");
}

// Assistive technology reaches the entries from the control: a button with a menu whose one
// child is the menu, its entries menu items named by their texts, an account's with its submenu.
TEST_F(UserMenuTest, TheEntriesAreReachableFromTheControl) {
    signIn({"ann@x.io"});
    showAndSettle();
    // Qt owns the interfaces it returns here, so the test does not delete them.
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(menu.get());
    ASSERT_TRUE(control);
    EXPECT_EQ(control->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(control->text(QAccessible::Name), "Account: Ada Lovelace");
    EXPECT_TRUE(control->state().hasPopup);
    ASSERT_EQ(control->childCount(), 1);
    QAccessibleInterface* items = control->child(0);
    ASSERT_TRUE(items);
    // The child has to be the very menu that opens, not a copy made for assistive technology.
    EXPECT_EQ(items->object(), menu->menu());
    EXPECT_EQ(items->role(), QAccessible::PopupMenu);
    EXPECT_EQ(items->text(QAccessible::Name), "Account");
    // The way back from child to index has to agree with child(0) above, since assistive
    // technology walks in both directions.
    EXPECT_EQ(control->indexOfChild(items), 0);

    // Sends the signal that opening would send, without putting a popup on the screen.
    emit menu->menu()->aboutToShow();
    std::vector<std::string> named;
    for (int i = 0; i < items->childCount(); ++i) {
        QAccessibleInterface* entry = items->child(i);
        ASSERT_TRUE(entry);
        if (entry->role() == QAccessible::Separator) continue;
        EXPECT_EQ(entry->role(), QAccessible::MenuItem);
        named.push_back(entry->text(QAccessible::Name).toStdString());
    }
    // Only the top level is listed: an account's submenu lines are children of its own entry,
    // which is checked below.
    EXPECT_EQ(named, (Lines{"✓ Ada Lovelace — ann@x.io", "Add account…", "Profile…", "My Discussions…",
                            "Log out", "Delete Account…", "Settings…"}));
    QAccessibleInterface* account = items->child(0);
    ASSERT_EQ(account->childCount(), 1) << "the account's submenu";
    EXPECT_EQ(account->child(0)->role(), QAccessible::PopupMenu);
}

TEST_F(UserMenuTest, PendingReviewCount) {
    addAccount("rita@x.io", "Rita", "Stone");
    addAccount("ann@x.io");
    signIn({"rita@x.io"});
    const std::string ritaId = reviewerFor("rita@x.io");
    // Pending and accepted requests count as open work, completed ones do not: 2 + 1 = 3, and the
    // 4 are left out.
    addRequests(ritaId, "pending", 2);
    addRequests(ritaId, "accepted", 1);
    addRequests(ritaId, "completed", 4);
    showAndSettle();
    EXPECT_TRUE(model->isReviewer());
    EXPECT_EQ(model->reviewTodoCount(), 3);
    ASSERT_TRUE(action("user-menu-pending-reviews"));
    EXPECT_EQ(action("user-menu-pending-reviews")->text(), "Pending reviews (3)…");
    // One item per status, and only the totals are read.
    for (const auto& r : backend.requests("GET", "/api/review-requests"))
        EXPECT_EQ(r.queryValue("limit"), std::optional<std::string>("1"));
    choose("user-menu-pending-reviews");
    EXPECT_EQ(called, (Lines{"reviews"}));
    // No refresh on opening the menu.
    const auto asked = backend.requests("GET", "/api/reviewers").size();
    // Stands for opening the menu. The number of record requests taken just before has to stay the
    // same.
    emit menu->menu()->aboutToShow();
    settle();
    EXPECT_EQ(backend.requests("GET", "/api/reviewers").size(), asked);

    // Switching to an account without a record hides the entry.
    signIn({"ann@x.io"});
    settle();
    EXPECT_FALSE(model->isReviewer());
    EXPECT_FALSE(action("user-menu-pending-reviews"));
}

TEST_F(UserMenuTest, ALateAnswerForTheEarlierAccountIsDropped) {
    addAccount("rita@x.io", "Rita", "Stone");
    addAccount("ann@x.io");
    signIn({"rita@x.io", "ann@x.io"});  // ann active, no record
    const std::string ritaId = reviewerFor("rita@x.io");
    // These two requests would make rita's answer visible in the count too, if it were applied by
    // mistake.
    addRequests(ritaId, "pending", 2);
    showAndSettle();
    EXPECT_FALSE(model->isReviewer());

    // Switch to rita with her record held, then back to ann before it answers.
    backend.script("GET", "/api/reviewers", Answer::json(200, R"({"reviewer":{"status":"active"}})").held());
    run([&](auto done) { auth->switchAccount("rita@x.io", done); });
    // Only once rita's request holds the scripted answer may the switch back begin; otherwise
    // ann's check could take it.
    ASSERT_TRUE(backend.waitForHeld(1));
    run([&](auto done) { auth->switchAccount("ann@x.io", done); });
    // The three requests are ann's first check, rita's held one and ann's second. Releasing only
    // after the third makes sure that rita's answer is the late one.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return backend.requests("GET", "/api/reviewers").size() >= 3; }, 10000));
    backend.release();
    settle();
    EXPECT_FALSE(model->isReviewer()) << "rita's answer came after the switch to ann";
    EXPECT_EQ(model->reviewTodoCount(), 0);
}

TEST_F(UserMenuTest, FailuresCountNothing) {
    addAccount("rita@x.io", "Rita", "Stone");
    signIn({"rita@x.io"});
    const std::string ritaId = reviewerFor("rita@x.io");
    addRequests(ritaId, "pending", 2);

    // Both status requests fail: a consultant with nothing counted reads the plain title.
    backend.script("GET", "/api/review-requests", Answer::error(500, "down"), 2);
    showAndSettle();
    // The record and the totals are judged apart: failing totals leave the account a consultant
    // and only take the number from the title.
    EXPECT_TRUE(model->isReviewer());
    EXPECT_EQ(model->reviewTodoCount(), 0);
    EXPECT_EQ(action("user-menu-pending-reviews")->text(), "Pending reviews…");

    // A failing record check counts as no record (a log-in may change the key more than once,
    // and each change asks again).
    backend.script("GET", "/api/reviewers", Answer::error(500, "down"), 4);
    // Logging out changes the state the check goes by, so the login below has to ask again and the
    // earlier yes cannot simply stay.
    run([&](auto done) { auth->logout(done); });
    settle();
    EXPECT_FALSE(model->isReviewer());
    ASSERT_EQ(login("rita@x.io"), nullptr);
    settle();
    // The backend still has rita's record, so this can be false only because a failed check is
    // read as no record.
    EXPECT_FALSE(model->isReviewer());
    EXPECT_FALSE(action("user-menu-pending-reviews"));
}

TEST_F(UserMenuTest, TheLastLogOutResetsTheConsultantState) {
    addAccount("rita@x.io", "Rita", "Stone");
    signIn({"rita@x.io"});
    const std::string ritaId = reviewerFor("rita@x.io");
    addRequests(ritaId, "accepted", 1);
    showAndSettle();
    // Without a count before the log-out, the zero expected afterwards would prove nothing.
    ASSERT_EQ(model->reviewTodoCount(), 1);
    confirmations.answer = true;
    choose("user-menu-logout");
    // The account leaves the list when the log-out has finished, which is later than choose()
    // returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth->accounts().empty(); }, 10000));
    settle();
    EXPECT_FALSE(model->isReviewer());
    EXPECT_EQ(model->reviewTodoCount(), 0);
    EXPECT_EQ(model->checkKey(), "-|false");
    EXPECT_EQ(lines(), (Lines{"Register…", "Log in…", "-", "Settings…"}));
}

TEST_F(UserMenuTest, LogOutConfirmationsAndWhatTheyLogOut) {
    addAccount("ben@x.io", "Ben", "Okafor");
    addAccount("cy@x.io", "Cy", "Ng");
    // Cy signs in last and is active, so ben below is a listed account that is not the active one.
    signIn({"ann@x.io", "ben@x.io", "cy@x.io"});
    showAndSettle();
    const std::string thisAccount =
        "You'll be signed out and this account will be removed from this computer. You can log in again "
        "anytime.";
    const std::string every =
        "You'll be signed out and every account will be removed from this computer. You can log in again "
        "anytime.";

    // Cancel leaves no target behind.
    confirmations.answer = false;
    choose("user-menu-account-logout-ben@x.io");
    // Ends the test when nothing was asked, because the lines below read the first request.
    ASSERT_EQ(confirmations.requests.size(), 1u);
    EXPECT_EQ(confirmations.requests[0].title, "Log out?");
    EXPECT_EQ(confirmations.requests[0].message.toStdString(), thisAccount);
    EXPECT_EQ(confirmations.requests[0].confirmText, "Log out");
    EXPECT_TRUE(confirmations.requests[0].destructive);
    // The target is dropped on Cancel, so a later confirmation cannot act on an account chosen
    // earlier.
    EXPECT_FALSE(model->logoutTarget());
    EXPECT_EQ(auth->accounts().size(), 3u);

    // A non-active account's "Log out" logs out that account only.
    confirmations.answer = true;
    choose("user-menu-account-logout-ben@x.io");
    // Already cleared although the log-out is still on its way: the operation does not depend on
    // the stored target any more.
    EXPECT_FALSE(model->logoutTarget());
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth->accounts().size() == 2; }, 10000));
    EXPECT_EQ(emails(), (std::vector<std::string>{"ann@x.io", "cy@x.io"}));
    // Logging out ben must leave the active account as it was, signed in and with the mark.
    EXPECT_EQ(auth->activeEmail(), std::optional<std::string>("cy@x.io"));
    EXPECT_TRUE(auth->isLoggedIn());

    // "Log out" logs out the active account.
    choose("user-menu-logout");
    // The fake keeps every request of the test, so the newest is read from the end.
    EXPECT_EQ(confirmations.requests.back().title, "Log out?");
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth->accounts().size() == 1; }, 10000));
    EXPECT_EQ(emails(), (std::vector<std::string>{"ann@x.io"}));

    // "Log out of all" appears from two accounts and logs every one out.
    signIn({"ben@x.io"});
    settle();
    ASSERT_TRUE(action("user-menu-logout-all"));
    choose("user-menu-logout-all");
    EXPECT_EQ(confirmations.requests.back().title, "Log out of all accounts?");
    EXPECT_EQ(confirmations.requests.back().message.toStdString(), every);
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth->accounts().empty(); }, 10000));
    EXPECT_FALSE(auth->isLoggedIn());
}

TEST_F(UserMenuTest, TheTargetIsReadWhenTheAlertShows) {
    // Cancelling an all-accounts alert, then the next "Log out of all" shows the all title again;
    // the model's texts follow the target set just before.
    model->requestLogout({UserMenuModel::LogoutTarget::Kind::all, {}});
    EXPECT_EQ(model->logoutTitle(), "Log out of all accounts?");
    model->cancelLogout();
    EXPECT_FALSE(model->logoutTarget());
    // The title without a target is the same as for one account, so the title alone does not tell
    // whether a target is set.
    EXPECT_EQ(model->logoutTitle(), "Log out?");
    model->requestLogout({UserMenuModel::LogoutTarget::Kind::account, "x@y.io"});
    EXPECT_EQ(model->logoutTitle(), "Log out?");
    // No target: nothing happens.
    model->performLogout(std::nullopt);
    settle();
    // Nobody was signed in during this test, so any recorded change of the active account would
    // come from the call without a target.
    EXPECT_TRUE(activeChanges.empty());
}

TEST_F(UserMenuTest, DeletionAsksFirst) {
    signIn({"ann@x.io"});
    showAndSettle();
    confirmations.answer = false;
    choose("user-menu-delete");
    ASSERT_EQ(confirmations.requests.size(), 1u);
    EXPECT_EQ(confirmations.requests[0].title, "Delete your account?");
    EXPECT_EQ(confirmations.requests[0].message,
              "This removes your profile and community-feed identity from this computer and our server. Your "
              "boards "
              "stay.");
    EXPECT_EQ(confirmations.requests[0].confirmText, "Delete");
    // Cancelling must not reach the callback: the list is still empty after the first round.
    EXPECT_TRUE(called.empty());
    confirmations.answer = true;
    choose("user-menu-delete");
    // Confirming hands over to the onDelete callback, and it is called once although the entry was
    // chosen twice.
    EXPECT_EQ(called, (Lines{"delete"}));
}

TEST_F(UserMenuTest, LongAndMarkedUpNamesStandAsWritten) {
    std::string longName;
    // Each round adds a letter and a combining accent: 1,000 visible characters made of 2,000 code
    // points, far wider than an entry may be.
    for (int i = 0; i < 1000; ++i) longName += "e\u0301";
    addAccount("long@x.io", longName, "Smith");
    addAccount("amp@x.io", "Tom & <b>Jerry</b>", "O'Neil");
    signIn({"long@x.io", "amp@x.io"});
    showAndSettle();
    QAction* longEntry = action("user-menu-account-long@x.io");
    ASSERT_TRUE(longEntry);
    const QFontMetrics metrics(menu->menu()->font());
    // Measured with the menu's own font, since the limit is a width in pixels and not a number of
    // characters.
    EXPECT_LE(metrics.horizontalAdvance(longEntry->text()), UserMenu::kMaxEntryWidth);
    EXPECT_TRUE(longEntry->text().endsWith("long@x.io")) << "the e-mail stays readable";
    // The name is what gets shortened: the ellipsis is in the text, but the address still stands
    // complete at its end.
    EXPECT_TRUE(longEntry->text().contains(QChar(0x2026)));
    QAction* amp = action("user-menu-account-amp@x.io");
    // "&&" is how a menu shows one "&"; the markup is plain text.
    EXPECT_EQ(amp->text(), "✓ Tom && <b>Jerry</b> O'Neil — amp@x.io");
    // The accessible name carries a single "&", because the doubling belongs to menu texts, where
    // one "&" marks a shortcut letter.
    EXPECT_EQ(menu->accessibleName(), "Account: Tom & <b>Jerry</b> O'Neil");
    // Qt shows a tooltip as rich text when it looks like markup, so the comparison is with the
    // text a user would see and not with the raw string.
    EXPECT_EQ(test::shownToolTip(menu->toolTip()).toStdString(), "Account: Tom & <b>Jerry</b> O'Neil");
    EXPECT_FALSE(menu->grab().isNull());
}

TEST_F(UserMenuTest, LooksOfTheOpenMenu) {
    // Has to come before the menu is shown, because the menu draws with the application's palette
    // and not with the design environment directly.
    followDesignInApplication(*design);
    addAccount("ben@x.io", "Ben", "Okafor");
    signIn({"ann@x.io", "ben@x.io"});
    const std::string benId = reviewerFor("ben@x.io");
    addRequests(benId, "pending", 2);
    showAndSettle();
    // The check must have ended with its count before the pictures are taken, so that the entry
    // with the number is in them.
    ASSERT_EQ(model->reviewTodoCount(), 2);
    // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
    menu->menu()->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu->menu()));
    // The menu takes the application palette, which follows the appearance once events have run.
    for (bool dark : {false, true}) {
        design->setDarkAppearance(dark);
        QCoreApplication::processEvents();
        const QImage picture = menu->menu()->grab().toImage();
        // A pixel near the left edge at half height stands for the background. Lightness runs from
        // 0 to 255, so a value below 128 counts as dark and has to agree with the appearance just
        // set.
        EXPECT_EQ(picture.pixelColor(2, picture.height() / 2).lightness() < 128, dark);
        // Pictures go to the directory named by this variable; when it is unset or empty they go
        // to the temporary directory.
        const char* dir = std::getenv("KELVRA_PNG_DIR");
        const QString path =
            (dir && *dir ? QString::fromLocal8Bit(dir)
                         : QString::fromStdString(files::tempDirectory().string())) +
            (dark ? QStringLiteral("/user-menu-open-dark.png") : QStringLiteral("/user-menu-open-light.png"));
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
    }
    // Puts the light appearance back before the pictures of the button are taken.
    design->setDarkAppearance(false);
    EXPECT_EQ(
        grabInBothAppearances(*design, menu.get(), QStringLiteral("user-menu-avatar"), true).paths.size(),
        2u);
    menu->menu()->hide();
}

}  // namespace
}  // namespace kelvra::test
