/*
 * Drives a real settings window through clicks, key presses and router calls, then checks its
 * tabs, its pages and the stored record. The tests open windows from a SettingsRun whose router
 * holds the selected tab, so a second window over the same run starts where the first one stopped.
 * Changes reach the settings manager, and its change signal is what leads a shown window to write
 * the record again. Windows are locals of the tests, so they are destroyed before the fixture's
 * run and design.
 */
#include <QAccessible>
#include <QSignalSpy>
#include <QStackedWidget>
#include <nlohmann/json.hpp>

#include "data/services/secrets/app_settings_store.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/views/settings/settings_form.h"
#include "settings_fixture.h"

using namespace kelvra;
using test::part;

namespace {

// A new fixture is built for each test, so a tab selected in one test's router does not carry over
// to the next.
class SettingsWindowTest : public ::testing::Test {
protected:
    // Declared with the run outside the test bodies because the windows are built from both and
    // must go first.
    DesignEnvironment design;
    test::SettingsRun run;
};

}  // namespace

TEST_F(SettingsWindowTest, EightTabsInOrderWithTheirLabelsAndSymbolsAtTheStandardSize) {
    struct Expected {
        SettingsTab tab;
        const char* name;
        const char* label;
        const char* symbol;
    };
    // The order of the rows is part of the check: row i is compared with entry i of the window's
    // own tab list, and the positions must rise in the same order.
    const Expected expected[] = {
        {SettingsTab::general, "setting-tab-general", "General", "gearshape"},
        {SettingsTab::aiProvider, "setting-tab-aiProvider", "AI Provider", "cpu"},
        {SettingsTab::graph, "setting-tab-graph", "Graph", "network"},
        {SettingsTab::performance, "setting-tab-performance", "Performance", "speedometer"},
        {SettingsTab::cost, "setting-tab-cost", "Cost", "dollarsign.circle"},
        {SettingsTab::shortcuts, "setting-tab-shortcuts", "Shortcuts", "keyboard"},
        {SettingsTab::reviewer, "setting-tab-reviewer", "Consultant", "checkmark.seal"},
        {SettingsTab::privacy, "setting-tab-privacy", "Privacy", "lock.shield"},
    };
    auto window = run.openWindow(design);
    // Stops the test on a different count, since the loop indexes both lists with the same i.
    ASSERT_EQ(SettingsView::tabs().size(), std::size(expected));
    // Starting at -1 lets the first tab begin at x = 0 and still be greater than the last right
    // edge.
    int lastRight = -1;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.label);
        EXPECT_EQ(SettingsView::tabs()[i].tab, e.tab);
        EXPECT_STREQ(SettingsView::tabs()[i].symbol, e.symbol);
        EXPECT_TRUE(SymbolIcon::exists(QString::fromLatin1(e.symbol))) << "the bundle draws the symbol";
        auto* button = part<QAbstractButton>(window.get(), QString::fromLatin1(e.name));
        ASSERT_TRUE(button);
        // The lookup by object name and the lookup by enum value must lead to the same widget.
        EXPECT_EQ(button, window->tabButton(e.tab));
        EXPECT_EQ(button->text(), QString::fromUtf8(e.label));
        EXPECT_EQ(button->accessibleName(), QString::fromUtf8(e.label));
        // Left to right in this order, each fully inside the window.
        const QRect at = button->geometry().translated(button->parentWidget()->mapTo(window.get(), QPoint()));
        EXPECT_GT(at.left(), lastRight);
        EXPECT_LE(at.right(), SettingsView::kWidth);
        // QRect::right() is the last column inside the rectangle, so the next tab's left edge must
        // be strictly greater for the two not to overlap.
        lastRight = at.right();

        // The size is checked after each click because a page with a larger minimum size could
        // otherwise stretch the window when it becomes current.
        button->click();
        EXPECT_EQ(window->currentPage(), window->page(e.tab));
        EXPECT_EQ(window->size(), QSize(680, 520));
    }
    EXPECT_EQ(window->minimumSize(), QSize(680, 520));
    // Pages without a view of their own yet show their tab's label and say so.
    auto* title = part<QLabel>(window->page(SettingsTab::cost), QStringLiteral("setting-page-title-cost"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Cost"));
    auto* note = part<QLabel>(window->page(SettingsTab::cost), QStringLiteral("setting-page-note-cost"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), QStringLiteral("Not available yet."));
}

// At a large text scale the labels grow and the window grows with them: every tab stays whole
// and inside the window, the strip is never cut.
TEST_F(SettingsWindowTest, TheTabsAndTheWindowGrowWithTheTextScale) {
    for (const double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        DesignEnvironment scaled;
        scaled.accessibility().setTextScale(scale);
        auto window = run.openWindow(scaled);
        auto* general = window->tabButton(SettingsTab::general);
        // The base size is 11 pixels and halves round away from zero: scale 1.5 gives 16.5 and so
        // 17, scale 2.0 gives 22.
        EXPECT_EQ(general->font().pixelSize(), std::lround(11 * scale));
        EXPECT_GE(window->width(), int(SettingsView::kWidth * scale));
        for (const auto& item : SettingsView::tabs()) {
            auto* button = window->tabButton(item.tab);
            const QRect at =
                button->geometry().translated(button->parentWidget()->mapTo(window.get(), QPoint()));
            EXPECT_TRUE(window->rect().contains(at)) << item.label;
            // A button narrower than its text in its own font would clip the label, even if the
            // button itself lies inside the window.
            EXPECT_GE(button->width(), QFontMetrics(button->font()).horizontalAdvance(button->text()))
                << item.label;
        }
    }
}

// Assistive technologies hear page tabs in a tab list of a window; Escape and Ctrl+W close it.
TEST_F(SettingsWindowTest, TabsAreHeardAsPageTabsAndEscapeOrCtrlWClosesTheWindow) {
    auto window = run.openWindow(design);
    QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(window->tabButton(SettingsTab::cost));
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->role(), QAccessible::PageTab);
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->role(), QAccessible::Window);
    // The accessible name is what a screen reader announces for the window.
    EXPECT_EQ(frame->text(QAccessible::Name), QStringLiteral("Settings"));

    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        // The first key sequence leaves the window closed, so it is shown again for the second.
        // The same object is reused, which means closing must not delete it.
        window->show();
        window->activateWindow();
        window->tabButton(SettingsTab::graph)->setFocus();
        // Qt matches window shortcuts only in the active window, so keys sent before activation
        // could be lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keySequence(window->tabButton(SettingsTab::graph), keys);
        EXPECT_FALSE(window->isVisible());
    }
}

