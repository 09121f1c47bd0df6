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

// A list of painted rows, heard through the application's row interfaces.
struct RowListHost {
    RowListHost() {
        list.setModel(&model);
        makeRowListAccessible(&list);
        rows = QAccessible::queryAccessibleInterface(&list);
    }
    QString nameOfRow(int row) const {
        QAccessibleInterface* item = rows->child(row);
        return item ? item->text(QAccessible::Name) : QStringLiteral("<none>");
    }

    QStringListModel model{{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}};
    QStringListModel other{{QStringLiteral("one"), QStringLiteral("two")}};
    QListView list;
    QAccessibleInterface* rows = nullptr;
};

// A row's object names a row by its number: once the rows change, or the list shows another model,
// the object made before is gone (or at least no longer valid) and the row at that number is heard
// afresh.
TEST(RowListAccessibility, RowObjectsGoWhenTheirRowsChangeOrTheListShowsAnotherModel) {
    const struct {
        const char* name;
        std::function<void(RowListHost&)> change;
        const char* firstRowAfter;
    } rows[] = {
        {"rows reset", [](RowListHost& h) { h.model.setStringList({QStringLiteral("delta")}); }, "delta"},
        {"a row inserted before",
         [](RowListHost& h) {
             h.model.insertRows(0, 1);
             h.model.setData(h.model.index(0), QStringLiteral("zero"));
         },
         "zero"},
        {"the first row removed", [](RowListHost& h) { h.model.removeRows(0, 1); }, "beta"},
        {"the last row moved first", [](RowListHost& h) { h.model.moveRows({}, 2, 1, {}, 0); }, "gamma"},
        {"rows sorted", [](RowListHost& h) { h.model.sort(0, Qt::DescendingOrder); }, "gamma"},
        {"another model", [](RowListHost& h) { h.list.setModel(&h.other); }, "one"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RowListHost h;
        ASSERT_NE(h.rows, nullptr);
        QAccessibleInterface* first = h.rows->child(0);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->text(QAccessible::Name), QStringLiteral("alpha"));
        const QAccessible::Id before = QAccessible::uniqueId(first);

        row.change(h);
        QAccessibleInterface* made = QAccessible::accessibleInterface(before);
        EXPECT_TRUE(made == nullptr || !made->isValid());

        EXPECT_EQ(h.nameOfRow(0), QString::fromUtf8(row.firstRowAfter));
        EXPECT_EQ(QAccessible::accessibleInterface(before), nullptr);
        EXPECT_EQ(h.rows->indexOfChild(h.rows->child(0)), 0);
    }
}

// The list follows the rows of the model it was given later as it does those of its first.
TEST(RowListAccessibility, FollowsTheRowsOfAModelGivenLater) {
    RowListHost h;
    ASSERT_NE(h.rows->child(1), nullptr);
    h.list.setModel(&h.other);
    ASSERT_EQ(h.rows->childCount(), 2);
    QAccessibleInterface* one = h.rows->child(0);
    ASSERT_NE(one, nullptr);
    const QAccessible::Id madeForOther = QAccessible::uniqueId(one);
    EXPECT_EQ(one->text(QAccessible::Name), QStringLiteral("one"));

    h.other.removeRows(0, 1);
    EXPECT_EQ(QAccessible::accessibleInterface(madeForOther), nullptr);
    EXPECT_EQ(h.rows->childCount(), 1);
    EXPECT_EQ(h.nameOfRow(0), QStringLiteral("two"));
    EXPECT_EQ(h.rows->child(1), nullptr);

    // The first model's changes no longer touch the rows heard.
    QAccessibleInterface* two = h.rows->child(0);
    h.model.removeRows(0, 1);
    EXPECT_EQ(h.rows->child(0), two);
}

}  // namespace
}  // namespace kelvra

#include "accessible_interfaces_test.moc"
