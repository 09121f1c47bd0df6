// The main window assembled over the real models: the top bar, the banner, the breadcrumb bar,
// the canvas area's overlays, the sheets bound to their flags and the alerts; screenshots.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

#include "data/services/secrets/user_defaults.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/viewmodels/main_window/in_app_notifications.h"
#include "presentation/viewmodels/workspace/onboarding_view_model.h"
#include "presentation/viewmodels/workspace/workspace_tab_model.h"
#include "presentation/views/canvas/canvas_background_view.h"
#include "presentation/views/canvas/canvas_scroll_host.h"
#include "presentation/views/canvas/canvas_surface_binding.h"
#include "presentation/views/canvas/edge_layer_view.h"
#include "presentation/views/canvas/minimap_view.h"
#include "presentation/views/library/board_list.h"
#include "presentation/views/library/sidebar_view.h"
#include "presentation/views/main_window/bound_sheet.h"
#include "presentation/views/main_window/breadcrumb_bar.h"
#include "presentation/views/main_window/canvas_area.h"
#include "presentation/views/main_window/content_view.h"
#include "presentation/views/main_window/export_progress_overlay.h"
#include "presentation/views/main_window/graph_health_banner.h"
#include "presentation/views/main_window/guided_tooltip_view.h"
#include "presentation/views/main_window/locked_board_overlay.h"
#include "presentation/views/main_window/single_windows.h"
#include "presentation/views/main_window/top_bar.h"
#include "presentation/views/workspace/workspace_tab_bar.h"
#include "support/canvas_board.h"
#include "support/library_view_fakes.h"
#include "support/navigation_fixture.h"
#include "support/png_grab.h"
#include "support/shown_text.h"
#include "support/temp_home.h"

namespace kelvra::test::navigation {
namespace {

// Answers each question at once with the preset answer and opens no dialog. The kept titles let a
// test tell whether it was asked, how often and about what.
class AnsweringConfirmations final : public Confirmations {
public:
    bool answer = true;
    std::vector<QString> titles;
    bool confirm(QWidget*, const ConfirmationRequest& request) override {
        titles.push_back(request.title);
        return answer;
    }
};

// The whole window over the fixture's models. A test stores its boards and loads the library,
// calls makeView, then opens a board through workspace and waits for activeBoardLoaded, because
// opening ends only after the event loop has turned.
class MainWindowTest : public NavigationFixture {
protected:
    // Members and base are destroyed only after this body, so the view goes while the models it
    // refers to are still alive.
    ~MainWindowTest() override { view.reset(); }

    // The canvas surface of the landed pieces, with stand-in cards for the laid-out nodes.
    QWidget* makeCanvas(QWidget* parent) {
        // The host belongs to parent. The background and the edges are made without a parent and
        // handed over to the host as filling layers.
        auto* host = new CanvasScrollHost(design, parent);
        host->setObjectName(QStringLiteral("canvas"));
        auto* background =
            new CanvasBackgroundView(design, SystemTimeSource::shared(), ParticleField{-1, 120, 1.8});
        auto* edges = new EdgeLayerView(design);
        host->addFillingLayer(background);
        host->addFillingLayer(edges);
        // A child of parent and not of the host, so it lies beside the scrolled content and does
        // not move with it.
        auto* overlay = new CanvasOverlayCluster(design, parent);
        bindCanvasSurface(graph, canvas, {host, edges, overlay});
        // The host is the context object: the connection ends when it is destroyed, so the
        // captured pointer is not used after that.
        QObject::connect(&graph, &GraphViewModel::positionsChanged, host, [this, host] {
            // deleteLater keeps the old cards until their delete events are delivered, so right
            // after the signal a child search can find old and new cards together.
            for (QWidget* card : host->contentLayer()->findChildren<PlaceholderCard*>()) card->deleteLater();
            for (const auto& node : graph.layoutNodes()) {
                const auto centre = graph.position(node.id);
                // A node that has no position yet gets no card; the next positionsChanged builds
                // all of them again.
                if (!centre) continue;
                auto* card =
                    new PlaceholderCard(design, QString::fromStdString(node.title),
                                        canvas.selectedNodeId() == node.id, false, host->contentLayer());
                // Positions are centres while move wants the top left corner, so the card's
                // rectangle is worked out first. The casts drop the fraction of a pixel.
                const CanvasRect r = cardRect(*centre);
                card->move(static_cast<int>(r.x), static_cast<int>(r.y));
                card->show();
            }
        });
        return host;
    }

    // The landed library column and tab strip, as the application shell builds them.
    HostedViews realLibrary() {
        // Fills in just two of the views; makeView adds the canvas and the placeholders. Nothing
        // is built here: the factories run when they are called with a parent, and what they
        // capture through this must still be alive then.
        HostedViews hosted;
        hosted.sidebar = [this](SidebarCallbacks callbacks, QWidget* parent) -> QWidget* {
            auto* column = new SidebarView(design,
                                           {.model = *sidebar,
                                            .tour = tour,
                                            .exports = boardExports,
                                            .confirmations = confirmations,
                                            .onOpenBoard = callbacks.onOpenBoard,
                                            .onNewBoard = callbacks.onNewBoard,
                                            .onSelectResult = callbacks.onSelectResult,
                                            .websiteBase = "https://example.org",
                                            .actions = {}},
                                           parent);
            // Only changes are passed on, so the column has to exist before the board is opened; a
            // board already active would not be told to it. With the column as context the
            // connection ends together with it.
            QObject::connect(&graph, &GraphViewModel::activeBoardIdChanged, column,
                             [this, column] { column->setLoadedBoardId(graph.activeBoardId()); });
            return column;
        };
        hosted.tabStrip = [this](QWidget* parent) -> QWidget* {
            return new WorkspaceTabBar(design, workspace, tabTitles, parent);
        };
        return hosted;
    }