TEST_F(SettingsWindowTest, TheSelectionLastsForTheRunAndEachLaunchStartsOnGeneral) {
    auto window = run.openWindow(design);
    EXPECT_EQ(window->currentPage(), window->page(SettingsTab::general));
    EXPECT_TRUE(window->tabButton(SettingsTab::general)->isChecked());

    window->tabButton(SettingsTab::cost)->click();
    // A click must end up in the router, because the router is the only thing the next window of
    // this run can learn the tab from.
    EXPECT_EQ(run.router.selectedTab(), SettingsTab::cost);
    window.reset();  // closed

    window = run.openWindow(design);
    EXPECT_EQ(window->currentPage(), window->page(SettingsTab::cost));
    EXPECT_TRUE(window->tabButton(SettingsTab::cost)->isChecked());
    EXPECT_FALSE(window->tabButton(SettingsTab::general)->isChecked());

    // Anyone holding the router may select a tab; the open window follows.
    run.router.setSelectedTab(SettingsTab::privacy);
    EXPECT_EQ(window->currentPage(), window->page(SettingsTab::privacy));
    EXPECT_TRUE(window->tabButton(SettingsTab::privacy)->isChecked());
    window.reset();

    // The next launch: a new router, nothing read from storage.
    test::SettingsRun nextLaunch;
    // This run has its own router, so the tab left selected in the first run's router must not
    // show here.
    auto next = nextLaunch.openWindow(design);
    EXPECT_EQ(next->currentPage(), next->page(SettingsTab::general));
}

