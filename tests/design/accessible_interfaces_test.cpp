// Assistive technologies walk the widget tree by index: they count an object's children, then ask
// for each by its number, some time later. The interfaces the application installs answer for the
// tree as it is when asked, not as it was counted.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "presentation/design/accessible_roles.h"

namespace kelvra {
namespace {

// A scroll area of the application's own class: its accessible interface is looked up by its
// class name first, then by Qt's class names above it.
class OwnScrollArea : public QScrollArea {
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;
};

// A window with a page holding a scroll area whose content is taller than it, so that its
// vertical scroll bar shows.
struct TallScrollPage {
    explicit TallScrollPage(QScrollArea* scrollArea) : area(scrollArea) {
        installAccessibleInterfaces();
        page = new QWidget(&window);
        auto* windowLayout = new QVBoxLayout(&window);
        windowLayout->addWidget(page);
        auto* pageLayout = new QVBoxLayout(page);
        area->setParent(page);
        pageLayout->addWidget(area);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidgetResizable(true);
        content = new QWidget;
        content->setMinimumHeight(2000);
        area->setWidget(content);
        window.resize(320, 240);
        window.show();
    }
    QScrollBar* bar() const { return area->verticalScrollBar(); }

    QWidget window;
    QWidget* page = nullptr;
    QScrollArea* area;
    QWidget* content = nullptr;
};

// A reader counts the scroll area's children, the scroll bar goes, and the reader asks for the last
// child by the count it read: it gets nothing, and the area still answers for what it now holds.
TEST(ScrollAreaAccessibility, ChildAskedByAStaleCountIsNothingOnceTheScrollBarHasGone) {
    const struct {
        const char* name;
        std::function<QScrollArea*()> make;
        std::function<void(TallScrollPage&)> takeBarAway;
    } rows[] = {
        {"the page is switched away", [] { return new QScrollArea; },
         [](TallScrollPage& p) { p.page->hide(); }},
        {"the content shrinks", [] { return new QScrollArea; },
         [](TallScrollPage& p) { p.content->setMinimumHeight(20); }},
        {"the bar is turned off", [] { return new QScrollArea; },
         [](TallScrollPage& p) { p.area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); }},
        {"a scroll area of the application's own class", [] { return new OwnScrollArea; },
         [](TallScrollPage& p) { p.page->hide(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TallScrollPage p(row.make());
        QTRY_VERIFY(p.bar()->isVisible());
        QAccessibleInterface* area = QAccessible::queryAccessibleInterface(p.area);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->role(), QAccessible::Client);
        const int counted = area->childCount();
        ASSERT_EQ(counted, 2);  // the viewport and the scroll bar's holder
        QAccessibleInterface* holder = area->child(1);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->object(), p.bar()->parentWidget());
        EXPECT_EQ(area->indexOfChild(holder), 1);

        row.takeBarAway(p);
        QTRY_VERIFY(!p.bar()->isVisible());

        EXPECT_EQ(area->child(counted - 1), nullptr);
        EXPECT_EQ(area->child(counted), nullptr);
        EXPECT_EQ(area->child(-1), nullptr);
        EXPECT_EQ(area->childCount(), 1);
        ASSERT_NE(area->child(0), nullptr);
        EXPECT_EQ(area->child(0)->object(), p.area->viewport());
        EXPECT_EQ(area->indexOfChild(holder), -1);
    }
}

// Qt's own interfaces for its scroll areas with more to tell (text, items) stay theirs.
TEST(ScrollAreaAccessibility, TextEditsAndItemViewsKeepTheirOwnInterfaces) {
    installAccessibleInterfaces();
    QPlainTextEdit edit(QStringLiteral("some text"));
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(&edit);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->role(), QAccessible::EditableText);
    EXPECT_NE(text->textInterface(), nullptr);

    QStringListModel model({QStringLiteral("one")});
    QListView list;
    list.setModel(&model);
    QAccessibleInterface* items = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->role(), QAccessible::List);
    EXPECT_NE(items->tableInterface(), nullptr);
}

}  // namespace
}  // namespace kelvra

#include "accessible_interfaces_test.moc"
