// The menu commands against the real models, the single windows opened by identifier, and the
// shortcut list the settings window shows.

#include <QAction>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <map>
#include <set>

#include "app/shell/menu_commands.h"
#include "app/shell/update_controller.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "domain/utilities/help_content.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/shell/keyboard_shortcuts.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/views/main_window/single_windows.h"
#include "presentation/views/settings/settings_view.h"
#include "support/shell_fixture.h"

namespace kelvra::test {
namespace {

// Drives the menu bar that installMenuCommands fills, over a container built on a temporary store,
// and then the window registry and the shortcut catalogue without a container. Menu tests call
// install() first, which registers the window kinds and hands over a context of references to the
// container's models; they then find actions by object name or text, trigger them and read the
// effect back from those same models. The window tests build a registry of their own, register a
// factory under an identifier and look at the widget that open() returns.
class MenuTest : public ::testing::Test {
protected:
    // The order of these members matters: the harness takes a path inside the directory and the
    // container comes from the harness. They are destroyed in reverse, so the menu bar and the
    // windows go before the models their commands refer to.
    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};
    std::unique_ptr<DIContainer> c = harness.build();
    SingleWindows windows;
    QMenuBar bar;
    UpdateController updates{"", ""};
    // Filled by the callback set in install(), so a delete command is recorded here and the node
    // itself stays in the store.
    std::vector<Uuid> deleted;