    // Builds, shows and returns the window. A test may hand in its own views, but the canvas is
    // set here for all of them, replacing one that was passed. The returned reference is good
    // until view is reset or makeView runs again.
    ContentView& makeView(HostedViews hosted = {}, const ParticleSettings* particles = nullptr,
                          LaunchOptions launch = {}) {
        makeWindow(launch);
        hosted.canvas = [this](QWidget* parent) { return makeCanvas(parent); };
        hosted.completedWith(HostedViews::placeholders(design, confirmations));
        // The new view is built before the assignment destroys an old one, so a test that makes
        // several windows resets view first. Opened addresses are only noted in opened, so no
        // browser starts.
        view = std::make_unique<ContentView>(
            design, windowModels(), inApp, std::move(hosted),
            ContentView::Options{.websiteBase = "https://example.org/",
                                 .openUrl = [this](const QUrl& url) { opened.push_back(url); },
                                 .particles = particles});
        view->resize(1200, 800);
        view->show();
        // An EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }

    // A sample board: a root with three branches of three.
    KnowledgeGraphInfo sampleBoard() {
        // One root, three branches and nine leaves make 13 nodes, the number the tests wait for
        // before they use the board. The leaves, such as "Currents 1", have no text.
        auto root = add("Oceans", std::nullopt, "The world ocean.");
        for (const char* branch : {"Currents", "Marine life", "Ocean floor"}) {
            auto b = add(branch, root, "Text");
            for (int i = 1; i <= 3; ++i) add(std::string(branch) + " " + std::to_string(i), b);
        }
        return board(root, "Oceans");
    }

    template <class T>
    T* find(const char* name) {
        // Gives null when no child has the name, and also when the child with that name is of
        // another type. It reads through view, so makeView has to come first.
        return view->findChild<T*>(QString::fromLatin1(name));
    }

    DesignEnvironment design;
    AnsweringConfirmations confirmations;
    library::FakeGuidedTour tour;
    library::FakeBoardExports boardExports;
    WorkspaceTabModel tabTitles{boards};
    InAppNotifications inApp;
    std::vector<QUrl> opened;
    // Empty until makeView has run. As the last member it refers to the ones above, which are
    // constructed before it.
    std::unique_ptr<ContentView> view;
};

TEST_F(MainWindowTest, TopBarItemsInOrderWithTheirTexts) {
    auto& v = makeView();
    const auto items = v.topBar()->items();
    std::vector<std::string> names;
    for (QWidget* item : items) names.push_back(item->objectName().toStdString());
    // Comparing the whole vector catches a missing, an added and a swapped item alike.
    EXPECT_EQ(names, (std::vector<std::string>{"app-logo", "nav-market", "workspace-tab-bar", "teach-me",
                                               "notification-bell", "user-menu"}));
    EXPECT_EQ(v.topBar()->marketButton()->text(), "Market");
    EXPECT_EQ(v.topBar()->marketButton()->accessibleName(), "Market — browse and buy courses");
    EXPECT_EQ(v.topBar()->teachMeButton()->text(), "Teach Me");
    EXPECT_EQ(v.topBar()->teachMeButton()->toolTip(),
              "Create or open a board first — Teach Me builds into the current board.");
    EXPECT_EQ(v.minimumSize(), QSize(1000, 640));
    // The bell does nothing until notifications are shown: it is disabled and says why.
    auto* bell = v.topBar()->findChild<QAbstractButton*>(QStringLiteral("notification-bell"));
    ASSERT_TRUE(bell);
    EXPECT_FALSE(bell->isEnabled());
    EXPECT_EQ(bell->toolTip(), QStringLiteral("Notifications is not available in this version yet."));

    v.topBar()->marketButton()->click();
    // The base address given in makeView ends in a slash, and the result must still have just one
    // before "market".
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://example.org/market")}));
    // Only a web address gives a market address. Plain words form none and a file address has the
    // wrong scheme, so both give an empty URL.
    EXPECT_TRUE(ContentView::marketAddress("not a web address").isEmpty());
    EXPECT_TRUE(ContentView::marketAddress("file:///etc").isEmpty());

    // Teach Me opens its sheet without a board.
    v.topBar()->teachMeButton()->click();
    ASSERT_TRUE(v.teachMeSheet()->dialog());
    EXPECT_TRUE(v.teachMeSheet()->dialog()->findChild<QWidget*>("teach-me-sheet"));
}

TEST_F(MainWindowTest, SheetsWriteTheirFlagsBackWhenClosed) {
    auto& v = makeView();
    struct Row {
        const char* name;
        std::function<void(bool)> raise;
        std::function<bool()> flag;
        BoundSheet* sheet;
    };
    // Each row joins a flag's setter and getter with the sheet that follows it, so the three
    // sheets run through the same steps. The temporary vector lives until the loop ends.
    for (const Row& row : std::vector<Row>{
             {"publish", [&](bool b) { exports.setShowPublishSheet(b); },
              [&] { return exports.showPublishSheet(); }, v.publishSheet()},
             {"my courses", [&](bool b) { exports.setShowMyCourses(b); },
              [&] { return exports.showMyCourses(); }, v.myCoursesSheet()},
             {"log in", [&](bool b) { router.setRequiresLogin(b); }, [&] { return router.requiresLogin(); },
              v.loginSheet()},
         }) {
        row.raise(true);
        ASSERT_TRUE(row.sheet->dialog()) << row.name;
        // Closing starts at the dialog here, so the sheet has to carry it back to the flag. A flag
        // left up would have the model say that a closed sheet is open.
        QTest::keyClick(row.sheet->dialog(), Qt::Key_Escape);
        EXPECT_FALSE(row.flag()) << row.name;
        EXPECT_FALSE(row.sheet->dialog()) << row.name;
        row.raise(true);  // opens again
        ASSERT_TRUE(row.sheet->dialog()) << row.name;
        // The other direction: the flag is lowered in the model and the dialog has to go without
        // being touched.
        row.raise(false);
        EXPECT_FALSE(row.sheet->dialog()) << row.name;
    }
}

TEST_F(MainWindowTest, ExportErrorAndAccountDeletionFailureAlerts) {
    auto& v = makeView();
    exports.setErrorMessage("The file could not be written.");
    ASSERT_TRUE(v.exportErrorAlert());
    EXPECT_EQ(v.exportErrorAlert()->windowTitle(), "Export error");
    EXPECT_EQ(v.exportErrorAlert()->text(), "The file could not be written.");
    // The click has to clear the message in the model as well, not just close the box.
    v.exportErrorAlert()->buttons().front()->click();
    EXPECT_FALSE(exports.errorMessage());

    // With nobody signed in the item says at once that there are no accounts: no confirmation.
    auto* menu = find<QWidget>("user-menu");
    ASSERT_TRUE(menu);
    // The action is found by its visible text, which ends in a single ellipsis character. If no
    // action matches, nothing is triggered, and only the missing alert below gives it away.
    for (QAction* a : menu->findChild<QMenu*>()->actions())
        if (a->text() == "Delete Account…") a->trigger();
    // The preset answer is still yes, so an empty list and no deletion show that the check for an
    // account comes before the question.
    EXPECT_TRUE(confirmations.titles.empty());
    EXPECT_EQ(accounts.deletions, 0);
    auto* unavailable = v.findChild<QMessageBox*>(QStringLiteral("account-unavailable-alert"));
    ASSERT_TRUE(unavailable);
    EXPECT_EQ(unavailable->text(), "Accounts are not available in this version yet.");
    unavailable->close();

    // Signed in, deleting through the account menu asks first; a refusal deletes nothing.
    accounts.signedIn = true;
    confirmations.answer = false;
    // Called from the menu's own thread, invokeMethod runs the function at once, so the titles can
    // be read directly after it.
    QMetaObject::invokeMethod(menu, [menu] {
        for (QAction* a : menu->findChild<QMenu*>()->actions())
            if (a->text() == "Delete Account…") a->trigger();
    });
    // A single title: the attempt made without an account added none, and this one asked once.
    EXPECT_EQ(confirmations.titles, (std::vector<QString>{"Delete your account?"}));
    EXPECT_EQ(accounts.deletions, 0);
    confirmations.answer = true;
    // Set before the action is triggered, so that the deletion is tried and refused. The attempt
    // still counts as one, and its message becomes the alert's text.
    accounts.failure = "Network unreachable.";
    for (QAction* a : menu->findChild<QMenu*>()->actions())
        if (a->text() == "Delete Account…") a->trigger();
    EXPECT_EQ(accounts.deletions, 1);
    ASSERT_TRUE(v.accountErrorAlert());
    EXPECT_EQ(v.accountErrorAlert()->text(), "Network unreachable.");
}

// A board titled with markup shows its title as typed wherever the window shows it: the tab's
// tooltip, the breadcrumbs (link and current place), the board list's tooltip, an alert; and a
// widget's tooltip is heard as typed too (as its description), not as escaped markup.
TEST_F(MainWindowTest, OutsideTextShowsAsItStands) {
    const QString title = test::kMarkupTitle;
    // Root and board have the same title, so the expected text is the same whichever of the two a
    // surface takes.
    const auto board = boardWithRoot(title.toStdString(), title.toStdString());
    loadLibrary();
    auto& v = makeView(realLibrary());
    workspace.open(board.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->activeBoardLoaded(); }));
    const QString crumb = QStringLiteral("Board: ") + title;
    history.record(NavigationHistory::Destination::make(NavigationHistory::Kind::board, board.id, "Board"));
    // processEvents leaves deferred deletions waiting, so they are sent by hand on the next line.
    // Without that the search could return a label that has already been replaced.
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* current = v.breadcrumbBar()->findChild<QLabel*>(QStringLiteral("breadcrumb-current"));
    ASSERT_TRUE(current);
    // What assistive technology hears of a widget with a tooltip: its description.
    const auto described = [](QWidget* w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Description);
    };
    // Tooltip, text and description are copied now, because the next place turns this crumb into a
    // link and the label may be deleted.
    const QString currentTip = current->toolTip();
    const QString currentText = test::shownText(*current);
    const QString currentHeard = described(current);
    // A further place makes the board's crumb a link, so the same title is seen in both forms.
    history.record(
        NavigationHistory::Destination::make(NavigationHistory::Kind::search, Uuid::random(), "Search"));
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QAbstractButton* link = nullptr;
    // The link is known by its accessible name, which must be the whole crumb with its "Board: "
    // prefix. If none matches, link stays null and the test ends at the assertion.
    for (auto* b : v.breadcrumbBar()->findChildren<QAbstractButton*>())
        if (b->accessibleName() == crumb) link = b;
    ASSERT_TRUE(link);
    auto* tabs = v.findChild<WorkspaceTabBar*>();
    ASSERT_TRUE(tabs);
    // Tab titles are loaded apart from the board, so a loaded board does not mean that its tab
    // already has its title.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->tab(board.id)->title() == title; }));
    auto* sidebarView = qobject_cast<SidebarView*>(v.sidebar());
    ASSERT_TRUE(sidebarView);
    BoardListModel& rows = sidebarView->boardRows();
    const QModelIndex row = rows.index(rows.rowOf(board.id));
    exports.setErrorMessage(title.toStdString());
    ASSERT_TRUE(v.exportErrorAlert());

