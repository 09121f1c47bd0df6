/*
 * Tests how the centre's toast gets on screen: where the panel sits, how it behaves as a window of
 * its own or inside the main window, and what the cards show and speak. The centre holds the
 * toast, an overlay view turns it into a card, and the controller places that overlay against the
 * window it follows. The placement tests pass plain rectangles and windows to static functions,
 * while the fixture's tests use a shown main window. Dismissal runs on manual time but the cards'
 * animations do not, so tests finish the animations before they measure a card at rest.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/components/success_toast.h"
#include "presentation/views/components/toast_overlay_view.h"
#include "presentation/views/components/toast_panel_controller.h"
#include "presentation/views/components/undo_toast.h"
#include "support/contrast.h"
#include "support/manual_timers.h"
#include "support/png_grab.h"

namespace kelvra {
namespace {

using namespace std::chrono_literals;

// The panel's left edge is the window's left plus its width, less 14 and the panel's own width;
// its top is the window's top plus 80. For the moved window that is 100 + 1200 - 14 - 360 = 926
// and 180 + 80 = 260. Nothing is clamped: in a window 300 wide at x = 10 the panel starts at -64,
// left of the window.
TEST(ToastPanelPlacement, RightEdge14InsideAndTop80BelowTheFollowedWindow) {
    const QSize panel(360, 72);
    struct Row {
        const char* name;
        QRect window;
        QPoint origin;
    };
    const Row rows[] = {
        {"at the screen's origin", QRect(0, 0, 800, 600), QPoint(426, 80)},
        {"moved", QRect(100, 180, 1200, 800), QPoint(926, 260)},
        {"on a screen left of the primary", QRect(-1920, 40, 1920, 1040), QPoint(-374, 120)},
        {"narrower than the panel", QRect(10, 10, 300, 200), QPoint(-64, 90)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ToastPanelController::panelFrame(row.window, panel), QRect(row.origin, panel));
    }

    // The same rule with the y axis pointing up: a window at (100, 100) of 1200 × 800 puts the
    // panel at (926, 748). Flipped on a 1080-pixel screen and back.
    const int screen = 1080;
    // Turns a rectangle between the two directions of the y axis and is its own inverse, so it
    // serves both ways. The window at y = 100, 800 high, gets its top at 1080 - 100 - 800 = 180;
    // the panel goes to 260, and back to 1080 - 260 - 72 = 748.
    auto flip = [screen](const QRect& r) {
        return QRect(r.x(), screen - r.y() - r.height(), r.width(), r.height());
    };
    const QRect yUpWindow(100, 100, 1200, 800);
    EXPECT_EQ(flip(ToastPanelController::panelFrame(flip(yUpWindow), panel)), QRect(926, 748, 360, 72));
}

// An active window is followed only if it is an ordinary one, so not a tool window, a dialog or
// the panel itself. Otherwise the title decides, again among ordinary windows only, and with no
// match there is nothing to follow.
TEST(ToastPanelPlacement, FollowsTheActiveOrdinaryWindowElseTheOneTitledKelvra) {
    QWidget main;
    main.setWindowTitle("Kelvra");
    QWidget other;
    other.setWindowTitle("Diagnostics");
    // Has the right title but the wrong type. It stands first in the list, so a search by title
    // alone would stop at it before reaching the main window.
    QWidget tool(nullptr, Qt::Tool);
    tool.setWindowTitle("Kelvra");
    QWidget dialog(nullptr, Qt::Dialog);
    QWidget panel(nullptr, Qt::Tool);
    const QList<QWidget*> all{&tool, &other, &main, &dialog, &panel};
    struct Row {
        const char* name;
        QWidget* active;
        QList<QWidget*> windows;
        QWidget* followed;
    };
    const Row rows[] = {
        {"the active ordinary window", &other, all, &other},
        {"the panel itself is active", &panel, all, &main},
        {"a tool window is active", &tool, all, &main},
        {"a dialog is active", &dialog, all, &main},
        {"nothing active", nullptr, all, &main},
        {"only a tool window carries the title", nullptr, {&tool, &other}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The active window is an argument, so the widgets need not be shown and the rule can be
        // tested without a window manager.
        EXPECT_EQ(ToastPanelController::followedWindow(row.active, row.windows, &panel), row.followed);
    }
}

// Tests create their controllers and overlays as locals, which are destroyed before the main
// window, the centre and the design they work with.
class ToastPanelTest : public ::testing::Test {
protected:
    DesignEnvironment design;
    ManualTimeSource clock;
    test::ManualTimers timers{&clock};
    ToastCenter center{clock, timers};

    ToastPanelTest() {
        // The controller falls back on this title when no ordinary window is active, so placement
        // does not depend on the main window getting the activation.
        main.setWindowTitle(ToastPanelController::mainWindowTitle());
        main.resize(900, 600);
        main.move(120, 90);
        auto* layout = new QVBoxLayout(&main);
        button = new QPushButton("Underneath", &main);
        // Large enough to lie under the corner where the toast appears, so that a test can ask
        // what a click there would reach.
        button->setMinimumSize(600, 400);
        layout->addWidget(button);
        main.show();
        main.activateWindow();
        // Being on screen is enough for placement. The test that needs the focus waits for
        // activation itself.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&main));
    }

    QWidget main;
    QPushButton* button;
};

TEST_F(ToastPanelTest, ASecondShowMakesNoSecondPanelAndNoSecondObserver) {
    ToastPanelController controller(design, center, ToastPanelController::Mode::floatingWindow);
    // The panel is made by show(), not by the constructor.
    EXPECT_EQ(controller.panel(), nullptr);
    controller.show();
    QWidget* panel = controller.panel();
    ASSERT_NE(panel, nullptr);
    controller.show();
    EXPECT_EQ(controller.panel(), panel);
    // Counted by object name among all top-level widgets, because a second panel would not be
    // visible through the controller, which returns just one.
    int panels = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        panels += w->objectName() == QLatin1String("toast-panel");
    EXPECT_EQ(panels, 1);

    // One placement per move of the main window: the observers were registered once.
    QSignalSpy placed(&controller, &ToastPanelController::placed);
    main.move(300, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return placed.count() > 0; }));
    // The wait above ends at the first placement. These 20 ms give a second observer time to
    // report its own, which would make the count 2.
    QTest::qWait(20);
    EXPECT_EQ(placed.count(), 1);
    // Placement goes by the frame geometry, which includes the title bar and borders a window
    // manager adds, and not by the content area.
    EXPECT_EQ(panel->geometry(), ToastPanelController::panelFrame(main.frameGeometry(), QSize(360, 72)));
}

TEST_F(ToastPanelTest, TheFloatingPanelIsANonActivatingToolWindowThatLetsClicksThrough) {
    ToastPanelController controller(design, center, ToastPanelController::Mode::floatingWindow);
    controller.show();
    QWidget* panel = controller.panel();
    const Qt::WindowFlags flags = panel->windowFlags();
    // Qt::Tool is made of several bits, and testFlag is true only if all of them are set, so
    // another window type that shares some of them does not pass.
    for (Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowTransparentForInput,
                                Qt::WindowDoesNotAcceptFocus, Qt::WindowStaysOnTopHint})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    // The flags keep input and focus away from the panel; this attribute keeps the act of showing
    // it from activating it.
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel->size(), QSize(360, 72));
    EXPECT_FALSE(panel->isVisible());  // nothing to draw yet

    center.succeeded(GenerationMode::expansion, std::nullopt);
    // The panel appears within the report itself, so no event loop has to run before this check.
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), ToastPanelController::panelFrame(main.frameGeometry(), QSize(360, 72)));

    // Gone with its toast.
    center.dismiss();
    // The card leaves with an animation and the panel stays until it is gone. Ending the animation
    // here spares the test its length.
    controller.overlay()->finishAnimations();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }));
}

// Needs a real window system: the offscreen platform activates every window it shows. Run the
// program under Xvfb with a window manager (QT_QPA_PLATFORM=xcb) to check it.
TEST_F(ToastPanelTest, AToastLeavesTheFocusWhereItWas) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "the offscreen platform activates every window it shows";
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    // The focus is given before the controller exists, so a change seen later comes from the panel
    // or its toasts.
    button->setFocus();
    ToastPanelController controller(design, center, ToastPanelController::Mode::floatingWindow);
    controller.show();
    // The first toast brings up the hidden panel, and the next two replace the card while it is
    // already up; neither may move the focus.
    for (GenerationMode mode : {GenerationMode::expansion, GenerationMode::chat, GenerationMode::quiz}) {
        center.succeeded(mode, std::nullopt);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.panel()));
        // A window manager may pass the activation on with a delay, so the focus is read some time
        // after the panel is exposed.
        QTest::qWait(200);
        EXPECT_EQ(QApplication::activeWindow(), &main);
        EXPECT_EQ(QApplication::focusWidget(), button);
        EXPECT_FALSE(controller.panel()->isActiveWindow());
    }
}

TEST_F(ToastPanelTest, TheInWindowOverlaySitsInTheSameCornerAndLetsClicksThrough) {
    ToastPanelController controller(design, center, ToastPanelController::Mode::inWindowOverlay);
    controller.show();
    ToastOverlayView* overlay = controller.overlay();
    EXPECT_EQ(overlay->parentWidget(), &main);
    const QRect onScreen = ToastPanelController::panelFrame(main.frameGeometry(), QSize(360, 72));
    // The frame is in screen coordinates, while a child's geometry counts from its parent's
    // content area. That is why the corner of geometry() is subtracted and not that of
    // frameGeometry(), which would be off by the title bar.
    EXPECT_EQ(overlay->geometry(), QRect(onScreen.topLeft() - main.geometry().topLeft(), QSize(360, 72)));

    center.succeeded(GenerationMode::quiz, std::nullopt);
    ASSERT_NE(overlay->card(), nullptr);
    const QPoint inCard = overlay->mapTo(&main, overlay->card()->geometry().center());
    // childAt passes over widgets that are transparent for mouse events. Getting the button at the
    // middle of the card means that a click there reaches the button.
    EXPECT_EQ(main.childAt(inCard), button);

    main.resize(1000, 650);
    // Without a window frame the overlay's right() is 885 in a window 900 wide and 985 in one 1000
    // wide. A value above 886 therefore shows that the overlay has followed the resize.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->geometry().right() > 900 - 14; }));
    EXPECT_EQ(overlay->geometry().topLeft(),
              ToastPanelController::panelFrame(main.frameGeometry(), QSize(360, 72)).topLeft() -
                  main.geometry().topLeft());
}

// A toast longer than the panel's 360 pixels shows whole, in either mode: the panel widens
// towards the window's leading edge while the window has room (its trailing edge stays 14
// inside the window's), and past that the message wraps onto more lines and the panel grows
// down. A short toast keeps the panel's own size.
TEST_F(ToastPanelTest, ALongToastShowsWholeInsideTheWindow) {
    const QString undid = QStringLiteral("Undid import (1 map removed, 1 changed map kept).");
    // Three times the sentence and more, so that it needs several lines even when the panel is as
    // wide as the window allows.
    const QString longer = undid + QStringLiteral(" Then the backup of ") + undid + QLatin1Char(' ') + undid;
    struct Row {
        const char* name;
        ToastPanelController::Mode mode;
        QString message;
        bool wraps;
    };
    const Row rows[] = {
        {"floating, one line", ToastPanelController::Mode::floatingWindow, undid, false},
        {"floating, wrapped", ToastPanelController::Mode::floatingWindow, longer, true},
        {"in the window, one line", ToastPanelController::Mode::inWindowOverlay, undid, false},
        {"in the window, wrapped", ToastPanelController::Mode::inWindowOverlay, longer, true},
        {"in the window, short", ToastPanelController::Mode::inWindowOverlay, QStringLiteral("Exported"),
         false},
    };
    // The text is measured in the body font at run time, as its width in pixels depends on the
    // fonts of the machine.
    const QFontMetrics metrics(design.font(TypographyToken::body));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new controller, since the mode is set at construction, while the centre
        // and the main window are shared by all rows.
        ToastPanelController controller(design, center, row.mode);
        controller.show();
        center.announce(row.message);
        controller.overlay()->finishAnimations();
        QCoreApplication::processEvents();
        SuccessToast* card = controller.overlay()->card();
        ASSERT_NE(card, nullptr);
        ASSERT_EQ(card->displayMessage(), row.message);

        // The panel in the window, its trailing edge 14 inside the window's.
        QWidget* panel = controller.panel();
        const bool floating = row.mode == ToastPanelController::Mode::floatingWindow;
        // A floating panel's geometry is already in screen coordinates. The overlay's is relative
        // to the main window and has to be moved by that window's origin before the two can be
        // compared.
        const QRect onScreen =
            floating ? panel->geometry() : panel->geometry().translated(main.geometry().topLeft());
        EXPECT_TRUE(main.frameGeometry().contains(onScreen));
        // QRect::right() is one less than left plus width. Both sides of the comparison have that
        // offset, so the distance is exactly 14.
        EXPECT_EQ(onScreen.right(), main.frameGeometry().right() - 14);
        const int advance = metrics.horizontalAdvance(row.message);
        // The expected size follows from the measured text and not from the row, so the check
        // holds with wider or narrower fonts.
        if (advance + 60 < 360) {
            EXPECT_EQ(panel->size(), QSize(360, 72));
        } else {
            EXPECT_GT(panel->width(), 360) << "the panel kept its width";
        }

        // The card whole in the panel, in its top-trailing corner, and its text in it: as many
        // lines as the card's height holds, each as wide as the card, take the whole message.
        const QRect inner = card->cardRect().translated(card->pos());
        EXPECT_TRUE(QRect(QPoint(0, 0), panel->size()).contains(inner))
            << inner.x() << "," << inner.y() << " " << inner.width() << "x" << inner.height() << " in "
            << panel->width() << "x" << panel->height();
        // Here the width is a plain number with no offset of one, so 1 is added to right() to get
        // the card's true edge.
        EXPECT_EQ(inner.right() + 1, panel->width() - 12);
        EXPECT_EQ(inner.top(), 8);
        // Takes the 16 pixels of height that hold no text off the card and divides by the line
        // height, rounding down. With lines of 17 pixels, a card 50 high holds (50 - 16) / 17 = 2
        // lines.
        const int lines = (inner.height() - 16) / metrics.height();
        EXPECT_EQ(lines > 1, row.wraps);
        // The lines laid end to end must be at least as long as the unwrapped message; 46 pixels
        // of the card's width are not available to the text. Two lines in a card 546 wide, for
        // example, hold up to 1000 pixels.
        EXPECT_GE(lines * (inner.width() - 46), advance) << "the text does not fit in the card";

        if (row.wraps && !floating) test::grabInBothAppearances(design, panel, "toast-long-message", true);
        // The centre outlives the row, so its toast is taken away before the next controller is
        // made and finds it there.
        center.dismiss();
        controller.overlay()->finishAnimations();
        QCoreApplication::processEvents();
    }
}

TEST_F(ToastPanelTest, TheOverlayFollowsTheCentresToast) {
    // The overlay is used here without a controller, so the test gives it the panel's size itself.
    ToastOverlayView overlay(design, center);
    overlay.resize(360, 72);
    overlay.show();
    EXPECT_EQ(overlay.card(), nullptr);

    center.succeeded(GenerationMode::expansion, std::nullopt);
    SuccessToast* first = overlay.card();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->displayMessage(), QStringLiteral("Concept updated"));
    overlay.finishAnimations();
    // Top-trailing: the card's right edge 12 inside, its top 8 down.
    const QRect card = first->cardRect().translated(first->pos());
    EXPECT_EQ(card.right() + 1, 360 - 12);
    EXPECT_EQ(card.top(), 8);

    // Inside the 0.3 s window, so the next success counts 2. The overlay answers with a new card
    // and does not rewrite the old one; the old pointer is only compared after this, not read.
    timers.advance(100ms);
    center.succeeded(GenerationMode::expansion, 0.25);
    ASSERT_NE(overlay.card(), first);
    EXPECT_EQ(overlay.card()->displayMessage(),
              QStringLiteral("Concept updated \u00B7 2"));  // never the cost

    timers.advance(ToastCenter::kDismissDelay);
    // card() stands for the current toast and is null as soon as the toast ends, while the old
    // card is still drawn on its way out. showsAnything() covers that time too, so the two must
    // not be used for one another.
    EXPECT_EQ(overlay.card(), nullptr);
    EXPECT_TRUE(overlay.showsAnything());  // still leaving
    overlay.finishAnimations();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay.showsAnything(); }));
}

TEST_F(ToastPanelTest, TheCardSpringsInUnlessMotionIsReduced) {
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        // Set before the toast arrives, because the card's starting values depend on it.
        design.accessibility().setReduceMotion(reduce);
        ToastOverlayView overlay(design, center);
        overlay.resize(360, 72);
        overlay.show();
        center.succeeded(GenerationMode::chat, std::nullopt);
        SuccessToast* card = overlay.card();
        ASSERT_NE(card, nullptr);
        // Read right after the report, with no event loop in between, so these are the values the
        // animation starts from. The opacity starts at 0 in both cases; with reduced motion the
        // fade is all that remains, as scale and offset already have their final values.
        EXPECT_EQ(card->presentedOpacity(), 0);
        if (reduce) {
            EXPECT_EQ(card->presentedScale(), 1);
            EXPECT_EQ(card->presentedOffset(), 0);
        } else {
            EXPECT_NEAR(card->presentedScale(), 0.92, 1e-9);
            EXPECT_LT(card->presentedOffset(), -card->cardRect().height());  // above the top edge
        }
        overlay.finishAnimations();
        // Both ways end in the same state: opaque, at full size and with no offset.
        EXPECT_EQ(card->presentedOpacity(), 1);
        EXPECT_EQ(card->presentedScale(), 1);
        EXPECT_EQ(card->presentedOffset(), 0);
        center.dismiss();
        timers.advance(1s);
    }
}

TEST(SuccessToast, TextFormsCountAndCost) {
    struct Row {
        const char* message;
        int count;
        std::optional<double> cost;
        bool showCost;
        const char* shown;
    };
    // The count is added only above 1, and the cost only if it is asked for and known. It is
    // rounded to four decimals, so 1.23456 becomes $1.2346. A cost of 0 is a known cost and shows
    // as $0.0000, while a missing one shows nothing.
    const Row rows[] = {
        {"Concept updated", 1, std::nullopt, false, "Concept updated"},
        {"Concept updated", 3, std::nullopt, false, "Concept updated \u00B7 3"},
        {"Concept updated", 4, 0.5, false, "Concept updated \u00B7 4"},
        {"Quiz ready", 1, 0.0042, true, "Quiz ready  est. $0.0042"},
        {"Quiz ready", 1, 1.23456, true, "Quiz ready  est. $1.2346"},
        {"Reply received", 2, 0.0, true, "Reply received \u00B7 2  est. $0.0000"},
        {"Board created", 1, std::nullopt, true, "Board created"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        // The text is made by a static function from the item alone, so no widget is needed.
        const ToastCenter::Item item{Uuid::random(), QString::fromUtf8(row.message), row.count, row.cost};
        EXPECT_EQ(SuccessToast::displayMessage(item, row.showCost).toStdString(), row.shown);
    }
}

TEST(SuccessToast, OneStaticTextAnnouncedOnceAndReadableOnItsGreen) {
    DesignEnvironment design;
    bool dismissed = false;
    SuccessToast toast(design, ToastCenter::Item{Uuid::random(), "Concept updated", 3, std::nullopt}, false,
                       [&] { dismissed = true; });
    QSignalSpy announced(&toast, &SuccessToast::announced);
    EXPECT_EQ(toast.objectName(), QStringLiteral("success-toast"));
    // Creating the card says nothing: the announcement belongs to the first time it is shown.
    // Hiding and showing it again must not repeat it, or a screen reader would speak the same
    // toast twice.
    EXPECT_EQ(announced.count(), 0);
    toast.show();
    toast.hide();
    toast.show();
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).toString(), QStringLiteral("Concept updated \u00B7 3"));

    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&toast);
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->role(), QAccessible::StaticText);
    EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Concept updated \u00B7 3"));
    // With no children in the accessibility tree, message and count are read as one text and not
    // piece by piece.
    EXPECT_EQ(a11y->childCount(), 0);

    // Aimed at the card's own rectangle, which is given in the widget's coordinates, and not at
    // the middle of the widget.
    QTest::mouseClick(&toast, Qt::LeftButton, {}, toast.cardRect().center());
    EXPECT_TRUE(dismissed);

    for (bool dark : {false, true}) {
        const QColor green = SVTheme::palette(dark, false).successGreen;
        // 4.5 to 1 is the least contrast WCAG asks for text of normal size at level AA. It is
        // checked on the fill that cardFill makes from the theme's green, for the light and the
        // dark palette.
        EXPECT_GE(test::contrastRatio(SuccessToast::cardFill(green), Qt::white), 4.5)
            << (dark ? "dark" : "light");
    }
}

TEST(UndoToast, TheButtonRunsTheUndo) {
    DesignEnvironment design;
    int undone = 0;
    UndoToast toast(design, "Concept deleted.", "Undo", [&] { ++undone; });
    toast.setObjectName("undo-delete-toast");
    toast.show();
    EXPECT_EQ(toast.message(), QStringLiteral("Concept deleted."));
    EXPECT_EQ(toast.actionButton()->text(), QStringLiteral("Undo"));
    QTest::mouseClick(toast.actionButton(), Qt::LeftButton);
    EXPECT_EQ(undone, 1);
    // Room below the card.
    EXPECT_GE(toast.height() - toast.cardRect().bottom() - 1, 20);
}

// The two cards as they look on a window, in both appearances.
TEST(ToastPictures, SuccessAndUndoToasts) {
    DesignEnvironment design;
    // Builds a themed window with a column layout for the cards. The caller owns the window, and
    // the window owns the cards, since adding a widget to its layout makes it a child; that is why
    // the cards below are created with a bare new. The design is declared first and so outlives
    // both windows.
    auto backdrop = [&design](const QString& name) {
        auto* w = new QWidget;
        w->setObjectName(name);
        applyThemePalette(design, w, &SVTheme::solvarineBackground);
        auto* column = new QVBoxLayout(w);
        column->setContentsMargins(24, 20, 24, 4);
        column->setSpacing(4);
        return std::unique_ptr<QWidget>(w);
    };
    auto success = backdrop("success-toasts");
    // A plain toast, one with a count and one with a cost. The cost is shown exactly where there
    // is one, as has_value() is passed for that switch.
    for (const auto& [message, count, cost] : {std::tuple{"Concept updated", 1, std::optional<double>()},
                                               std::tuple{"Concept updated", 3, std::optional<double>()},
                                               std::tuple{"Quiz ready", 1, std::optional<double>(0.0042)}}) {
        success->layout()->addWidget(new SuccessToast(
            design, ToastCenter::Item{Uuid::random(), message, count, cost}, cost.has_value(), nullptr));
    }
    // Sized after the cards are added, because the size hint comes from the layout's contents.
    success->resize(success->sizeHint());
    success->show();
    // The cards draw their text themselves (SuccessToast.OneStaticTextAnnouncedOnceAndReadableOnItsGreen
    // checks it stays legible); the undo picture below carries this test's check.
    test::grabInBothAppearances(design, success.get(), "success-toast", true);

    auto undo = backdrop("undo-toasts");
    undo->layout()->addWidget(new UndoToast(design, "Concept deleted.", "Undo", nullptr));
    undo->layout()->addWidget(new UndoToast(design, "Concept renamed.", "Undo", nullptr));
    undo->resize(undo->sizeHint());
    undo->show();
    undo->activateWindow();
    // A widget has the focus only while its window is active, so the focus set below depends on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(undo.get()));
    auto* action = undo->findChild<UndoToast*>()->actionButton();
    // The reason given is that of the Tab key, so the button is focused as it would be for someone
    // using the keyboard, which is the case a focus ring is meant for.
    action->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(action->hasFocus());
    // The result tells whether a focus ring was checked at all. Expecting it to be true keeps the
    // test from passing on pictures where that check did not take place.
    EXPECT_TRUE(test::grabInBothAppearances(design, undo.get(), "undo-toast").focusRingChecked);
}

}  // namespace
}  // namespace kelvra