    // Every command of a feature the test does not look at is left empty.
    MenuContext context(const UpdateController* update) {
        // The first four fields refer to live objects, so whatever a test changes through the
        // container is what the commands see. Designated initialisers have to follow the order in
        // which MenuContext declares its fields.
        return MenuContext{.workspace = *c->workspace.manager,
                           .canvas = *c->canvas.viewportModel,
                           .sidebar = *c->workspace.sidebarViewModel,
                           .windows = windows,
                           .updates = update,
                           .checkForUpdates = {},
                           .openSettings = {},
                           .deleteNode = {},
                           .duplicateNode = {},
                           .exportWorkspace = {},
                           .importWorkspace = {},
                           .importBoard = {},
                           .undoGroup = nullptr,
                           .showMyCourses = {},
                           .quit = {},
                           .dialogParent = nullptr};
    }
    // The update controller defaults to null; the one test that needs a controller calls
    // installMenuCommands itself with a menu bar of its own.
    void install(const UpdateController* update = nullptr) {
        for (auto& kind : SingleWindows::standardKinds()) windows.add(std::move(kind));
        MenuContext menu = context(update);
        // Has to be set before the context is moved into the installer on the next line. It
        // captures the fixture, which lives for the whole test body.
        menu.deleteNode = [this](const Uuid& id) { deleted.push_back(id); };
        installMenuCommands(bar, std::move(menu));
    }
    // findChild searches all descendants of the bar, so items inside submenus are found too; an
    // unknown name gives null.
    QAction* action(const QString& name) { return bar.findChild<QAction*>(name); }
    // Stores a board and its root node without opening it. The result is the board's identifier,
    // not the root's, so a test that wants to select the root has to fetch the graph first.
    Uuid board(const std::string& title) {
        NodeInfo root = NodeInfo::makeNew(title, std::nullopt, 0, SystemTimeSource::shared().now());
        const auto b = KnowledgeGraphInfo::makeNew(root.id, title, SystemTimeSource::shared().now());
        c->stores.graphRepository->createGraph(b);
        c->stores.nodeRepository->create(root);
        return b.id;
    }
};

// Nothing is selected at first, so both items start disabled and the panel toggle must open
// nothing.
TEST_F(MenuTest, SelectionDrivesDeleteAndDuplicateAndTheDetailPanelToggle) {
    install();
    ASSERT_TRUE(action("menu-delete-node"));
    EXPECT_FALSE(action("menu-delete-node")->isEnabled());
    EXPECT_FALSE(action("menu-duplicate-node")->isEnabled());
    action("menu-toggle-detail-panel")->trigger();
    EXPECT_FALSE(windows.isOpen("detail-panel")) << "never opened without a selected concept";

    const Uuid id = board("Oceans");
    const auto root = c->stores.graphRepository->fetchGraph(id)->rootNodeId.value();
    // Only the model is changed between the disabled and the enabled check, so the menu item has
    // to follow the selection by itself.
    c->canvas.viewportModel->setSelectedNodeId(root);
    EXPECT_TRUE(action("menu-delete-node")->isEnabled());
    action("menu-delete-node")->trigger();
    // Exactly one entry means the command passed on the selected node, and did so once.
    EXPECT_EQ(deleted, (std::vector<Uuid>{root}));

    action("menu-toggle-detail-panel")->trigger();
    EXPECT_TRUE(windows.isOpen("detail-panel"));
    action("menu-toggle-detail-panel")->trigger();
    // Opening is checked at once, but closing is given up to two seconds. The concept is still
    // selected here because the recording callback removed nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windows.isOpen("detail-panel"); }, 2000))
        << "pressed again it closes the panel while the concept stays selected";
}

TEST_F(MenuTest, GoToBoardFollowsTheOpenBoardsAndIgnoresABoardClosedMeanwhile) {
    install();
    const Uuid a = board("A"), b = board("B"), d = board("C");
    for (const Uuid& id : {a, b, d}) c->workspace.manager->open(id);
    // Three boards are open, so items 1 to 3 are enabled, while items 4 to 8 must exist but be
    // disabled.
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(action(QStringLiteral("menu-go-to-board-%1").arg(n))->isEnabled(), n <= 3) << n;
    EXPECT_EQ(action("menu-go-to-board-2")->shortcut(), QKeySequence(QStringLiteral("Ctrl+2")));

    // Item numbers start at 1 and follow the order of opening, so item 2 leads to the second board
    // opened.
    action("menu-go-to-board-2")->trigger();
    EXPECT_EQ(c->workspace.manager->activeBoardId(), b);
    // Stored: a fresh manager over the same preferences restores the second board as active.
    WorkspaceManager restored(c->useCases.boardLibrary, std::make_shared<UserDefaultsPreferenceStore>());
    // The second manager has its own preference store object, so the active board can reach it
    // only through what the first one saved.
    restored.bootstrap();
    EXPECT_EQ(restored.activeBoardId(), b);

    // A copy, standing for the list a menu held when it was built. After the close it still names
    // all three boards, so position 1 points to one that is gone and position 9 lies past the end;
    // neither may move the active board.
    const std::vector<Uuid> atBuild = c->workspace.manager->openBoardIds();
    c->workspace.manager->close(a);
    goToBoard(*c->workspace.manager, atBuild, 1);
    EXPECT_EQ(c->workspace.manager->activeBoardId(), b) << "a board closed in between changes nothing";
    goToBoard(*c->workspace.manager, atBuild, 9);
    EXPECT_EQ(c->workspace.manager->activeBoardId(), b);
}

TEST_F(MenuTest, CloseBoardWithoutAnActiveBoardAndSearchWhileShown) {
    install();
    for (QAction* a : bar.findChildren<QAction*>())
        if (a->text() == QStringLiteral("Close Board")) a->trigger();  // no active board: nothing
    EXPECT_TRUE(c->workspace.manager->openBoardIds().empty());
    for (QAction* a : bar.findChildren<QAction*>())
        if (a->text() == QStringLiteral("Search\u2026")) {
            a->trigger();
            EXPECT_TRUE(c->workspace.sidebarViewModel->overlay().isPresented);
            // Triggered a second time while the search is already showing: the command presents
            // the overlay and does not toggle it, so it must still be there.
            a->trigger();
            EXPECT_TRUE(c->workspace.sidebarViewModel->overlay().isPresented);
        }
}

TEST_F(MenuTest, TheUpdateItemExistsOnlyWhenBothSettingsAreGiven) {
    struct Case {
        const char* feed;
        const char* key;
        bool shown;
    };
    // Walks the four combinations of the two settings; only the last row expects the item.
    for (const Case& k : {Case{"", "", false}, Case{"https://example.org/feed.xml", "", false},
                          Case{"", "key", false}, Case{"https://example.org/feed.xml", "key", true}}) {
        // Each case gets a fresh bar. On a shared one, findChild could return an item that an
        // earlier case had added.
        QMenuBar fresh;
        UpdateController controller(k.feed, k.key);
        // The controller's own answer and the presence of the item are held to the same flag, so
        // the two cannot drift apart.
        EXPECT_EQ(controller.isEnabled(), k.shown);
        installMenuCommands(fresh, context(&controller));
        EXPECT_EQ(fresh.findChild<QAction*>("menu-check-for-updates") != nullptr, k.shown) << k.feed << k.key;
    }
}

// An "&" in an item's title is shown as written, never taken for a mnemonic marker.
TEST_F(MenuTest, ItemTitlesShowTheirAmpersands) {
    install();
    bool found = false;
    for (QAction* a : bar.findChildren<QAction*>()) {
        // Actions that carry a submenu are left out, since the title of a menu may have a
        // mnemonic; only the items themselves are held to the rule.
        if (a->menu() || a->isSeparator()) continue;
        QString shown = a->text();
        // Qt shows "&&" as one ampersand and takes a single "&" as a mnemonic marker. Dropping the
        // pairs first leaves just the markers: "A && B" has none left, while "&Open" would keep
        // its one and fail.
        shown.replace(QStringLiteral("&&"), QString());
        EXPECT_FALSE(shown.contains(QLatin1Char('&'))) << a->text().toStdString() << " has a mnemonic marker";
        if (a->text() == QStringLiteral("My Courses && Books\u2026")) found = true;
    }
    EXPECT_TRUE(found) << "\"My Courses & Books…\" reads with its ampersand";
}

// Where the help sends the user ("Settings → General", "File → Consultant Inbox…") is a real tab of
// the settings window or a real item of that menu, and a shortcut in its list is called what the
// menu calls the item behind it.
TEST_F(MenuTest, HelpNamesTheRealMenuItemsSettingsTabsAndShortcuts) {
    install();
    std::map<QString, QStringList> places;  // "Settings", "File", … → what each offers
    for (const auto& tab : SettingsView::tabs())
        places[QStringLiteral("Settings")] << QString::fromUtf8(tab.label);
    std::map<QString, QString> byShortcut;  // "Ctrl+Shift+R" → "Consultant Inbox"
    for (QAction* menuAction : bar.actions()) {
        QString menu = menuAction->text();
        // The help writes plain menu names, so "&File" has to be stored as "File" for the lookup
        // to match.
        menu.remove(QLatin1Char('&'));
        for (QAction* a : menuAction->menu()->actions()) {
            if (a->isSeparator() || a->text().isEmpty()) continue;
            // Turns the menu's escaped spelling into the one a reader sees, which is how the help
            // text writes it.
            QString title = a->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
            places[menu] << title;
            // The ellipsis is a single character, so chopping one is enough. Both forms are kept
            // because the help may write "Consultant Inbox…" or leave the dots out. A title
            // without dots is simply listed twice, which does no harm as the list is only searched
            // for a match.
            if (title.endsWith(QChar(0x2026))) title.chop(1);
            places[menu] << title;
            // The key is the text QKeySequence produces, and the shortcut side below is put
            // through the same conversion. The title is stored without its ellipsis.
            if (!a->shortcut().isEmpty()) byShortcut[a->shortcut().toString()] = title;
        }
    }
    // Only places found in the map are searched for in the help, so without a "File" entry its
    // references would be passed over in silence.
    ASSERT_TRUE(places.contains(QStringLiteral("File")));

    const QString arrow = QStringLiteral(" \u2192 ");
    // Counts every reference compared. The minimum at the end keeps the test from passing when the
    // help no longer uses the arrow form and nothing was checked.
    int pointers = 0;
    for (const HelpTopic& topic : HelpContent::topics(HelpAddresses{
             "example.com", "help@example.com", "https://example.com/mcp", "assistant.example"})) {
        std::vector<std::string> texts = topic.paragraphs;
        texts.insert(texts.end(), topic.bullets.begin(), topic.bullets.end());
        for (const std::string& raw : texts) {
            const QString text = QString::fromStdString(raw);
            for (const auto& [place, offers] : places) {
                const QString lead = place + arrow;
                // Continues one character after each hit, so a text that names the same menu twice
                // has both references checked.
                for (qsizetype at = text.indexOf(lead); at >= 0; at = text.indexOf(lead, at + 1)) {
                    const QString rest = text.mid(at + lead.size());
                    // An offer matches when the text starts with it and the word ends there.
                    // "General" fits "General." and "General" at the end of the text, but not
                    // "Generally".
                    const bool named = std::any_of(offers.begin(), offers.end(), [&](const QString& offer) {
                        return rest.startsWith(offer) &&
                               (rest.size() == offer.size() || !rest.at(offer.size()).isLetterOrNumber());
                    });
                    EXPECT_TRUE(named) << topic.id << ": " << (lead + rest.left(30)).toStdString();
                    ++pointers;
                }
            }
            // "Ctrl+D — Duplicate the selected node" names the menu's "Duplicate Node".
            const qsizetype dash = text.indexOf(QStringLiteral(" \u2014 "));
            // Only lines of the form "keys — action" in the shortcuts topic are compared. A range
            // such as "Ctrl+1…Ctrl+8" is skipped because no single item stands behind it.
            if (topic.id != "shortcuts" || dash < 0 || text.left(dash).contains(QChar(0x2026))) continue;
            const auto item = byShortcut.find(QKeySequence(text.left(dash)).toString());
            // A shortcut that no menu item carries has no title to compare with, so it is passed
            // over.
            if (item == byShortcut.end()) continue;
            // The separator is three characters long: a space, the dash and a space.
            QString said = text.mid(dash + 3);
            // Takes out the filler words, so "Duplicate the selected node" becomes "Duplicate
            // node" and equals "Duplicate Node" once both are in lower case.
            said.remove(QStringLiteral("the ")).remove(QStringLiteral("selected "));
            EXPECT_EQ(said.toLower(), item->second.toLower()) << text.toStdString();
        }
    }
    EXPECT_GE(pointers, 4) << "the help points to places at all";
}

TEST(SingleWindowsTest, OpeningTwiceRaisesTheSameWindowAtItsDefaultSize) {
    SingleWindows windows;
    for (auto& kind : SingleWindows::standardKinds()) windows.add(std::move(kind));
    int made = 0;
    // The factory counts its calls, which shows that the second open() reuses the first widget. It
    // returns a bare QWidget, so the size and title checked below come from the registered kind.
    windows.registerWindow("help", [&] {
        ++made;
        return new QWidget;
    });
    QWidget* first = windows.open("help");
    QWidget* second = windows.open("help");
    EXPECT_EQ(first, second);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(first->size(), QSize(780, 620));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Kelvra Help"));
    // An identifier nobody registered gives null, unlike the next one, which has a kind but no
    // factory in this test.
    EXPECT_EQ(windows.open("no-such-window"), nullptr);
    // A window of a feature this version lacks still opens, and says so.
    QWidget* inbox = windows.open("reviewer-inbox");
    ASSERT_TRUE(inbox);
    EXPECT_EQ(inbox->size(), QSize(860, 620));
}

// Content that asks for a size of its own.
class HintedContent final : public QWidget {
public:
    explicit HintedContent(QSize hint) : hint_(hint) {}
    QSize sizeHint() const override { return hint_; }

private:
    QSize hint_;
};

// Help and Profile open as large as their content asks (a larger text scale, a long form), never
// smaller than their default size and within the screen; the other windows keep their default.
TEST(SingleWindowsTest, WindowsThatGrowWithTheirContentOpenAtItsSize) {
    // The default of "help" is 780x620: a hint of 900x700 wins over it and 300x200 does not.
    // "profile" starts from 480x520, so it grows to 960 high and never falls to 400x300.
    // "diagnostics" and "backups" ignore the larger hint.
    const struct {
        const char* id;
        QSize hint;
        QSize expected;
    } rows[] = {
        {"help", {900, 700}, {900, 700}},        {"help", {300, 200}, {780, 620}},
        {"profile", {480, 960}, {480, 960}},     {"profile", {400, 300}, {480, 520}},
        {"diagnostics", {900, 700}, {760, 500}}, {"backups", {900, 700}, {560, 440}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.id) + " " + std::to_string(row.hint.width()) + "x" +
                     std::to_string(row.hint.height()));
        // A new registry for every row, because "help" and "profile" each appear twice and a
        // window that is already made would be handed back without asking the new content.
        SingleWindows windows;
        for (auto& kind : SingleWindows::standardKinds()) windows.add(std::move(kind));
        windows.registerWindow(QString::fromLatin1(row.id), [&] { return new HintedContent(row.hint); });
        QWidget* window = windows.open(QString::fromLatin1(row.id));
        ASSERT_TRUE(window);
        EXPECT_EQ(window->size(), row.expected);
        window->close();
    }
    // Over the main window, a content larger than the screen gets the screen's room.
    QWidget main;
    main.setGeometry(100, 100, 400, 300);
    main.show();
    SingleWindows windows;
    for (auto& kind : SingleWindows::standardKinds()) windows.add(std::move(kind));
    // The registry asks for the anchor through this callback. The main window is declared before
    // the registry, so it is still there when the registry is destroyed.
    windows.setAnchor([&main] { return &main; });
    windows.registerWindow("profile", [] { return new HintedContent({5000, 5000}); });
    QWidget* window = windows.open("profile");
    ASSERT_TRUE(window);
    const QRect available = main.screen()->availableGeometry();
    // The frame includes the title bar and borders, so the whole window has to fit, not just its
    // content. The next check stops a tiny window from passing: with 1000 pixels available, the
    // height must exceed 750.
    EXPECT_TRUE(available.contains(window->frameGeometry()));
    EXPECT_GT(window->height(), available.height() * 3 / 4) << "as tall as the screen leaves room for";
    window->close();
}