    // The texts are gathered first, so the loop below only compares strings. Crumbs are expected
    // with the "Board: " prefix, the other surfaces with the bare title; a row without a heard
    // text skips the second comparison.
    const struct {
        const char* surface;
        QString shown;
        QString expected;
        std::optional<QString> heard;  // the description, where the surface is a widget's tooltip
    } surfaces[] = {
        {"the tab's tooltip", test::shownToolTip(tabs->tab(board.id)->toolTip()), title,
         described(tabs->tab(board.id))},
        {"the current crumb", currentText, crumb, std::nullopt},
        {"the current crumb's tooltip", test::shownToolTip(currentTip), crumb, currentHeard},
        {"a crumb link's tooltip", test::shownToolTip(link->toolTip()), crumb, described(link)},
        {"the board list's tooltip", test::shownToolTip(row.data(Qt::ToolTipRole).toString()), title,
         std::nullopt},
        {"the export alert",
         test::shownText(v.exportErrorAlert()->text(), v.exportErrorAlert()->textFormat()), title,
         std::nullopt},
    };
    // Guards the test itself: if Qt did not take the title for rich text, it would show as typed
    // even without any escaping and the comparisons would prove nothing.
    ASSERT_TRUE(Qt::mightBeRichText(title));
    for (const auto& s : surfaces) {
        EXPECT_EQ(s.shown.toStdString(), s.expected.toStdString()) << s.surface;
        if (s.heard) {
            EXPECT_EQ(s.heard->toStdString(), s.expected.toStdString()) << s.surface << ", heard";
        }
    }
}

