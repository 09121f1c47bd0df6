/*
 * Drives the design system's widgets through real mouse events and reads back geometry, pixels,
 * accessible names and signals. Tests that need a DesignEnvironment declare it before the widgets,
 * which take it by reference, so it outlives them. Where a test wants the end state of an
 * animation at once it turns reduce motion on first; where it watches the movement it leaves that
 * off and polls until the final value arrives. Selection tests play the part of the owner, who
 * hears a request and sets the new choice. The layout arithmetic is tested through static
 * functions without a window, then once on real child widgets.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <limits>

#include "presentation/design/design_environment.h"
#include "presentation/design/error_banner.h"
#include "presentation/design/flow_layout.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/segmented_control.h"
#include "presentation/design/sv_button.h"
#include "presentation/design/sv_tab_bar.h"
#include "presentation/design/themed_widgets.h"
#include "support/png_grab.h"

namespace kelvra {
namespace {

// Renders the widget afresh through grab(), so the result reflects its state at the call and not
// what is on the screen. The point indexes image pixels, which match widget coordinates at a
// device pixel ratio of 1.
QColor pixelAt(QWidget* w, QPoint p) {
    return w->grab().toImage().pixelColor(p);
}

// ---- buttons

TEST(SVButton, FlatColoursByStyle) {
    // The first argument is the dark switch, so these are the light colours. flatColors is a
    // static mapping from style and theme, so neither a widget nor an environment is needed.
    const SVTheme& t = SVTheme::palette(false, false);
    const auto primary = SVButton::flatColors(SVButton::Style::primary, t);
    EXPECT_EQ(primary.fill, t.accentBlue);
    EXPECT_EQ(primary.pressedFill, t.accentBlueHover);
    EXPECT_EQ(primary.border, t.accentBlue);  // no visible outline at rest
    EXPECT_EQ(primary.label, QColor(Qt::white));
    const auto secondary = SVButton::flatColors(SVButton::Style::secondary, t);
    EXPECT_EQ(secondary.fill, t.inputBackground);
    EXPECT_EQ(secondary.pressedFill, t.hoverBackground);
    EXPECT_EQ(secondary.border, t.borderDefault);
    EXPECT_EQ(secondary.label, t.textPrimary);
}

TEST(SVButton, LabelsActionsAndSpokenLabels) {
    // The counter must be declared before the button, because the closure holds it by reference.
    DesignEnvironment design;
    int clicks = 0;
    // This constructor takes a title and a closure. The title looks like a lookup key on purpose:
    // it must come out unchanged.
    SVButton text(design, QStringLiteral("settings.title.key"), SVButton::Style::primary, [&] { ++clicks; });
    EXPECT_EQ(text.text(), QStringLiteral("settings.title.key"));  // verbatim
    EXPECT_TRUE(text.accessibleName().isEmpty());
    // No layout sizes this button, and mouseClick aims at the centre of the widget's rectangle, so
    // it gets its natural size first.
    text.resize(text.sizeHint());
    QTest::mouseClick(&text, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    // With two strings the first names the symbol and the second is the spoken label, needed
    // because an icon has no text to read out.
    SVButton icon(design, QStringLiteral("stop.fill"), QStringLiteral("Stop"), SVButton::Style::icon, [] {});
    EXPECT_EQ(icon.accessibleName(), QStringLiteral("Stop"));
    EXPECT_EQ(icon.sizeHint(), QSize(32, 32));
    // A null label leaves the accessible name empty; the symbol's own name must not leak into it.
    SVButton unlabeled(design, QStringLiteral("xmark"), QString(), SVButton::Style::icon, [] {});
    EXPECT_TRUE(unlabeled.accessibleName().isEmpty());
    // A flat symbol button keeps no spoken label of its own.
    SVButton flatSymbol(design, QStringLiteral("plus"), QStringLiteral("Add"), SVButton::Style::secondary,
                        [] {});
    EXPECT_TRUE(flatSymbol.accessibleName().isEmpty());
}

TEST(SVButton, ReduceMotionSwitchesPressLookAtOnce) {
    DesignEnvironment design;
    // Set before the button is built and pressed, so the press look has no animation to go
    // through.
    design.accessibility().setReduceMotion(true);
    SVButton b(design, QStringLiteral("Create"), SVButton::Style::primary, [] {});
    b.resize(b.sizeHint());
    b.show();
    // Middle column, three pixels below the top edge: inside the fill and above the label, so the
    // sample is the plain fill colour.
    const QPoint inside(b.width() / 2, 3);
    EXPECT_EQ(pixelAt(&b, inside), design.theme().accentBlue);
    // Press and release are sent separately so that the held state can be examined in between.
    QTest::mousePress(&b, Qt::LeftButton);
    // No event loop runs between the press and this read, so the scale has to change inside the
    // press handling itself.
    EXPECT_DOUBLE_EQ(b.pressScale(), 0.97);
    EXPECT_EQ(pixelAt(&b, QPoint(b.width() / 2, b.height() / 2 - 6)), design.theme().accentBlueHover);
    QTest::mouseRelease(&b, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(b.pressScale(), 1.0);
}

TEST(SVButton, PressAnimatesWithoutReduceMotion) {
    DesignEnvironment design;
    SVButton b(design, QStringLiteral("Create"), SVButton::Style::secondary, [] {});
    b.resize(b.sizeHint());
    b.show();
    QTest::mousePress(&b, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(b.pressScale(), 1.0);  // not yet: the press eases in over 0.1 s
    // Comparing doubles exactly works here because the animation must finish on the end value
    // itself. The limit of 1000 ms is ten times the 0.1 s ease, which leaves room for a slow
    // machine; on a timeout the message prints the scale that was reached.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.pressScale() == 0.97; }, 1000)) << b.pressScale();
    QTest::mouseRelease(&b, Qt::LeftButton);
}

TEST(SVButton, Screenshot) {
    DesignEnvironment design;
    QWidget panel;
    // The colour is named by a pointer to a theme member instead of a fixed value, so it can be
    // looked up in either palette when the appearance changes.
    applyThemePalette(design, &panel, &SVTheme::sidebarBackground);
    auto* row = new QHBoxLayout(&panel);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(12);
    // The layout hands each added widget to the panel as its parent, and the panel deletes them,
    // so the bare new has no matching delete.
    row->addWidget(new SVButton(design, QStringLiteral("Create Board"), SVButton::Style::primary, [] {}));
    auto* cancel = new SVButton(design, QStringLiteral("Cancel"), SVButton::Style::secondary, [] {});
    row->addWidget(cancel);
    row->addWidget(SVButton::withSymbolAndTitle(design, QStringLiteral("plus"), QStringLiteral("New Board"),
                                                SVButton::Style::secondary, [] {}));
    row->addWidget(new SVButton(design, QStringLiteral("stop.fill"), QStringLiteral("Stop"),
                                SVButton::Style::icon, [] {}));
    row->addWidget(
        new SVButton(design, QStringLiteral("xmark"), QStringLiteral("Close"), SVButton::Style::icon, [] {}));
    auto* plain = new PlatformButton(design, QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"));
    row->addWidget(plain);
    auto* destructive = new PlatformButton(design, QStringLiteral("Clear"), QStringLiteral("trash"));
    destructive->setRole(PlatformButton::Role::destructive);
    row->addWidget(destructive);
    panel.show();
    panel.activateWindow();
    // A widget reports hasFocus() only inside the active window, so the focus step below has to
    // wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    // The picture holds a focused button: its ring must show in both appearances.
    cancel->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(cancel->hasFocus());
    EXPECT_TRUE(test::grabInBothAppearances(design, &panel, QStringLiteral("buttons")).focusRingChecked);
}

// ---- tab bar

std::vector<SVTab> sampleTabs() {
    // Four tabs, so a bar 400 wide gives each 100 and the underline of tab i starts at 100 * i.
    // The third field is the optional badge: std::nullopt means no badge at all, which differs
    // from a badge with empty text.
    return {{QStringLiteral("concept"), QStringLiteral("Concept"), std::nullopt},
            {QStringLiteral("quiz"), QStringLiteral("Quiz"), QStringLiteral("3")},
            {QStringLiteral("notes"), QStringLiteral("Notes"), std::nullopt},
            {QStringLiteral("more"), QStringLiteral("More"), std::nullopt}};
}

TEST(SVTabBar, TabsShareTheWidthAndCarryIdentifiers) {
    DesignEnvironment design;
    SVTabBar bar(design);
    bar.setTabs(sampleTabs());
    bar.resize(400, 40);
    bar.show();
    for (const QString id : {"concept", "quiz", "notes", "more"}) {
        // The bar names each tab button after its id, for example "quiz" becomes "quiz-tab"; tests
        // and other callers find the buttons by that name.
        auto* tab = bar.findChild<QAbstractButton*>(id + QStringLiteral("-tab"));
        ASSERT_NE(tab, nullptr) << id.toStdString();
        EXPECT_EQ(tab->width(), 100);
        EXPECT_EQ(tab->height(), 40);
    }
    EXPECT_EQ(bar.height(), SVTabBar::kHeight);
}

TEST(SVTabBar, SelectionIsTheCallersAndMovesTheUnderline) {
    DesignEnvironment design;
    design.accessibility().setReduceMotion(true);
    SVTabBar bar(design);
    bar.setTabs(sampleTabs());
    bar.resize(400, 40);
    bar.show();
    // A selection matching no tab: none selected, no underline.
    bar.setSelection(QStringLiteral("nothing"));
    EXPECT_TRUE(bar.underlineGeometry().isNull());
    // An unknown id must clear the selection and not fall back to the first tab.
    for (auto* b : bar.findChildren<QAbstractButton*>()) EXPECT_FALSE(b->isChecked());

    // The test acts as the owner here: a click emits selectionRequested, and this connection feeds
    // the id back into setSelection. Both the connection and the spy run directly in the same
    // thread, so everything has happened when mouseClick returns.
    QObject::connect(&bar, &SVTabBar::selectionRequested, &bar, &SVTabBar::setSelection);
    QSignalSpy spy(&bar, &SVTabBar::selectionRequested);
    auto* quiz = bar.findChild<QAbstractButton*>(QStringLiteral("quiz-tab"));
    QTest::mouseClick(quiz, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("quiz"));
    EXPECT_TRUE(quiz->isChecked());  // the selected trait
    // Under reduce motion the underline is in place at once, 2 high, as wide as the tab.
    EXPECT_EQ(bar.underlineGeometry(), QRect(100, 38, 100, 2));
}

TEST(SVTabBar, UnderlineSlidesWithoutReduceMotion) {
    DesignEnvironment design;
    SVTabBar bar(design);
    bar.setTabs(sampleTabs());
    bar.resize(400, 40);
    bar.show();
    bar.setSelection(QStringLiteral("concept"));
    // The first selection has no earlier place to slide from, so the underline stands under tab 0
    // at once even though motion is allowed.
    EXPECT_EQ(bar.underlineGeometry(), QRect(0, 38, 100, 2));
    // From tab 0 to tab 3 the target is x = 3 * 100 = 300. Read straight after the call, the
    // underline must not be there yet.
    bar.setSelection(QStringLiteral("more"));
    EXPECT_NE(bar.underlineGeometry(), QRect(300, 38, 100, 2));  // on its way
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.underlineGeometry() == QRect(300, 38, 100, 2); }, 2000));
}

TEST(SVTabBar, EmptyBarAndEmptyBadge) {
    DesignEnvironment design;
    SVTabBar empty(design);
    empty.resize(200, 40);
    empty.show();
    EXPECT_EQ(empty.height(), 40);
    // The centre of a bar of 200 by 40. With no tabs to cover it, the bar still paints its own
    // background.
    EXPECT_EQ(pixelAt(&empty, QPoint(100, 20)), design.theme().inputBackground);

    SVTabBar bar(design);
    // QString() fills the optional with an empty string, which is not the same as std::nullopt.
    // The spoken label is title, space, badge, so it becomes "Alpha" plus a space plus nothing.
    bar.setTabs({{QStringLiteral("a"), QStringLiteral("Alpha"), QString()}});
    auto* a = bar.findChild<QAbstractButton*>(QStringLiteral("a-tab"));
    ASSERT_NE(a, nullptr);
    // The empty badge is still there: the spoken label gains its separator.
    EXPECT_EQ(a->accessibleName(), QStringLiteral("Alpha "));
}

TEST(SVTabBar, Screenshot) {
    DesignEnvironment design;
    // Keeps the underline from being caught halfway in the picture.
    design.accessibility().setReduceMotion(true);
    SVTabBar bar(design);
    bar.setTabs(sampleTabs());
    bar.setSelection(QStringLiteral("quiz"));
    bar.resize(420, 40);
    bar.show();
    bar.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));
    auto* notes = bar.findChild<QAbstractButton*>(QStringLiteral("notes-tab"));
    ASSERT_NE(notes, nullptr);
    // The focus goes to a tab other than the selected one, so the ring and the selection can be
    // told apart.
    notes->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(notes->hasFocus());
    EXPECT_TRUE(test::grabInBothAppearances(design, &bar, QStringLiteral("tab-bar")).focusRingChecked);
}

// ---- error banner

TEST(ErrorBanner, ButtonsFollowTheClosuresAndIdentifier) {
    DesignEnvironment design;
    // One row per combination of closures. A button must exist exactly when its closure is given,
    // and the child names are the identifier plus a suffix, so an empty identifier yields "-retry"
    // and "-dismiss".
    struct Case {
        QString identifier;
        bool retry, dismiss;
    };
    for (const Case& c : std::vector<Case>{{QStringLiteral("error-banner"), true, true},
                                           {QStringLiteral("new-board-error"), false, true},
                                           {QString(), true, true},
                                           {QStringLiteral("error-banner"), false, false}}) {
        // Fresh counters for each row, declared before the banner whose closures refer to them.
        int retries = 0, dismissals = 0;
        // A nullptr branch becomes an empty std::function, which is how a caller says that it
        // offers no such action.
        ErrorBanner banner(design, QStringLiteral("The model did not answer."),
                           c.retry ? std::function<void()>([&] { ++retries; }) : nullptr,
                           c.dismiss ? std::function<void()>([&] { ++dismissals; }) : nullptr, c.identifier);
        banner.resize(420, banner.sizeHint().height());
        banner.show();
        EXPECT_EQ(banner.objectName(), c.identifier);
        auto* retry = banner.findChild<QAbstractButton*>(c.identifier + QStringLiteral("-retry"));
        auto* dismiss = banner.findChild<QAbstractButton*>(c.identifier + QStringLiteral("-dismiss"));
        EXPECT_EQ(retry != nullptr, c.retry);
        EXPECT_EQ(dismiss != nullptr, c.dismiss);
        if (retry) {
            EXPECT_EQ(retry->text(), QStringLiteral("Retry"));
            QTest::mouseClick(retry, Qt::LeftButton);
            EXPECT_EQ(retries, 1);
        }
        if (dismiss) {
            EXPECT_EQ(dismiss->accessibleName(), QStringLiteral("Dismiss error"));
            QTest::mouseClick(dismiss, Qt::LeftButton);
            EXPECT_EQ(dismissals, 1);
        }
        // Static text unless it offers a retry.
        EXPECT_EQ(banner.isStaticText(), !c.retry);
        // Qt owns and caches the returned interface, so it must not be deleted here.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&banner);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), c.retry ? QAccessible::Grouping : QAccessible::StaticText);
    }
}

// Made an alert after a screen reader has already met it, the banner is heard as the alert with
// its whole message, with or without a retry.
TEST(ErrorBanner, MadeAnAlertIsHeardAsOne) {
    DesignEnvironment design;
    // The two passes start from different roles, static text without a retry and a grouping with
    // one, and both have to end as an alert.
    for (const bool retry : {false, true}) {
        SCOPED_TRACE(retry ? "with a retry" : "without a retry");
        ErrorBanner banner(design, QStringLiteral("This concept was not regenerated."),
                           retry ? std::function<void()>([] {}) : nullptr, nullptr,
                           QStringLiteral("error-banner"));
        // This query makes Qt create and cache the interface, as a screen reader's first visit
        // would. Without it the test would not cover the change of role on a banner already known.
        ASSERT_TRUE(QAccessible::queryAccessibleInterface(&banner));
        banner.setHeardAsAlert();
        // Asked for again after the change: the cached answer from before must not be what comes
        // back.
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(&banner);
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->role(), QAccessible::AlertMessage);
        EXPECT_EQ(heard->text(QAccessible::Name), QStringLiteral("This concept was not regenerated."));
    }
}

TEST(ErrorBanner, LongMessageWrapsAndGrows) {
    DesignEnvironment design;
    ErrorBanner shortBanner(
        design, QStringLiteral("Failed."), [] {}, [] {}, QStringLiteral("error-banner"));
    const QString longText = QStringLiteral(
        "The provider refused the request because the key has run out of "
        "credit; add credit or choose another provider in the settings, "
        "then try the generation again.");
    ErrorBanner longBanner(
        design, longText, [] {}, [] {}, QStringLiteral("error-banner"));
    // Both heights are taken at the same width, so the difference comes from wrapping alone.
    EXPECT_GT(longBanner.heightForWidth(360), shortBanner.heightForWidth(360));
    longBanner.resize(360, longBanner.heightForWidth(360));
    longBanner.show();
    auto* retry = longBanner.findChild<QAbstractButton*>(QStringLiteral("error-banner-retry"));
    // The button stays centred against the taller text.
    EXPECT_NEAR(retry->geometry().center().y(), longBanner.height() / 2, 2);
}

TEST(ErrorBanner, Screenshot) {
    DesignEnvironment design;
    QWidget panel;
    applyThemePalette(design, &panel, &SVTheme::sidebarBackground);
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(new ErrorBanner(
        design, QStringLiteral("The model did not answer. Check the connection."), [] {}, [] {},
        QStringLiteral("error-banner")));
    // No retry closure, so the picture shows a banner without that button beside one that has
    // both.
    column->addWidget(new ErrorBanner(
        design, QStringLiteral("Could not save the board."), nullptr, [] {},
        QStringLiteral("new-board-error")));
    panel.resize(460, panel.sizeHint().height());
    panel.show();
    // No control is given the focus here, so focusRingChecked is not asserted as it is for the
    // buttons and the tab bar.
    test::grabInBothAppearances(design, &panel, QStringLiteral("error-banner"));
}

// ---- flow layout

TEST(FlowLayout, SizeThatFitsByTable) {
    // Stands for a proposal without a width limit, in which no line ever breaks.
    const qreal inf = std::numeric_limits<qreal>::infinity();
    struct Case {
        const char* name;
        std::vector<QSizeF> sizes;
        qreal width;
        QSizeF expected;
    };
    // A new item joins the line while the line, the gap and the item fit the width. In 90, 40 + 6
    // + 44 = 90 still fits. Three items of 40 reach 86 after two; the third would need 132 and
    // wraps, giving 86 by 20 + 6 + 20 = 46. An item that is first on its line stays there even
    // when too wide, so 200 in 90 reports a width of 200, and width zero puts each item on its own
    // line.
    const std::vector<Case> cases = {
        {"none", {}, 100, {0, 0}},
        {"unbounded: one line", {{40, 20}, {30, 10}, {20, 25}}, inf, {40 + 6 + 30 + 6 + 20, 25}},
        {"zero width: one per line", {{40, 20}, {50, 20}, {30, 20}}, 0, {50, 20 * 3 + 6 * 2}},
        {"exact fit stays", {{40, 20}, {44, 20}}, 90, {90, 20}},
        {"three of 40 in 90", {{40, 20}, {40, 20}, {40, 20}}, 90, {86, 46}},
        {"first never wraps", {{200, 20}, {10, 20}}, 90, {200, 46}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FlowLayout::sizeThatFits(c.sizes, c.width, 6, 6), c.expected) << c.name;
    }
}

TEST(FlowLayout, PlacementMatchesSizingAndTopAligns) {
    const std::vector<QSizeF> sizes = {{40, 20}, {40, 30}, {40, 20}};
    // The bounds start at (10, 5), and the origins include that offset. The second item is at 10 +
    // 40 + 6 = 56; the third would end at 142, past the right edge at 100, so it starts a new
    // line.
    const auto origins = FlowLayout::place(sizes, QRectF(10, 5, 90, 100), 6, 6);
    ASSERT_EQ(origins.size(), 3u);
    EXPECT_EQ(origins[0], QPointF(10, 5));
    EXPECT_EQ(origins[1], QPointF(56, 5));
    EXPECT_EQ(origins[2], QPointF(10, 5 + 30 + 6));  // the taller item sets the line height
    // Laid out in bounds as wide as it reported, lines break at the same items.
    const QSizeF fit = FlowLayout::sizeThatFits(sizes, 90, 6, 6);
    // The reported width is 86, exactly two items and their gap. An exact fit must count as
    // fitting, or the second item would wrap here although sizing kept it on the first line.
    const auto again = FlowLayout::place(sizes, QRectF(0, 0, fit.width(), fit.height()), 6, 6);
    EXPECT_EQ(again[2].x(), 0);
}

TEST(FlowLayout, LaysOutWidgets) {
    QWidget host;
    // Given the host as parent, the layout installs itself there, and addWidget then makes the
    // chips children of the host, which deletes them.
    auto* flow = new FlowLayout(6, 6, &host);
    std::vector<QWidget*> chips;
    for (int i = 0; i < 3; ++i) {
        auto* chip = new QWidget;
        chip->setFixedSize(40, 20);
        flow->addWidget(chip);
        chips.push_back(chip);
    }
    // Two chips fill 86 of the 90, the third wraps: 20 + 6 + 20 = 46, the same as in the table of
    // sizes.
    EXPECT_EQ(flow->heightForWidth(90), 46);
    host.resize(90, 46);
    host.show();
    // Showing the host activates the layout, so the geometry is final. Positions start at zero,
    // which means that the layout adds no margins of its own.
    EXPECT_EQ(chips[1]->geometry(), QRect(46, 0, 40, 20));
    EXPECT_EQ(chips[2]->geometry(), QRect(0, 26, 40, 20));
}

// ---- segmented control

TEST(SegmentedControl, OwnerDecidesTheSelection) {
    DesignEnvironment design;
    SegmentedControl control(design, QStringLiteral("Filter"), {QStringLiteral("All"), QStringLiteral("AI")});
    control.setObjectName(QStringLiteral("filter"));
    control.setSelectedIndex(0);
    control.resize(control.sizeHint());
    control.show();
    EXPECT_EQ(control.accessibleName(), QStringLiteral("Filter"));
    QSignalSpy spy(&control, &SegmentedControl::optionChosen);
    // Nothing is connected that would move the selection, so the click may report index 1 but must
    // leave option 0 checked.
    QTest::mouseClick(control.segment(1), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(control.segment(0)->isChecked());  // until the owner moves it
    control.setSelectedIndex(1);
    EXPECT_TRUE(control.segment(1)->isChecked());
    // Each segment's object name is the control's name, a dash and the index, even though the
    // control was named after its construction.
    EXPECT_EQ(control.segment(1)->objectName(), QStringLiteral("filter-1"));
}

}  // namespace
}  // namespace kelvra