// Secondary windows open over the main window and whole on its screen, also when their default
// size is larger than the screen leaves room for.
TEST(SingleWindowsTest, WindowsOpenCentredOverTheAnchorAndWholeOnItsScreen) {
    QWidget main;
    const QRect available = main.screen()->availableGeometry();
    // Half the available width and height, centred 40 pixels above the middle of the screen, so
    // the sizes hold for any screen the test runs on.
    QRect mainAt(QPoint(), QSize(available.width() / 2, available.height() / 2));
    mainAt.moveCenter(available.center() - QPoint(0, 40));
    main.setGeometry(mainAt);
    main.show();
    SingleWindows windows;
    for (auto& kind : SingleWindows::standardKinds()) windows.add(std::move(kind));
    windows.setAnchor([&main] { return &main; });
    for (const char* id : {"help", "diagnostics", "logged-events", "detail-panel"}) {
        SCOPED_TRACE(id);
        QWidget* window = windows.open(QString::fromLatin1(id));
        ASSERT_TRUE(window);
        const QRect at = window->frameGeometry();
        EXPECT_TRUE(available.contains(at))
            << "window " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height()
            << " on a screen of " << available.width() << "x" << available.height();
        // Centred as far as the frame the window manager adds was foreseen.
        EXPECT_LE(std::abs(at.center().x() - main.frameGeometry().center().x()), 8)
            << "centred over the main window";
        // Put away before the next one opens, so each window is placed without the previous one on
        // screen.
        windows.dismiss(QString::fromLatin1(id));
    }
}

