// The "My Courses & Books" sheet inside the running shell, over the fake backend with a signed-in
// buyer: the File menu's item opens it; an imported course becomes the active board on the
// canvas; the author link opens the creator's profile window; Teach Me on a book closes the
// sheet and opens the main window's Teach Me with that book, and the board a run makes from it is
// listed in the library once the run ends.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "app/shell/application_shell.h"
#include "data/services/ai/ai_provider_manager.h"
#include "domain/repositories/api_key_store.h"
#include "domain/repositories/graph_repository.h"
#include "presentation/viewmodels/accounts/auth_manager.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/viewmodels/market/creator_profile_handle.h"
#include "presentation/viewmodels/teach_me/teach_me_view_model.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/views/main_window/single_windows.h"
#include "presentation/views/teach_me/teach_me_sheet.h"
#include "support/fake_backend_server.h"
#include "support/fake_chat_service.h"
#include "support/market_seed.h"
#include "support/shell_fixture.h"

namespace kelvra::test {
namespace {

// Works the shell as a user would, by clicking widgets found by object name, and reads the outcome
// from the container's models and store. The fixture seeds a fake backend and points the
// environment at it and at the fake chat service before the container is built. start() then signs
// in and brings up the main window, and openSheet() goes through the menu. Most results arrive
// through the event loop, so tests wait for a state instead of checking straight after a click.
constexpr const char* kBuyer = kMarketBuyer;
constexpr const char* kAuthor = kMarketAuthor;

// The shell is made in start(), not in the constructor, so a test can still save a key or queue a
// chat reply beforehand. The window pointer is null until then.
class MyCoursesShellTest : public ::testing::Test {
protected:
    MyCoursesShellTest() {
        addMarketPeople(backend);
        FakeCourse course;
        course.ownerEmail = kAuthor;
        course.title = "Photosynthesis";
        course.authorHandle = "ann_teaches";
        course.status = "published";
        course.payload = goldenWorkspacePayload();
        courseId = backend.addCourse(course);
        // The course belongs to the author, and this licence is what links it to the buyer. The
        // book below is the buyer's own and needs none.
        backend.grantLicense({.email = kBuyer, .courseId = courseId, .status = "active"});
        FakeBook book;
        book.ownerEmail = kBuyer;
        book.title = "Geology";
        book.status = "active";
        book.chunks = {"Rocks form in layers over long ages."};
        bookId = backend.addBook(book);
        ::setenv("KELVRA_BACKEND_URL", backend.baseUrl().c_str(), 1);
        ::setenv("KELVRA_OPENAI_BASE_URL", chat.baseUrl().c_str(), 1);
        // Built here and not where the member is declared, so both variables are set before any
        // part of the container can read them.
        c = harness.build();
    }
    ~MyCoursesShellTest() override {
        // The shell was given a reference to the container, so it has to go first. The backend
        // stops only after both are gone, and the variables are removed so that later tests in the
        // same process do not inherit them.
        shell.reset();
        c.reset();
        settle();
        backend.stop();
        ::unsetenv("KELVRA_BACKEND_URL");
        ::unsetenv("KELVRA_OPENAI_BASE_URL");
    }

    // Signs the buyer in, shows the main window and waits for the start-up task and its board.
    void start() {
        c->accounts.authManager->login(kBuyer, "pw");
        ASSERT_TRUE(QTest::qWaitFor([&] { return c->accounts.authManager->isLoggedIn(); }, 10000));
        shell = std::make_unique<ApplicationShell>(*c, LaunchOptions{});
        window = shell->showMainWindow();
        // Tests compare the boards before and after an action, so a start-up board that arrived
        // late would be mistaken for a new one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->startupTask()->isFinished(); }, 20000));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return c->canvas.graphViewModel->currentGraph().has_value(); }, 10000));
    }

    // The menu item with the sheet's shortcut.
    QAction* menuItem() const {
        // Finds the item by its shortcut, so its text can be checked separately in openSheet().
        // Only direct items of the top-level menus are searched, and null means that none has the
        // shortcut.
        for (QAction* top : window->menuBar()->actions())
            if (top->menu())
                for (QAction* a : top->menu()->actions())
                    if (a->shortcut() == QKeySequence(QStringLiteral("Ctrl+Shift+M"))) return a;
        return nullptr;
    }
    QDialog* sheet() const { return window->findChild<QDialog*>(QStringLiteral("my-courses-sheet-window")); }
    // The dialog may not exist yet, or may exist but be hidden; both count as closed.
    bool sheetOpen() const { return sheet() && sheet()->isVisible(); }