TEST_F(MainWindowTest, TeachMeWithABookFromMyCourses) {
    HostedBook geology;
    geology.id = "b-7";
    geology.title = "Geology";
    geology.role = "owner";
    HostedViews hosted;
    std::optional<HostedBook> offered;
    std::function<void(const HostedBook&)> teach;
    // Keeps the callbacks the window gives to the page, so that the test can act as the page.
    hosted.myCourses = [&](std::function<void(const HostedBook&)> onTeach, std::function<void()> close,
                           QWidget* parent) {
        // Both callbacks are copied, since the parameters end with this call. The book is handed
        // on before the sheet closes, the order in which the window has to cope with the two.
        teach = [onTeach, close](const HostedBook& book) {
            onTeach(book);
            close();
        };
        return new QWidget(parent);
    };
    // Notes the book the view is built with, so the check below shows that the book was there at
    // construction and did not come later.
    hosted.teachMe = [&](const std::optional<HostedBook>& book, std::function<void()>, QWidget* parent) {
        offered = book;
        return new QWidget(parent);
    };
    auto& v = makeView(std::move(hosted));
    // Raising the flag builds the sheet's content at once, and building it is what fills teach.
    exports.setShowMyCourses(true);
    ASSERT_TRUE(teach);
    teach(geology);
    EXPECT_FALSE(exports.showMyCourses());
    EXPECT_TRUE(teachMe.teachMePresented());
    // An empty optional does not equal a book, so this also shows that one was handed over.
    EXPECT_EQ(offered, geology);
    ASSERT_TRUE(v.teachMeSheet()->dialog());
    inApp.post(InAppNotifications::kOpenTeachMeWithBook, QVariant(42));  // not a book: ignored
    // The earlier book is still pending: the wrong payload neither replaces it nor clears it.
    EXPECT_EQ(teachMe.pendingTeachBook(), geology);
}

// Tab goes through the window in the order of the screen: the top bar, the breadcrumb bar, the
// library, the canvas area, and round again; Shift+Tab goes back the same way.
// A banner is heard as an alert with its message, not as a frame.
TEST_F(MainWindowTest, TheSizeBannerIsHeardAsAnAlert) {
    // The banner stands alone without a ContentView and is never shown; its role and name can be
    // asked for all the same.
    GraphHealthBanner banner(design, {});
    banner.setWarning(GraphHealthWarning{.message = "This board is getting large.", .isCritical = false});
    QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(&banner);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
    EXPECT_EQ(alert->text(QAccessible::Name), QStringLiteral("This board is getting large."));
}

