/*
 * Uses the design controls and dialogs as a keyboard user or a screen reader would, and checks
 * that sizes, palette and font follow the shared DesignEnvironment. Focus tests put a control in
 * an active window, compare pictures taken with and without the focus, then send keys and wait for
 * the click. Accessibility tests read roles, names and states through Qt's accessible interfaces.
 * Some tests touch state of the whole process, such as the application palette and font or
 * environment variables, and the order of saving, changing and restoring matters there.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyle>
#include <QTest>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "presentation/design/alert.h"
#include "presentation/design/application_look.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/error_banner.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/segmented_control.h"
#include "presentation/design/sv_button.h"
#include "presentation/design/sv_tab_bar.h"
#include "presentation/design/text_link_button.h"
#include "presentation/design/themed_widgets.h"
#include "support/png_grab.h"
#include "support/temp_home.h"

namespace kelvra {
namespace {

// A window holding one control, shown and active so the control can take the keyboard focus.
struct Host {
    // Reparents the control, so the window deletes it and the caller must not. The outcome of the
    // wait is stored because a gtest ASSERT cannot be used in a constructor; the test asserts on
    // active itself.
    explicit Host(QWidget* control) {
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(8, 8, 8, 8);
        control->setParent(&window);
        row->addWidget(control);
        window.show();
        window.activateWindow();
        active = QTest::qWaitForWindowActive(&window);
    }
    QWidget window;
    bool active = false;
};

// Counts the positions at which two pictures differ. Pictures of different size count as different
// in every pixel of the first, so a control that changes its size on focus is not compared out of
// bounds.
int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Every focusable control of the design system shows a clear ring while it has the keyboard, in
// both palettes, and Return presses it as Space does.
TEST(FocusAndKeys, EveryControlShowsFocusAndAnswersReturn) {
    // Holds a factory and not a widget, because every pass needs a new control built on its own
    // environment. The closure keeps a reference to the caller's counter, so the counter has to
    // outlive the button.
    struct Case {
        const char* what;
        std::function<QAbstractButton*(DesignEnvironment&, int& clicks)> make;
    };
    const std::vector<Case> cases = {
        {"primary",
         [](DesignEnvironment& d, int& n) {
             // SVButton takes its action in the constructor, while PlatformButton below reports
             // through the clicked signal; both end in the same counter.
             return new SVButton(d, QStringLiteral("Create"), SVButton::Style::primary, [&n] { ++n; });
         }},
        {"secondary",
         [](DesignEnvironment& d, int& n) {
             return new SVButton(d, QStringLiteral("Cancel"), SVButton::Style::secondary, [&n] { ++n; });
         }},
        {"icon",
         [](DesignEnvironment& d, int& n) {
             return new SVButton(d, QStringLiteral("xmark"), QStringLiteral("Close"), SVButton::Style::icon,
                                 [&n] { ++n; });
         }},
        {"bordered",
         [](DesignEnvironment& d, int& n) {
             auto* b = new PlatformButton(d, QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"));
             QObject::connect(b, &QAbstractButton::clicked, [&n] { ++n; });
             return b;
         }},
        {"prominent destructive",
         [](DesignEnvironment& d, int& n) {
             auto* b = new PlatformButton(d, QStringLiteral("Clear"));
             b->setLook(PlatformButton::Look::prominent);
             b->setRole(PlatformButton::Role::destructive);
             QObject::connect(b, &QAbstractButton::clicked, [&n] { ++n; });
             return b;
         }},
        {"plain symbol",
         [](DesignEnvironment& d, int& n) {
             // A null title with a symbol gives a button that shows the symbol alone. Its symbol
             // size of 10 also makes it the hardest case for the minimum target size.
             auto* b = new PlatformButton(d, QString(), QStringLiteral("xmark"));
             b->setLook(PlatformButton::Look::plain);
             b->setSymbolSize(10);
             QObject::connect(b, &QAbstractButton::clicked, [&n] { ++n; });
             return b;
         }},
    };
    for (bool dark : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (dark ? " dark" : " light"));
            DesignEnvironment design;
            // Set before the control is made, so it is built and first painted in the palette
            // under test.
            design.setDarkAppearance(dark);
            int clicks = 0;
            QAbstractButton* button = c.make(design, clicks);
            // Declared after the environment and the counter, so the window and its button are
            // destroyed before the things they refer to.
            Host host(button);
            ASSERT_TRUE(host.active);
            // Measured after the window has laid the control out, so this also catches a layout
            // that squeezes it below the minimum.
            EXPECT_GE(button->width(), PlatformButton::kMinimumTarget);
            EXPECT_GE(button->height(), PlatformButton::kMinimumTarget);
            button->clearFocus();  // the window gave its only control the focus
            ASSERT_FALSE(button->hasFocus());
            const QImage resting = button->grab().toImage();
            // The reason says that the focus came by keyboard, the case in which a ring is
            // expected.
            button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(button->hasFocus());
            const QImage focused = button->grab().toImage();
            // A ring, not a dotted hint: a good share of the outline changes.
            EXPECT_GT(differingPixels(resting, focused), 2 * (button->width() + button->height()))
                << "no visible focus";
            QTest::keyClick(button, Qt::Key_Return);
            // The click may come after keyClick returns, so the test runs the event loop until it
            // does. The wait ends as soon as the count is 1.
            ASSERT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 1000));
        }
    }
}

// A focused text link ("Log in", "Forgot password?") is pressed from the keyboard as a button is.
TEST(FocusAndKeys, TextLinksAnswerSpaceReturnAndEnter) {
    DesignEnvironment design;
    int clicks = 0;
    auto* link = new TextLinkButton(design, QStringLiteral("Log in"), TypographyToken::caption,
                                    &SVTheme::accentBlue, [&clicks] { ++clicks; });
    Host host(link);
    ASSERT_TRUE(host.active);
    link->setFocus(Qt::TabFocusReason);
    int expected = 0;
    // Return is the main key and Enter the one on the keypad; Qt reports them as different keys,
    // so each needs its own check.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        QTest::keyClick(link, key);
        // Waiting for each press before sending the next keeps a slow click from being credited to
        // the wrong key.
        ASSERT_TRUE(QTest::qWaitFor([&] { return clicks == expected + 1; }, 1000));
        ++expected;
    }
    QTest::keyClick(link, Qt::Key_Return, Qt::ControlModifier);
    // An absence cannot be waited for, so the pending events are run once to let an unwanted click
    // arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, expected) << "a chord is not a press";
}

// The filter is one Tab stop: the arrows, Home and End move the choice, Return and Space choose,
// and the focused option shows a ring even inside the blue pill. Screen readers hear a named
// group of radio buttons, the chosen one checked.
TEST(FocusAndKeys, SegmentedControlIsOneStopWithArrowKeys) {
    DesignEnvironment design;
    auto* control =
        new SegmentedControl(design, QStringLiteral("Filter"),
                             {QStringLiteral("All"), QStringLiteral("AI"), QStringLiteral("Data")});
    control->setObjectName(QStringLiteral("filter"));
    // The control does not move its own selection, so the test plays the owner. Without this
    // connection each arrow key would start again from option 0.
    QObject::connect(control, &SegmentedControl::optionChosen, control,
                     [control](int i) { control->setSelectedIndex(i); });
    control->setSelectedIndex(0);
    Host host(control);
    ASSERT_TRUE(host.active);
    // If the segments took the focus themselves, Tab would stop three times inside the control;
    // the control as a whole takes it instead.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(control->segment(i)->focusPolicy(), Qt::NoFocus);
    EXPECT_NE(control->focusPolicy() & Qt::TabFocus, 0);

    control->clearFocus();
    const QImage resting = control->grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    // The ring surrounds one option and not the whole control, so the bound is the width of one
    // segment and not the perimeter used for buttons.
    EXPECT_GT(differingPixels(resting, control->grab().toImage()), control->segment(0)->width());

    QSignalSpy chosen(control, &SegmentedControl::optionChosen);
    QTest::keyClick(control, Qt::Key_Right);
    QTest::keyClick(control, Qt::Key_Right);
    QTest::keyClick(control, Qt::Key_Right);  // stays on the last option
    QTest::keyClick(control, Qt::Key_Home);
    // Four keys but three signals: the choice goes 0 to 1 to 2, the third Right finds no further
    // option and emits nothing, and Home returns to 0.
    ASSERT_EQ(chosen.count(), 3);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 1);
    EXPECT_EQ(chosen.at(1).at(0).toInt(), 2);
    EXPECT_EQ(chosen.at(2).at(0).toInt(), 0);
    EXPECT_EQ(control->selectedIndex(), 0);

    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Filter"));
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* option = QAccessible::queryAccessibleInterface(control->segment(i));
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(option->role(), QAccessible::RadioButton);
        // The spoken name has to be the option's own text, in the same order as the segments.
        EXPECT_EQ(option->text(QAccessible::Name), control->options().at(i));
        EXPECT_EQ(option->state().checked, i == 0);
        EXPECT_TRUE(
            option->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    // Pressing through the accessible action chooses the option.
    QAccessible::queryAccessibleInterface(control->segment(2))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    // The accessible action takes the same route as a click: it emits optionChosen, and the
    // owner's connection then sets the index.
    EXPECT_EQ(control->selectedIndex(), 2);
}

TEST(ScreenReaders, TabsAreHeardAsTabsWithTheirSelection) {
    DesignEnvironment design;
    SVTabBar bar(design);
    // One tab without a badge and one with: the badge becomes part of the spoken name, so the
    // second is heard as "Quiz 3".
    bar.setTabs({{QStringLiteral("concept"), QStringLiteral("Concept"), std::nullopt},
                 {QStringLiteral("quiz"), QStringLiteral("Quiz"), QStringLiteral("3")}});
    bar.setSelection(QStringLiteral("quiz"));
    bar.resize(300, SVTabBar::kHeight);
    bar.show();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&bar)->role(), QAccessible::PageTabList);
    struct Row {
        const char* id;
        QString name;
        bool selected;
    };
    for (const Row& r : {Row{"concept-tab", QStringLiteral("Concept"), false},
                         Row{"quiz-tab", QStringLiteral("Quiz 3"), true}}) {
        auto* tab = bar.findChild<QAbstractButton*>(QString::fromLatin1(r.id));
        ASSERT_NE(tab, nullptr) << r.id;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(tab);
        EXPECT_EQ(iface->role(), QAccessible::PageTab) << r.id;
        EXPECT_EQ(iface->text(QAccessible::Name), r.name);
        // A tab tells its choice through the selected state, where the radio buttons of the
        // segmented control use checked.
        EXPECT_EQ(iface->state().selected, r.selected) << r.id;
    }
}

// Controls grow with the text scale: segment heights and button symbols follow the font.
TEST(TextScale, ControlHeightsAndSymbolsFollowTheFont) {
    ::unsetenv("KELVRA_TEXT_SCALE");
    // The variable is cleared before this is built, because the first sizes below serve as those
    // of scale 1.
    DesignEnvironment design;
    SegmentedControl control(design, QStringLiteral("Filter"), {QStringLiteral("All"), QStringLiteral("AI")});
    PlatformButton button(design, QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"));
    PlatformButton dismiss(design, QString(), QStringLiteral("xmark"));
    dismiss.setLook(PlatformButton::Look::plain);
    dismiss.setSymbolSize(10);
    // Taken before the scale changes. The same widgets are measured again afterwards, so they have
    // to follow a live change without being rebuilt.
    const QSize segment1 = control.sizeHint(), button1 = button.sizeHint();
    const int symbol1 = button.symbolSize(), dismiss1 = dismiss.symbolSize();
    design.accessibility().setTextScale(1.5);
    // The bounds lie below the factor of 1.5 because paddings need not grow with the font and
    // sizes are rounded.
    EXPECT_GE(control.sizeHint().height(), segment1.height() * 1.25);
    EXPECT_GE(button.sizeHint().height(), button1.height() * 1.25);
    EXPECT_GE(button.symbolSize(), symbol1 * 1.3);
    // A symbol size set by hand is the size at scale 1 and is scaled too: 10 * 1.5 = 15.
    EXPECT_EQ(dismiss.symbolSize(), 15);
    EXPECT_EQ(dismiss1, 10);
    // Even the enlarged symbol is small, so the width must still come from the minimum target.
    EXPECT_GE(dismiss.sizeHint().width(), PlatformButton::kMinimumTarget);
}

// The alert: readable width, the title and message wrapped in full, Cancel focused and the
// default, the destructive button filled with the error colour; a dark palette in dark mode and
// a width that grows with the text scale.
TEST(Alert, ReadableDestructiveConfirmationWithCancelAsDefault) {
    ::unsetenv("KELVRA_TEXT_SCALE");
    DesignEnvironment design;
    // The final true marks the action as destructive. The field after it, confirmIsDefault, is
    // left out and keeps its default value, with which Cancel is the button that Return presses.
    ConfirmationRequest request{
        QStringLiteral("Clear all diagnostics?"),
        QStringLiteral("This removes every logged entry from this computer. It cannot be "
                       "undone."),
        QStringLiteral("Clear"), QStringLiteral("Cancel"), true};
    // Filled by the first pass, scale 1.0 in light mode. The scale is the outer loop, so the value
    // is known before any pass at 1.5 compares against it.
    int widthAtOne = 0;
    for (double scale : {1.0, 1.5}) {
        for (bool dark : {false, true}) {
            SCOPED_TRACE((dark ? "dark " : "light ") + std::to_string(scale));
            design.setDarkAppearance(dark);
            design.accessibility().setTextScale(scale);
            // A new dialog for each pass, since every pass ends by closing it.
            AlertDialog alert(design, request);
            alert.show();
            alert.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&alert));
            EXPECT_EQ(QAccessible::queryAccessibleInterface(&alert)->role(), QAccessible::Dialog);
            EXPECT_EQ(QAccessible::queryAccessibleInterface(&alert)->text(QAccessible::Name), request.title);
            auto* message = alert.findChild<QLabel*>(QStringLiteral("alert-message"));
            ASSERT_NE(message, nullptr);
            // The whole message is shown: the label is as tall as its wrapped text needs.
            EXPECT_GE(message->height(), message->heightForWidth(message->width()));
            // Together with the check above this bounds the label from both sides: tall enough for
            // the wrapped text, yet at most three lines, which a dialog that is too narrow would
            // exceed.
            EXPECT_LE(message->height() / QFontMetrics(message->font()).lineSpacing(), 3);
            if (scale == 1.0 && !dark) widthAtOne = alert.width();
            if (scale > 1.0) {
                EXPECT_GT(alert.width(), widthAtOne);
            }
            EXPECT_EQ(alert.palette().color(QPalette::Window), design.theme().solvarineBackground);
            EXPECT_TRUE(alert.cancelButton()->hasFocus());
            EXPECT_EQ(alert.confirmButton()->look(), PlatformButton::Look::prominent);
            EXPECT_EQ(alert.confirmButton()->role(), PlatformButton::Role::destructive);
            if (scale == 1.5) {
                // The helper switches the appearance for its pictures. That does not upset the
                // loop, because each pass sets its own appearance at the start.
                test::grabInBothAppearances(design, &alert, QStringLiteral("alert-1.5"));
            }
            QTest::keyClick(&alert, Qt::Key_Return);  // Return takes the default: Cancel
            EXPECT_FALSE(alert.isVisible());
            EXPECT_FALSE(alert.confirmed());
        }
    }
    design.accessibility().setTextScale(1.0);
    // Checks the other answer. A mouse click needs no keyboard focus, so there is no wait for
    // activation here.
    AlertDialog alert(design, request);
    alert.show();
    QTest::mouseClick(alert.confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(alert.confirmed());
}

// An alert with a third choice (the undo of an import: remove all, keep the changed maps, or
// cancel) places it between the two, answers which was pressed, and Return presses the focused one.
TEST(AlertDialog, ThirdChoiceSitsBetweenAndAnswersItself) {
    DesignEnvironment design;
    // With the destructive flag set and confirmIsDefault false, the dialog must open with the
    // focus on Cancel.
    const ConfirmationRequest request{
        .title = QStringLiteral("Undo Import Workspace?"),
        .message =
            QStringLiteral("2 of the 3 maps this import added have changed since: \u201CCells\u201D and "
                           "\u201CTissues\u201D. Undo removes them with everything done in them since."),
        .confirmText = QStringLiteral("Remove All"),
        .cancelText = QStringLiteral("Cancel"),
        .destructive = true,
        .confirmIsDefault = false};
    for (double scale : {1.0, 1.5}) {
        design.accessibility().setTextScale(scale);
        // The last argument is the text of the third button; its presence is what turns the
        // question into one with three choices.
        AlertDialog alert(design, request, nullptr, QStringLiteral("Keep Changed Maps"));
        alert.show();
        alert.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&alert));
        auto* keep = alert.findChild<PlatformButton*>(QStringLiteral("alert-alternative"));
        ASSERT_NE(keep, nullptr);
        // Strict comparisons of the edges, so the buttons must neither overlap nor swap places:
        // Cancel, then the alternative, then the confirming one, also at the larger scale.
        EXPECT_LT(alert.cancelButton()->geometry().right(), keep->geometry().left());
        EXPECT_LT(keep->geometry().right(), alert.confirmButton()->geometry().left());
        EXPECT_TRUE(alert.cancelButton()->hasFocus()) << "a stray Return never removes anything";
        // The scale becomes part of the name, giving "alert-three-choices-1" and
        // "alert-three-choices-1.5", so that the second picture does not replace the first.
        test::grabInBothAppearances(design, &alert,
                                    QStringLiteral("alert-three-choices-") + QString::number(scale));
        QTest::keyClick(&alert, Qt::Key_Tab);
        EXPECT_TRUE(keep->hasFocus()) << "Tab goes along the row as it is seen";
        // Return must now press the focused alternative and not the button that was the default
        // when the dialog opened.
        QTest::keyClick(&alert, Qt::Key_Return);
        EXPECT_FALSE(alert.isVisible());
        EXPECT_EQ(alert.answer(), ConfirmationAnswer::alternative);
    }
    design.accessibility().setTextScale(1.0);
    // The last answer needs a dialog of its own, because the ones above were closed by their
    // choice.
    AlertDialog alert(design, request, nullptr, QStringLiteral("Keep Changed Maps"));
    alert.show();
    QTest::mouseClick(alert.confirmButton(), Qt::LeftButton);
    EXPECT_EQ(alert.answer(), ConfirmationAnswer::confirmed);
}

// The application's own palette and font follow the theme and the text scale, so menus, file
// panels and standard dialogs go dark and grow with everything else.
TEST(ApplicationLook, PaletteAndFontFollowTheThemeAndTextScale) {
    ::unsetenv("KELVRA_TEXT_SCALE");
    // Palette and font belong to the whole process. They are saved here and put back at the end,
    // so that other tests in the same run find them as they were.
    const QPalette savedPalette = QApplication::palette();
    const QFont savedFont = QApplication::font();
    {
        // The environment lives in an inner block so that it is gone before the saved values are
        // restored, and no later change of it can overwrite them.
        DesignEnvironment design;
        design.setDarkAppearance(false);
        // Called once: the checks below change the appearance and the scale afterwards and expect
        // the application to follow.
        followDesignInApplication(design);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), design.theme().solvarineBackground);
        const int pixels = QApplication::font().pixelSize();
        design.setDarkAppearance(true);
        // Compared with the fixed dark palette and not with design.theme(), so a theme that failed
        // to switch would be noticed.
        EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                  SVTheme::palette(true, false).solvarineBackground);
        EXPECT_EQ(QApplication::palette().color(QPalette::WindowText),
                  SVTheme::palette(true, false).textPrimary);
        EXPECT_EQ(QApplication::palette().color(QPalette::Base),
                  SVTheme::palette(true, false).inputBackground);
        design.accessibility().setTextScale(1.5);
        // Rounded to whole pixels: a font of 13 would become 19.5 and so 20.
        EXPECT_EQ(QApplication::font().pixelSize(), qRound(pixels * 1.5));
        design.accessibility().setTextScale(1.0);
    }
    QApplication::setPalette(savedPalette);
    QApplication::setFont(savedFont);
}

// The image format plugins the process has mapped.
static int mappedImagePlugins() {
    // The kernel lists the files mapped into this process here, one line per mapping. If the file
    // cannot be opened, as on systems without it, the loop reads nothing and the count is 0.
    std::ifstream maps("/proc/self/maps");
    // A library is mapped in several pieces, each with its own line. The set keeps each path once,
    // so the result counts plugins and not mappings.
    std::set<std::string> plugins;
    // The fields before the path hold addresses, permissions and numbers but no slash, so the
    // first slash in a line marks where the path begins.
    for (std::string line; std::getline(maps, line);)
        if (line.find("/imageformats/") != std::string::npos) plugins.insert(line.substr(line.find('/')));
    return static_cast<int>(plugins.size());
}

// Making the main window's menu bar reads no image file: the platform's icon for its overflow
// button did, and the reading loaded every image format plugin of the system at start. The
// button still has an icon.
TEST(ApplicationLook, AMenuBarLoadsNoImageFormatPlugin) {
    DesignEnvironment design;
    followDesignInApplication(design);
    // Other code in the process may have loaded plugins already, so the test compares counts
    // before and after instead of expecting zero.
    const int before = mappedImagePlugins();
    QMainWindow window;
    QMenuBar* bar = window.menuBar();
    EXPECT_EQ(mappedImagePlugins(), before);
    // The icons are requested after the count has been compared, so this lookup has no part in the
    // measurement.
    EXPECT_FALSE(QApplication::style()
                     ->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, bar)
                     .isNull());
    EXPECT_FALSE(QApplication::style()
                     ->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton, nullptr, bar)
                     .isNull());
}

TEST(FileDialogs, SavePanelsStartInTheLastOrTheDocumentsFolder) {
    // A home of the test's own: the documents folder is made and checked there only.
    test::TempDir dir;
    // Puts HOME back when the test ends, also when a failed ASSERT returns early. It is declared
    // after the temporary directory and so runs before that directory is destroyed.
    struct HomeGuard {
        std::optional<std::string> saved;
        ~HomeGuard() {
            if (saved) ::setenv("HOME", saved->c_str(), 1);
        }
    } guard{std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt};
    ::setenv("HOME", (dir.path() / "home").c_str(), 1);
    ASSERT_TRUE(QDir().mkpath(QDir::homePath()));
    // Read after HOME has been changed, so both paths below lie in the temporary directory.
    const QString home = QDir::homePath();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Stops the test before it creates anything if the documents folder resolves to a place
    // outside the temporary home.
    ASSERT_TRUE(documents.startsWith(home)) << documents.toStdString();
    // No documents folder: the home folder, never the working folder.
    EXPECT_EQ(saveStartFolder(QString()), home);
    ASSERT_TRUE(QDir().mkpath(documents));
    // The same call as before with a different answer: the folder now exists, so its existence is
    // checked at each call and not remembered.
    EXPECT_EQ(saveStartFolder(QString()), documents);
    const QString last = QString::fromStdString(dir.path().string());
    EXPECT_EQ(saveStartFolder(last), last);
    // A remembered folder that no longer exists is passed over, and the choice falls back to the
    // documents folder as if there were none.
    EXPECT_EQ(saveStartFolder(last + QStringLiteral("/gone")), documents);
}

}  // namespace
}  // namespace kelvra