TEST(SingleWindowsTest, BringingAMinimisedWindowForwardRestoresIt) {
    SingleWindows windows;
    // No standard kinds are added here; registering a factory is enough for open() to give a
    // window.
    windows.registerWindow("detail-panel", [] { return new QWidget; });
    QWidget* window = windows.open("detail-panel");
    // Changing the state only means something once the window system really shows the window, so
    // wait for that first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    for (const Qt::WindowState kept : {Qt::WindowNoState, Qt::WindowMaximized}) {
        // Window states are flags, so a window can be minimised and still remember that it was
        // maximised.
        window->setWindowState(kept | Qt::WindowMinimized);
        ASSERT_TRUE(window->isMinimized());
        windows.makeKeyAndOrderFront("detail-panel");
        EXPECT_FALSE(window->isMinimized()) << "a minimised window stays hidden";
        // Masks out all but the maximised flag: it must be absent after the first round and still
        // set after the second.
        EXPECT_EQ(window->windowState() & Qt::WindowMaximized, kept & Qt::WindowMaximized)
            << "restored as it was";
        EXPECT_TRUE(window->isVisible());
        // Opening it by name does the same.
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
        EXPECT_EQ(windows.open("detail-panel"), window);
        EXPECT_FALSE(window->isMinimized());
    }
    window->close();
}