TEST_F(MainWindowTest, TabFollowsTheScreenRegionByRegion) {
    const auto oceans = sampleBoard();
    loadLibrary();
    auto& v = makeView(realLibrary());
    workspace.open(oceans.id);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->activeBoardLoaded() && graph.allNodes().size() == 13u; }));
    // Gives the breadcrumb bar a place to show before the chain is read.
    history.record(
        NavigationHistory::Destination::make(NavigationHistory::Kind::board, oceans.id, "Board: Oceans"));
    QApplication::processEvents();
    v.activateWindow();
    // Focus follows the Tab key only in an active window, so the test cannot go on without it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));

    // The position in this list is the place on the screen, 0 for the top bar to 3 for the canvas
    // area.
    const QList<QWidget*> regions{v.topBar(), v.breadcrumbBar(), v.sidebar(), v.canvasArea()};
    // Gives -1 for no widget and for one outside the four regions. As -1 sorts before 0, a stray
    // stop after the first region breaks the order check below.
    const auto regionOf = [&](QWidget* w) {
        for (int i = 0; i < regions.size(); ++i)
            if (w && (regions[i] == w || regions[i]->isAncestorOf(w))) return i;
        return -1;
    };
    const QList<QWidget*> chain = v.tabChain();
    // front() and back() need a chain that is not empty.
    ASSERT_GT(chain.size(), 4);
    chain.front()->setFocus(Qt::TabFocusReason);
    std::vector<int> visited;
    // One Tab for each link of the chain. The region is noted before the key is pressed, so the
    // start counts once and the last press has to come round to it.
    for (qsizetype i = 0; i < chain.size(); ++i) {
        visited.push_back(regionOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget(), chain.front()) << "round again to the start";
    // The numbers may repeat but not fall: 0, 0, 2, 3 passes, while 0, 2, 0 would mean that the
    // focus jumped back to the top bar.
    EXPECT_TRUE(std::is_sorted(visited.begin(), visited.end()));
    for (int region : {0, 2, 3})  // the breadcrumb bar may hold nothing to press
        EXPECT_NE(std::find(visited.begin(), visited.end(), region), visited.end()) << "region " << region;
    // From the first widget one step back has to reach the last, so the chain closes in both
    // directions.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), chain.back());
}

// The steps share one window and follow on from each other. The banner and the progress overlay
// are hidden again before the next step, so each picture shows just the state it is named after.
TEST_F(MainWindowTest, CanvasAreaOverlaysAndScreenshots) {
    const auto oceans = sampleBoard();
    const auto vault = boardWithRoot("Vault");
    // The lock is stored before the board is opened, so that opening it meets the lock.
    locks.storeLock(vault.id, true);
    loadLibrary();
    auto& v = makeView(realLibrary());
    workspace.open(oceans.id);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->activeBoardLoaded() && graph.allNodes().size() == 13u; }));
    canvas.setSelectedNodeId(graph.allNodes()[1].id);
    CanvasArea* area = v.canvasArea();
    EXPECT_EQ(area->content(), CanvasAreaContent::board);
    // isHidden asks about the widget itself, whereas isVisible would also depend on whether its
    // parents are on the screen.
    EXPECT_FALSE(area->exportButton()->isHidden());
    EXPECT_FALSE(area->boardConfigButton()->isHidden());
    EXPECT_TRUE(area->lockedOverlay()->isHidden());
    EXPECT_TRUE(v.healthBanner()->isHidden());
    grabInBothAppearances(design, &v, QStringLiteral("main-window-1200x800"));

    // Five of seven places in the bar, the last the current one.
    for (int i = 0; i < 6; ++i)
        history.record(NavigationHistory::Destination::make(NavigationHistory::Kind::board, Uuid::random(),
                                                            "Board " + std::to_string(i)));
    // Oceans comes after the six random boards and so is the current place. Of the five places
    // shown, four are links and the last is a label.
    navigator.recordBoard(oceans.id);
    QApplication::processEvents();
    // Replaced buttons have to be gone before the count, or findChildren could return more than
    // four.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto links = v.breadcrumbBar()->findChildren<QAbstractButton*>();
    EXPECT_EQ(links.size(), 4);
    for (QAbstractButton* link : links)
        EXPECT_TRUE(link->objectName().startsWith("breadcrumb-")) << link->objectName().toStdString();
    auto* current = v.breadcrumbBar()->findChild<QWidget*>("breadcrumb-current");
    ASSERT_TRUE(current);
    EXPECT_EQ(current->accessibleName(), "Board: Oceans");
    grabInBothAppearances(design, v.breadcrumbBar(), QStringLiteral("breadcrumb-bar-five"));

    // The health banner (as the column shows it for a large board).
    v.healthBanner()->setWarning(*GraphHealth::check(1850));
    v.healthBanner()->show();
    grabInBothAppearances(design, &v, QStringLiteral("canvas-area-health-banner"));
    v.healthBanner()->hide();

    // The export progress overlay, spinning and filled.
    exports.setBusy(true);
    // Busy alone has no known share of the work and reads "Working…". Setting 0.4 changes the text
    // and fills the overlay to that fraction.
    EXPECT_EQ(v.exportProgress()->text(), "Working…");
    exports.setProgress(0.4);
    EXPECT_EQ(v.exportProgress()->text(), "Exporting…");
    EXPECT_DOUBLE_EQ(v.exportProgress()->fraction(), 0.4);
    EXPECT_TRUE(v.exportProgress()->isVisible());
    grabInBothAppearances(design, &v, QStringLiteral("export-progress-overlay"));
    exports.setBusy(false);
    EXPECT_FALSE(v.exportProgress()->isVisible());

    // A locked board: the overlay, and no controls.
    workspace.open(vault.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->activeBoardLoaded(); }));
    EXPECT_FALSE(area->lockedOverlay()->isHidden());
    EXPECT_TRUE(area->exportButton()->isHidden());
    EXPECT_TRUE(area->boardConfigButton()->isHidden());
    EXPECT_EQ(area->lockedOverlay()->detailText(), "Authenticate to open “Vault”.");
    grabInBothAppearances(design, &v, QStringLiteral("canvas-area-locked"));
    // The overlay is gone as soon as the click returns, so no wait is needed before the check.
    area->lockedOverlay()->unlockButton()->click();
    EXPECT_TRUE(area->lockedOverlay()->isHidden());
}