TEST_F(SettingsWindowTest, SelectingTheSelectedTabNotifiesNobody) {
    auto window = run.openWindow(design);
    // The spy is attached after the window opened, so it counts only what the clicks and calls
    // below cause.
    QSignalSpy told(&run.router, &SettingsRouter::selectedTabChanged);
    window->tabButton(SettingsTab::general)->click();
    run.router.setSelectedTab(SettingsTab::general);
    EXPECT_EQ(told.count(), 0);
    EXPECT_TRUE(window->tabButton(SettingsTab::general)->isChecked())
        << "a click on the selected tab keeps it shown";

    // The first click changes the tab and the second repeats it, so exactly one signal is expected
    // for the two.
    window->tabButton(SettingsTab::graph)->click();
    window->tabButton(SettingsTab::graph)->click();
    ASSERT_EQ(told.count(), 1);
    // Outer index 0 is the first recorded signal, inner index 0 its first argument, which is the
    // new tab.
    EXPECT_EQ(told.at(0).at(0).value<SettingsTab>(), SettingsTab::graph);
}

// The names are checked in both directions, since one that is written but not read back would lose
// the value. Reading is exact: another case, an underscore, an empty text or a leading space gives
// no tab.
TEST(SettingsTab, StoredNamesAndOrder) {
    const char* names[] = {"general", "aiProvider", "graph",    "performance",
                           "cost",    "shortcuts",  "reviewer", "privacy"};
    const auto cases = allCases<SettingsTab>();
    ASSERT_EQ(cases.size(), std::size(names));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(toString(cases[i]), names[i]);
        EXPECT_EQ(enumFromString<SettingsTab>(names[i]), cases[i]);
    }
    for (const char* other : {"General", "ai_provider", "", " cost"})
        EXPECT_EQ(enumFromString<SettingsTab>(other), std::nullopt) << other;
}

// A writer elsewhere in the application that stores something else under the same key right
// after every change: the window, while shown, writes the manager's whole record over it.
TEST_F(SettingsWindowTest, WhileShownEveryChangeIsWrittenAgainWholeAndOpeningWritesNothing) {
    // Two fields away from the plain start values make a partial write visible: both must still be
    // there after another field changes.
    AppSettings start;
    start.defaultDepth = 9;
    start.videoCompose.mood = VideoMood::dark;
    run.settings.setSettings(start);
    const Json elsewhere = Json::object({{"writtenBy", "someone else"}});
    // From here on the store holds a record that is not the settings at all, so a later match with
    // the expected settings can only come from a full write.
    run.defaults.setValue(AppSettingsStore::kKey, elsewhere);
    bool interfere = true;
    // Qt runs directly connected slots in the order they were connected. This one is connected
    // before the window exists, so the other writer strikes first and the window's own write
    // follows.
    QObject::connect(&run.settings, &SettingsManager::settingsChanged, [&] {
        if (interfere) run.defaults.setValue(AppSettingsStore::kKey, elsewhere);
    });

    run.router.setSelectedTab(SettingsTab::aiProvider);
    auto window = run.openWindow(design);
    // Loading has to be over before the store is checked, or a write caused by the loading could
    // come after the check.
    ASSERT_TRUE(test::waitLoaded(*window->findChild<AIProviderSettingsModel*>()));
    EXPECT_EQ(run.defaults.value(AppSettingsStore::kKey), elsewhere) << "opening the window writes nothing";

    // A change in the window.
    part<QAbstractButton>(window.get(), QStringLiteral("setting-auto-video"))->click();
    // Only the clicked flag differs from the start record, so depth 9 and the dark mood must come
    // from the manager's memory and not from the overwritten store.
    AppSettings expected = start;
    expected.autoGenerateVideoOnExpand = true;
    EXPECT_EQ(run.settings.settings(), expected);
    EXPECT_EQ(AppSettingsStore::load(run.defaults), expected)
        << "the whole record, written after the other writer";

    // A change made outside the window while it is shown.
    expected.showTokenCost = false;
    run.settings.setSettings(expected);
    EXPECT_EQ(AppSettingsStore::load(run.defaults), expected);

    // Hidden, the window writes nothing more.
    window->hide();
    expected.quizzesEnabled = false;
    run.settings.setSettings(expected);
    // With the window hidden nobody writes after the interfering slot, so its value is what stays
    // in the store.
    EXPECT_EQ(run.defaults.value(AppSettingsStore::kKey), elsewhere);
    interfere = false;
}