TEST(KeyboardShortcutsTest, TheCatalogueReadsAsWrittenWithDistinctStableIdentifiers) {
    const auto& catalog = KeyboardShortcuts::catalog();
    // Flattened to titles and "keys action" strings, so a single comparison covers wording,
    // grouping and order.
    std::vector<std::pair<std::string, std::vector<std::string>>> shape;
    std::set<Uuid> ids;
    for (const auto& section : catalog) {
        ids.insert(section.id);
        std::vector<std::string> actions;
        for (const auto& entry : section.entries) {
            ids.insert(entry.id);
            actions.push_back(entry.keys + " " + entry.action);
        }
        shape.emplace_back(section.title, actions);
    }
    const decltype(shape) expected{
        {"Boards & Search",
         {"Ctrl+N New Knowledge Map", "Ctrl+W Close Board", "Ctrl+F Search",
          "Ctrl+1\u2026Ctrl+8 Go to Board"}},
        {"Selected Node", {"Ctrl+Backspace Delete Node", "Ctrl+D Duplicate Node"}},
        {"View", {"Ctrl+E Show / Hide Detail Panel"}},
        {"Other", {"Ctrl+, Open Settings", "Ctrl+Z Undo (in-canvas)"}},
    };
    EXPECT_EQ(shape, expected);
    // Sections and entries share one set, so any repeated identifier makes it smaller. Four
    // sections with 4, 2, 1 and 2 entries give 4 + 9 = 13.
    EXPECT_EQ(ids.size(), 4u + 9u);
    EXPECT_EQ(catalog[0].entries[3].description, "Switch to the 1st\u20138th open board tab.");
    // The same address both times: the catalogue is built once and shared, which is what keeps its
    // identifiers stable.
    EXPECT_EQ(&KeyboardShortcuts::catalog(), &catalog);
    // A second build has its own identifiers: equal texts, unequal entries.
    const auto again = KeyboardShortcuts::build();
    EXPECT_EQ(again[0].entries[0].action, catalog[0].entries[0].action);
    EXPECT_NE(again[0].entries[0], catalog[0].entries[0]);
}

}  // namespace
}  // namespace kelvra::test