TEST_F(MainWindowTest, LargeTextAndTheMinimumSize) {
    const auto oceans = sampleBoard();
    loadLibrary();
    // Set before the window is built, so the first layout is already made with large text. The way
    // back to 1.0 happens in a window that is on the screen.
    design.accessibility().setTextScale(1.5);
    auto& v = makeView(realLibrary());
    workspace.open(oceans.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->activeBoardLoaded() && !graph.allNodes().empty(); }));
    grabInBothAppearances(design, &v, QStringLiteral("main-window-text-1.5"));
    design.accessibility().setTextScale(1.0);
    v.resize(v.minimumSize());
    // The resize has to be laid out before the picture is taken, or it could show the arrangement
    // of the larger window.
    QApplication::processEvents();
    EXPECT_EQ(v.size(), QSize(1000, 640));
    grabInBothAppearances(design, &v, QStringLiteral("main-window-minimum"));
}

TEST_F(MainWindowTest, UndoToastsOnTheBoard) {
    const auto oceans = sampleBoard();
    loadLibrary();
    auto& v = makeView();
    workspace.open(oceans.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->activeBoardLoaded(); }));
    // The expiry lies 30 seconds ahead of the fixture's clock, so the deletion can still be undone
    // when the area looks. It is a plain field and sends no signal, so refresh has to be called
    // for the area to read it.
    detail.deleteExpiry = clock.now() + std::chrono::seconds(30);
    v.canvasArea()->refresh();
    ASSERT_TRUE(v.canvasArea()->undoToast());
    EXPECT_EQ(v.canvasArea()->undoToast()->objectName(), "undo-delete-toast");
    // Cleared first, so that the rename is the only thing left to undo and its toast has to take
    // the place of the other.
    detail.deleteExpiry.reset();
    detail.renameExpiry = clock.now() + std::chrono::seconds(10);
    v.canvasArea()->refresh();
    ASSERT_TRUE(v.canvasArea()->undoToast());
    EXPECT_EQ(v.canvasArea()->undoToast()->objectName(), "undo-rename-toast");
    // The click has to reach the undoing of the rename, which the count on the next line shows.
    v.canvasArea()->undoToast()->findChild<QAbstractButton*>()->click();
    EXPECT_EQ(detail.undoneRenames, 1);
}

// The composer stands over the particle field while the settings choose it, from the start and
// as either setting is switched; otherwise over the plain background, with nothing drifting.
TEST_F(MainWindowTest, ComposerWithoutABoardOverParticlesWhileTheSettingsChooseThem) {
    struct Row {
        const char* name;
        bool enabled, reduceAnimations;
    };
    // These are all four combinations of the two settings. Particles drift only with enabled true
    // and reduceAnimations false, so only the first row has them.
    const Row rows[] = {{"enabled", true, false},
                        {"animated background off", false, false},
                        {"reduce animations", true, true},
                        {"both off", false, true}};
    for (const Row& start : rows) {
        // A new window for each start, so that its first state comes from the settings it is given
        // and not from a later change.
        view.reset();
        ParticleSettings particles;
        particles.set(start.enabled, start.reduceAnimations);
        auto& v = makeView({}, &particles);
        EXPECT_EQ(v.canvasArea()->content(), CanvasAreaContent::composer);
        ASSERT_TRUE(v.canvasArea()->contentWidget());
        EXPECT_TRUE(v.canvasArea()->contentWidget()->findChild<QWidget*>("new-board-composer"));
        auto* field = v.canvasArea()->contentWidget()->findChild<CanvasBackgroundView*>("composer-particles");
        // The field has to exist even when the settings leave it out of sight, because the same
        // widget is switched on and off below.
        ASSERT_TRUE(field) << start.name;
        EXPECT_EQ(field->isAnimating(), start.enabled && !start.reduceAnimations) << start.name;
        // Four starts with four settings each make 16 steps. The very first sets what is already
        // set, and the field must stay as it is.
        for (const Row& now : rows) {
            particles.set(now.enabled, now.reduceAnimations);
            const bool drifting = now.enabled && !now.reduceAnimations;
            // Hidden and stopped are checked apart, since a hidden field could go on drifting
            // unseen.
            EXPECT_EQ(field->isVisible(), drifting) << start.name << " then " << now.name;
            EXPECT_EQ(field->isAnimating(), drifting) << start.name << " then " << now.name;
        }
        // No board: none of the board's floating controls.
        EXPECT_TRUE(v.canvasArea()->exportButton()->isHidden());
        EXPECT_TRUE(v.canvasArea()->boardConfigButton()->isHidden());
        EXPECT_FALSE(v.canvasArea()->undoToast());
    }
}

