// A sheet bound to a flag, with content taller than the screen: the window stays on the screen and
// the content scrolls whole, its wrapped lines never squeezed; without the option the window takes
// the content's own size.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "presentation/design/design_environment.h"
#include "presentation/views/main_window/bound_sheet.h"

namespace kelvra {
namespace {

// A flag and its change signal. Setting the value it already has emits nothing, so a sheet writing
// back the same value ends the exchange instead of starting another round.
class FlagSource : public QObject {
    Q_OBJECT
public:
    bool on = false;
    void set(bool value) {
        if (value == on) return;
        on = value;
        emit changed();
    }
signals:
    void changed();
};

// A column of wrapped text, far taller than any screen at 480 pixels wide, between two buttons.
QWidget* tallContent(QWidget* parent) {
    auto* content = new QWidget(parent);
    auto* column = new QVBoxLayout(content);
    auto* top = new QPushButton(QStringLiteral("Top"), content);
    top->setObjectName(QStringLiteral("top"));
    column->addWidget(top);
    QString text;
    // 400 times 39 characters are 15,600, so even at a hundred characters a line the label needs
    // 156 lines.
    for (int i = 0; i < 400; ++i) text += QStringLiteral("A line of the sheet's text that wraps. ");
    // As the account sheets' labels: wrapping, any width, the text set last.
    auto* label = new QLabel(content);
    label->setObjectName(QStringLiteral("text"));
    label->setWordWrap(true);
    // With Ignored the label takes the width it is given, whatever its text would like, so the
    // height it needs has to come from heightForWidth.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setText(text);
    column->addWidget(label);
    auto* bottom = new QPushButton(QStringLiteral("Bottom"), content);
    bottom->setObjectName(QStringLiteral("bottom"));
    column->addWidget(bottom);
    return content;
}

TEST(BoundSheetTest, TallContentScrollsWholeInAWindowThatFitsTheScreen) {
    DesignEnvironment design;
    QWidget window;
    window.resize(900, 500);
    window.show();
    // The sheet's binding refers to the flag, so the flag is declared first and destroyed after
    // the sheet.
    FlagSource flag;
    BoundSheet sheet(design, QStringLiteral("tall-sheet"), &window,
                     BoundSheet::Binding{.get = [&] { return flag.on; },
                                         .set = [&](bool on) { flag.set(on); },
                                         .content = [](QWidget* parent) { return tallContent(parent); },
                                         .scrollsWhenShort = true},
                     &flag, &FlagSource::changed);
    flag.set(true);
    QDialog* dialog = sheet.dialog();
    ASSERT_TRUE(dialog);
    // Tab moves the focus only in an active window. The events processed next let the layout
    // settle before sizes are read.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QCoreApplication::processEvents();
    EXPECT_LE(dialog->height(), window.screen()->availableGeometry().height());

    auto* label = dialog->findChild<QLabel*>(QStringLiteral("text"));
    ASSERT_TRUE(label);
    // heightForWidth gives the height that all the wrapped lines need at the present width; a
    // lower label would cut them.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the wrapped lines are squeezed";

    // Tab from the top button reaches the bottom one and scrolls it into view.
    auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("tall-sheet-scroll"));
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->focusPolicy(), Qt::NoFocus) << "the scroll area is no stop of its own";
    auto* top = dialog->findChild<QPushButton*>(QStringLiteral("top"));
    auto* bottom = dialog->findChild<QPushButton*>(QStringLiteral("bottom"));
    top->setFocus(Qt::TabFocusReason);
    QTest::keyClick(top, Qt::Key_Tab);
    ASSERT_TRUE(bottom->hasFocus());
    // Measured from the viewport's corner, what can be seen runs from 0 to the viewport's height,
    // and both edges of the button must lie within it.
    const QPoint inViewport = bottom->mapTo(scroll->viewport(), QPoint(0, 0));
    EXPECT_GE(inViewport.y(), 0);
    EXPECT_LE(inViewport.y() + bottom->height(), scroll->viewport()->height());
    // A value above zero shows that the button came into view by scrolling, not because everything
    // fitted.
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);

    flag.set(false);
    EXPECT_FALSE(sheet.dialog());
}

TEST(BoundSheetTest, WithoutTheOptionTheWindowTakesTheContentsOwnSize) {
    DesignEnvironment design;
    QWidget window;
    window.show();
    // The flag is up before the sheet exists, so the sheet has to open from its constructor. The
    // FlagSource only lends its signal here and never emits it.
    bool on = true;
    FlagSource flag;
    BoundSheet sheet(design, QStringLiteral("plain-sheet"), &window,
                     BoundSheet::Binding{.get = [&] { return on; },
                                         .set = [&](bool value) { on = value; },
                                         .content =
                                             [](QWidget* parent) {
                                                 auto* content = new QWidget(parent);
                                                 content->setMinimumSize(700, 450);
                                                 return content;
                                             }},
                     &flag, &FlagSource::changed);
    ASSERT_TRUE(sheet.dialog());
    // Without a name findChild matches any scroll area, so none may be there.
    EXPECT_FALSE(sheet.dialog()->findChild<QScrollArea*>());
    // The empty widget asks for nothing beyond its minimum of 700 by 450, so an equal size shows
    // that the dialog adds no margins around it.
    EXPECT_EQ(sheet.dialog()->size(), QSize(700, 450));
}

}  // namespace
}  // namespace kelvra

#include "bound_sheet_test.moc"