    // Opens the sheet through the menu and waits for both lists; a review prompt is cancelled.
    void openSheet() {
        QAction* item = menuItem();
        ASSERT_TRUE(item);
        EXPECT_EQ(item->text(), QStringLiteral("My Courses && Books\u2026"));
        item->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheetOpen(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Each list fills when its answer comes in, so one row of each kind shows that
                // both have loaded.
                return sheet()->findChild<QWidget*>(QStringLiteral("my-course-row")) &&
                       sheet()->findChild<QWidget*>(QStringLiteral("my-book-row"));
            },
            20000));
        // The prompt does not have to be there. When it is, it must be gone before the test goes
        // on to click in the sheet behind it.
        if (auto* prompt = sheet()->findChild<QDialog*>(QStringLiteral("course-review-sheet"))) {
            prompt->findChild<QAbstractButton*>(QStringLiteral("review-cancel"))->click();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !sheet()->findChild<QDialog*>(QStringLiteral("course-review-sheet")); }, 5000));
        }
    }
    // Use it only once the sheet exists, since the search starts from the sheet. A button that is
    // not there gives null.
    QAbstractButton* button(const char* name) const {
        return sheet()->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }

    // Both servers are declared before the container and the shell, so they are destroyed after
    // them.
    FakeBackendServer backend;
    FakeChatService chat;
    std::string courseId, bookId;
    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};
    std::unique_ptr<DIContainer> c;
    std::unique_ptr<ApplicationShell> shell;
    QMainWindow* window = nullptr;
};

TEST_F(MyCoursesShellTest, AnImportedCourseBecomesTheActiveBoardOnTheCanvasAndTheSheetCloses) {
    start();
    std::set<Uuid> before;
    // The import's board is found as the identifier that was not there before, without relying on
    // its title.
    for (const auto& g : c->stores.graphRepository->fetchAllGraphs()) before.insert(g.id);
    openSheet();
    QAbstractButton* import = button("my-course-import");
    ASSERT_TRUE(import);
    ASSERT_TRUE(import->isEnabled());
    import->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheetOpen(); }, 20000)) << "the sheet stayed open";

    std::optional<Uuid> made;
    for (const auto& g : c->stores.graphRepository->fetchAllGraphs())
        if (!before.contains(g.id)) {
            // A second new board would find the variable already set and fail here.
            EXPECT_FALSE(made) << "one board per map of the course";
            EXPECT_TRUE(g.isPurchasedCourse);
            made = g.id;
        }
    ASSERT_TRUE(made);
    // Checked without waiting, as the board has to be active by the time the sheet has closed; the
    // canvas may take longer to load it.
    EXPECT_EQ(c->workspace.manager->activeBoardId(), made);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return c->canvas.graphViewModel->currentGraph() &&
                   c->canvas.graphViewModel->currentGraph()->id == *made;
        },
        10000))
        << "the board is not on the canvas";
    // The library reads the boards again in the background.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& library = c->workspace.sidebarViewModel->boards();
            return std::any_of(library.begin(), library.end(),
                               [&](const auto& b) { return b.id == *made && b.isPurchasedCourse; });
        },
        10000))
        << "the library does not list the course's board";
    // Opening it again marks the course as imported.
    openSheet();
    EXPECT_TRUE(sheet()->findChild<QWidget*>(QStringLiteral("my-course-imported")));
}

// The sheet and the review sheet it prompts with are windows titled, and heard, by their names.
TEST_F(MyCoursesShellTest, TheSheetAndItsReviewSheetAreNamed) {
    start();
    // Triggers the item directly because openSheet() would cancel the very prompt this test looks
    // at.
    menuItem()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheetOpen(); }, 5000));
    // A window title knows no mnemonics, so it has a single ampersand where the menu item's text
    // needs two.
    EXPECT_EQ(sheet()->windowTitle(), QStringLiteral("My Courses & Books"));
    EXPECT_EQ(sheet()->accessibleName(), QStringLiteral("My Courses & Books"));
    QDialog* prompt = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (prompt = sheet()->findChild<QDialog*>(QStringLiteral("course-review-sheet"))); },
        20000));
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Review \u201CPhotosynthesis\u201D"));
    EXPECT_EQ(prompt->accessibleName(), prompt->windowTitle());
}

TEST_F(MyCoursesShellTest, AnImportWhileAPostIsOpenLeavesThePostForTheNewBoardsCanvas) {
    start();
    MainRouter& router = *c->workspace.mainRouter;
    router.setActiveTab(MainTab::discussions);
    // A random identifier is enough: the test is about the router's state, not about the post's
    // content.
    router.setPostDetail(PostDetailTarget{Uuid::random(), std::nullopt});
    openSheet();
    button("my-course-import")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheetOpen(); }, 20000)) << "the sheet stayed open";
    // The import has to clear the open post and also switch away from the discussions tab,
    // otherwise the new board would stay hidden.
    EXPECT_FALSE(router.postDetail()) << "the post page stayed on screen";
    EXPECT_EQ(router.activeTab(), MainTab::canvas);
}

TEST_F(MyCoursesShellTest, SignedOutTheSheetOffersTheLogInSheet) {
    start();
    // Signs out after the shell has started, so the sheet meets a session that ended while the
    // program was running.
    c->accounts.authManager->logout();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->accounts.authManager->isLoggedIn(); }, 10000));
    menuItem()->trigger();
    // The order matters: button() searches inside the sheet, so the sheet must be known to be open
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheetOpen() && button("my-courses-log-in"); }, 20000));
    // Being signed out must not look like having bought nothing.
    EXPECT_FALSE(sheet()->findChild<QWidget*>(QStringLiteral("my-courses-empty")));
    button("my-courses-log-in")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheetOpen(); }, 5000));
    // The sheet does not log anyone in. It closes and leaves the request with the router.
    EXPECT_TRUE(c->workspace.mainRouter->requiresLogin());
}