TEST_F(MainWindowTest, PaletteButtonTogglesItsPopoverForTheLoadedBoard) {
    const auto oceans = sampleBoard();
    loadLibrary();
    HostedViews hosted;
    // Keeps only ids: first that of the record the palette was given, then that of the active
    // board. A missing one stays an empty optional and would show in the comparison.
    std::vector<std::pair<std::optional<Uuid>, std::optional<Uuid>>> built;
    hosted.boardConfigPalette = [&](const std::optional<KnowledgeGraphInfo>& record,
                                    const std::optional<Uuid>& active, QWidget* parent) {
        built.emplace_back(record ? std::optional(record->id) : std::nullopt, active);
        auto* content = new QWidget(parent);
        content->setMinimumSize(200, 100);
        return content;
    };
    auto& v = makeView(std::move(hosted));
    workspace.open(oceans.id);
    // Waits for the graph as well as for the loaded state, since the palette is expected to get a
    // record and not an empty optional.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->activeBoardLoaded() && graph.currentGraph(); }));
    CanvasArea* area = v.canvasArea();
    area->boardConfigButton()->click();
    ASSERT_TRUE(area->palettePopover());
    EXPECT_TRUE(window->boardConfigPaletteOpen());
    // One entry for one opening, and both ids are those of the loaded board.
    EXPECT_EQ(built,
              (std::vector<std::pair<std::optional<Uuid>, std::optional<Uuid>>>{{oceans.id, oceans.id}}));
    // Closed from outside (a click elsewhere, Escape): the flag follows.
    area->palettePopover()->hide();
    EXPECT_FALSE(window->boardConfigPaletteOpen());
    // A closed popover is given up and not kept hidden, so the accessor returns null again.
    EXPECT_FALSE(area->palettePopover());
    area->boardConfigButton()->click();
    // The second click meets an open popover and has to close it, which leaves flag and popover as
    // they were before the first.
    area->boardConfigButton()->click();
    EXPECT_FALSE(window->boardConfigPaletteOpen());
    EXPECT_FALSE(area->palettePopover());
}

TEST_F(MainWindowTest, SingleWindowsAreMadeOnceAndHiddenWithoutClosing) {
    SingleWindows windows;
    int made = 0;
    // Registering hands over only the way to make the window. made counts how often that is used:
    // after opening, hiding, bringing back and opening again it must still be 1.
    windows.registerWindow("detail-panel", [&] {
        ++made;
        return new QWidget;
    });
    windows.openWindow("profile");  // not registered: nothing
    EXPECT_FALSE(windows.window("profile"));
    windows.openWindow("detail-panel");
    QWidget* panel = windows.window("detail-panel");
    ASSERT_TRUE(panel);
    // The window gets the name it was registered under, although the factory sets none.
    EXPECT_EQ(panel->objectName(), "detail-panel");
    EXPECT_TRUE(panel->isVisible());
    // Hides the widget without destroying it, so the pointer taken above stays usable and the same
    // window comes back.
    windows.orderOut("detail-panel");
    EXPECT_FALSE(panel->isVisible());
    windows.makeKeyAndOrderFront("detail-panel");
    EXPECT_TRUE(panel->isVisible());
    windows.openWindow("detail-panel");
    EXPECT_EQ(made, 1);
    // The factory gave it no parent that would delete it, so the test does so after its last use.
    delete panel;
}

// The tour's card over the whole window, 16 above the bottom, unless the launch skips the tour:
// then there is no card at all, whatever the stored tour says.
TEST_F(MainWindowTest, TheTourCardIsOverTheWindowUnlessTheLaunchSkipsTheTour) {
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "--skip-onboarding" : "plain launch");
        // Each round has its own directory and so its own preference file; the tour hidden in the
        // first round leaves no trace in the second.
        test::TempDir dir;
        auto store = std::make_shared<UserDefaultsPreferenceStore>(UserDefaults(dir / "preferences.json"));
        OnboardingViewModel realTour(store, "https://example.org/");
        // Locals are destroyed in reverse order, so this runs before realTour goes, also when the
        // continue or a failed assertion leaves the round early.
        struct DropView {  // the window goes before the tour it shows
            std::unique_ptr<ContentView>& view;
            ~DropView() { view.reset(); }
        } dropView{view};
        HostedViews hosted;
        hosted.guidedTooltip = [&](QWidget* parent) -> QWidget* {
            return new GuidedTooltipView(design, realTour, parent);
        };
        makeView(std::move(hosted), nullptr, LaunchOptions{.skipOnboarding = skip});
        auto* card = find<GuidedTooltipView>("guided-tooltip");
        if (skip) {
            // A card that was only hidden would still be found, so null shows that none was made.
            EXPECT_EQ(card, nullptr);
            continue;
        }
        ASSERT_TRUE(card);
        EXPECT_TRUE(card->isVisible());
        // Read while the card is at rest, as the measure for the slide below.
        const int restingTop = card->y();
        // QRect::bottom is one less than top plus height, hence the 1. The widget reaches beyond
        // the card by the shadow's margin and drop, which come off to leave the card's own edge.
        // In a window 800 high that edge lies at 784.
        EXPECT_EQ(
            card->geometry().bottom() + 1 - GuidedTooltipView::kShadowMargin - GuidedTooltipView::kShadowDrop,
            view->height() - 16);
        // Hidden for later, it slides down towards the bottom edge before it goes.
        realTour.hideTour();
        // Setting the animation's time by hand puts the card in the middle of its way without
        // waiting for it.
        card->findChild<QVariantAnimation*>(QStringLiteral("tour-card-presence"))
            ->setCurrentTime(GuidedTooltipView::kTransitionMs / 2);
        // y grows downwards, so a larger value means lower in the window.
        EXPECT_GT(card->y(), restingTop);
        card->finishAnimations();
        EXPECT_FALSE(card->isVisible());
    }
}

TEST(BreadcrumbBarTest, CrumbsWithRoomShowTheirWholeTitles) {
    DesignEnvironment design;
    using Destination = NavigationHistory::Destination;
    const QStringList titles{QStringLiteral("Search"),       QStringLiteral("Library"),
                             QStringLiteral("Tides"),        QStringLiteral("Photosynthesis"),
                             QStringLiteral("Calvin cycle"), QStringLiteral("Load Balancing"),
                             QStringLiteral("Wave")};
    std::vector<Destination> crumbs;
    for (const QString& title : titles)
        crumbs.push_back(
            Destination::make(NavigationHistory::Kind::search, Uuid::random(), title.toStdString()));
    // The label function returns the bare title, so no prefix takes room and the texts can be
    // compared directly with the list.
    BreadcrumbBar bar(design, [](const Destination& d) { return d.title; }, {});
    bar.resize(1400, BreadcrumbBar::kHeight);
    bar.show();
    // Every pair of neighbours, so that each title is once a link.
    for (std::size_t i = 0; i + 1 < crumbs.size(); ++i) {
        // With i = 0 "Search" is the link and "Library" the current place. Seven titles give six
        // such pairs, the last ending with "Wave".
        bar.setCrumbs({crumbs[i], crumbs[i + 1]});
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto links = bar.findChildren<QAbstractButton*>();
        // Just one link may be left. Buttons of the pair before would be counted too if their
        // deletion had not been sent.
        ASSERT_EQ(links.size(), 1);
        const QFontMetricsF fm(links[0]->font());
        // Measured in the link's own font and with fractions: for a title 60.5 wide the link needs
        // at least 68.5, so 69 whole pixels.
        EXPECT_GE(links[0]->width() - 8, fm.horizontalAdvance(titles[static_cast<int>(i)]))
            << titles[static_cast<int>(i)].toStdString() << " is cut with hundreds of points free";
        auto* current = bar.findChild<QLabel*>(QStringLiteral("breadcrumb-current"));
        ASSERT_TRUE(current);
        // The label's own text is compared, so a title shortened with an ellipsis fails even where
        // it fits.
        EXPECT_EQ(current->text(), titles[static_cast<int>(i + 1)]);
    }
}

// The current place shows its whole title whenever the bar has room for it: also when the bar
// appears with its first crumb in a window already on screen, after the text scale changes, and
// when a title replaces a shorter one.
TEST(BreadcrumbBarTest, TheCurrentPlaceShowsItsWholeTitleWithRoom) {
    DesignEnvironment design;
    using Destination = NavigationHistory::Destination;
    auto place = [](const char* title) {
        return Destination::make(NavigationHistory::Kind::board, Uuid::random(), title);
    };
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* bar = new BreadcrumbBar(design, [](const Destination& d) { return d.title; }, {});
    column->addWidget(bar);
    column->addStretch();
    // Hidden before the window is shown, so that the bar gets its first place later, in a window
    // that has already been laid out.
    bar->hide();
    window.resize(1200, 400);
    window.show();
    QApplication::processEvents();
    // Returns the label's text if all of it fits. Otherwise a note with the label's width is
    // added, which cannot equal the expected title and tells in the failure message how much room
    // there was.
    auto shown = [&](const QString& title) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* current = bar->findChild<QLabel*>(QStringLiteral("breadcrumb-current"));
        if (!current) return QStringLiteral("<none>");
        const QFontMetricsF fm(current->font());
        // contentsRect leaves out the label's margins, so this is the room the text really has,
        // while the note gives the full width.
        if (current->contentsRect().width() < fm.horizontalAdvance(current->text()))
            return current->text() + QStringLiteral(" <cut at ") + QString::number(current->width()) +
                   QLatin1Char('>');
        (void)title;
        return current->text();
    };
    // The bar appears with its first crumb.
    bar->show();
    // Set after show, so the first crumb comes into a bar that is visible but has not yet been
    // laid out with any content.
    bar->setCrumbs({place("Board: System Design")});
    EXPECT_EQ(shown("Board: System Design"), QStringLiteral("Board: System Design"));
    // The current place goes from a short title to a longer one, so a width kept from the first
    // would cut the second.
    bar->setCrumbs({place("Board: System Design"), place("Board: Oceans and their currents")});
    {
        // Before the layout has placed it (it may be painted so once), the label already has the
        // room of its whole title.
        auto* made = bar->findChild<QLabel*>(QStringLiteral("breadcrumb-current"));
        ASSERT_TRUE(made);
        EXPECT_GE(made->width(), QFontMetricsF(made->font()).horizontalAdvance(made->text()));
    }
    EXPECT_EQ(shown(""), QStringLiteral("Board: Oceans and their currents"));
    // The scale goes up and comes down again twice, so the label has to be measured afresh each
    // time. A width kept from 1.0 would cut the title at 1.5 or 2.0.
    for (double scale : {1.5, 1.0, 2.0, 1.0}) {
        design.accessibility().setTextScale(scale);
        EXPECT_EQ(shown(""), QStringLiteral("Board: Oceans and their currents")) << scale;
    }
    // Both appearances are set in turn, so at least one is a real change, and it must leave the
    // title its room.
    for (bool dark : {true, false}) {
        design.setDarkAppearance(dark);
        EXPECT_EQ(shown(""), QStringLiteral("Board: Oceans and their currents")) << dark;
    }
}

}  // namespace
}  // namespace kelvra::test::navigation