TEST_F(MyCoursesShellTest, TheAuthorLinkOpensThatCreatorsProfileWindowAndTheSheetStays) {
    start();
    openSheet();
    ASSERT_TRUE(button("my-course-author"));
    button("my-course-author")->click();
    EXPECT_EQ(c->accounts.creatorProfileHandle->value(), std::optional<std::string>("ann_teaches"));
    ASSERT_TRUE(shell->windows().isOpen("creator-profile"));
    // The window is already open, so this only fetches the pointer to it.
    QWidget* profile = shell->windows().open(QStringLiteral("creator-profile"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Looked up on every pass, because the label may appear only after the profile has
            // arrived.
            auto* name = profile->findChild<QLabel*>(QStringLiteral("creator-profile-name"));
            return name && name->text() == QStringLiteral("Ann Teaches");
        },
        10000))
        << "the window does not show the course's author";
    EXPECT_TRUE(sheetOpen());
}

TEST_F(MyCoursesShellTest, TeachMeOnABookClosesTheSheetAndOpensTeachMeWithThatBook) {
    start();
    openSheet();
    QAbstractButton* teach = button("my-book-teach");
    ASSERT_TRUE(teach && teach->isEnabled());
    teach->click();
    auto* teachMe = window->findChild<QDialog*>(QStringLiteral("teach-me-sheet-window"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Searched again on each pass, since the dialog may not exist when the click returns.
            teachMe = window->findChild<QDialog*>(QStringLiteral("teach-me-sheet-window"));
            return teachMe && teachMe->isVisible();
        },
        5000))
        << "Teach Me did not open";
    EXPECT_FALSE(sheetOpen());
    TeachMeSheet* content = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            content = teachMe->findChild<TeachMeSheet*>();
            // The sheet can be found before its models are in place, so both are waited for.
            return content && content->models().state;
        },
        10000));
    ASSERT_TRUE(content->models().state->selectedLibraryBook());
    // The identifier is the one the backend gave when the book was added, so the choice was
    // carried over from the clicked row.
    EXPECT_EQ(content->models().state->selectedLibraryBook()->id, bookId);
    EXPECT_EQ(content->models().state->selectedLibraryBook()->title, "Geology");
}

// A board taught from the book is in the library once the run has ended, also when the sheet is
// closed with "Done" rather than by opening the board.
TEST_F(MyCoursesShellTest, ABoardTaughtFromTheBookIsListedOnceTheRunEnds) {
    c->ai.keychain->saveAPIKey("sk-test-teach", "openai");
    // Queued before anything can ask for it. The reply has no child questions, so the lesson ends
    // with its root concept and one reply is enough.
    chat.enqueueOneShot(oneShotText(R"({"title":"Rock layers","content":"Rocks form in layers [p1].",)"
                                    R"("childQuestions":[]})"));
    start();
    // Picks the provider whose key was saved above and whose address the fixture pointed at the
    // fake chat service.
    c->ai.providerManager->setActiveTier(AIProviderTier::custom("openai"));
    openSheet();
    button("my-book-teach")->click();
    TeachMeSheet* content = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            content = window->findChild<TeachMeSheet*>();
            // The sheet must have reached its configure phase before the start button is clicked.
            return content && content->models().state &&
                   content->models().state->phase().is(TeachMePhase::Kind::configure);
        },
        10000));
    TeachMeViewModel& model = *content->models().state;
    SidebarViewModel& library = *c->workspace.sidebarViewModel;
    // Counted before the run begins, so the final comparison sees just the one board it adds.
    const std::size_t listedBefore = library.boards().size();

    content->findChild<QAbstractButton*>(QStringLiteral("teach-me-start-teaching"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.phase().is(TeachMePhase::Kind::done); }, 30000))
        << ::testing::PrintToString(model.phase());
    ASSERT_EQ(model.phase(), TeachMePhase::done(1));
    // Copied before "Done" is clicked, as the models belong to the sheet that is about to close.
    const auto board = content->models().run->taughtBoardId();
    ASSERT_TRUE(board);
    QAbstractButton* done = content->findChild<QAbstractButton*>(QStringLiteral("teach-me-done"));
    ASSERT_TRUE(done);
    done->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.board(*board).has_value(); }, 10000))
        << "the taught board is not in the library";
    // The title comes from the queued reply, not from the book, which is called "Geology".
    EXPECT_EQ(library.board(*board)->title, "Rock layers") << "listed under its root concept";
    EXPECT_EQ(library.boards().size(), listedBefore + 1);
    EXPECT_NE(c->canvas.graphViewModel->activeBoardId(), *board) << "\"Done\" opens no board";
}

}  // namespace
}  // namespace kelvra::test
