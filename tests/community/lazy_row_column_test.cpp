// The column that makes only the rows near the view: which rows exist while a long list is
// scrolled, where they stand when their real heights differ from the estimates (the row in view
// must not jump), the focused row kept, and the head of the list kept when a page is appended.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "presentation/design/lazy_row_column.h"

namespace kelvra::test {
namespace {

// A scroll area holding a header and the column, rows of fixed heights with estimates that may
// be wrong.
struct ListFixture {
    QScrollArea scroll;
    LazyRowColumn* column;
    std::function<int(std::size_t)> realHeight = [](std::size_t i) {
        return 30 + static_cast<int>(i % 5) * 10;
    };
    std::function<int(std::size_t)> estimate = [](std::size_t) { return 40; };
    int made = 0;

    explicit ListFixture(int viewHeight = 400) {
        scroll.setWidgetResizable(true);
        scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* header = new QWidget(content);
        header->setFixedHeight(100);
        layout->addWidget(header);
        column = new LazyRowColumn(scroll, content);
        column->setSpacing(4);
        layout->addWidget(column);
        layout->addStretch(1);
        scroll.setWidget(content);
        scroll.resize(300, viewHeight);
    }
    void setRows(std::size_t count, std::size_t keep = 0) {
        column->setRows(
            count,
            [this](std::size_t i, QWidget* parent) {
                ++made;
                auto* row = new QWidget(parent);
                row->setObjectName(QString("row-%1").arg(i));
                row->setFixedHeight(realHeight(i));
                return row;
            },
            [this](std::size_t i, int) { return estimate(i); }, keep);
    }
    void show() {
        scroll.show();
        settle();
    }
    static void settle() {
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
    QScrollBar* bar() { return scroll.verticalScrollBar(); }
    // The rows' places on screen, `index` → top in the viewport.
    int screenTop(std::size_t index) {
        return column->mapTo(scroll.viewport(), QPoint(0, column->rowTop(index))).y();
    }
    // Every row that reaches into the view exists, stands at its place with its own height and
    // overlaps no other; no more rows exist than twice the number in view.
    void expectSoundAt(int value) {
        SCOPED_TRACE(value);
        const int viewTop = value;
        const int viewBottom = value + scroll.viewport()->height();
        const int columnTop = column->mapTo(scroll.widget(), QPoint(0, 0)).y();
        std::size_t inView = 0;
        for (std::size_t i = 0; i < column->count(); ++i) {
            const int top = columnTop + column->rowTop(i);
            if (top + column->rowHeight(i) <= viewTop || top >= viewBottom) continue;
            ++inView;
            QWidget* row = column->row(i);
            ASSERT_TRUE(row) << "row " << i << " is in view";
            EXPECT_TRUE(row->isVisible());
            EXPECT_EQ(row->geometry(), QRect(0, column->rowTop(i), column->width(), realHeight(i)));
        }
        int bottom = -1;
        for (const auto& [index, row] : column->liveRows()) {
            EXPECT_GE(row->y(), bottom) << "row " << index << " overlaps the one before";
            bottom = row->geometry().bottom();
        }
        EXPECT_LE(column->liveRowCount(), 2 * std::max<std::size_t>(inView, 1));
    }
};

TEST(LazyRowColumnTest, OnlyRowsNearTheViewExistWhileALongListIsScrolledBothWays) {
    struct Case {
        const char* name;
        std::function<int(std::size_t)> estimate;
    };
    for (const Case& c :
         {Case{"estimates right", [](std::size_t i) { return 30 + static_cast<int>(i % 5) * 10; }},
          Case{"estimates too small", [](std::size_t) { return 8; }},
          Case{"estimates too large", [](std::size_t) { return 120; }}}) {
        SCOPED_TRACE(c.name);
        ListFixture list;
        list.estimate = c.estimate;
        list.setRows(3000);
        list.show();
        list.expectSoundAt(0);
        EXPECT_LT(list.made, 40) << "a screen of rows, not the list";
        for (int step = 0; step < 60 && list.bar()->value() < list.bar()->maximum(); ++step) {
            list.bar()->setValue(list.bar()->value() + 997);
            ListFixture::settle();
            list.expectSoundAt(list.bar()->value());
        }
        list.bar()->setValue(list.bar()->maximum());
        ListFixture::settle();
        list.bar()->setValue(list.bar()->maximum());  // the end again: the last rows' real heights are in now
        ListFixture::settle();
        list.expectSoundAt(list.bar()->value());
        ASSERT_TRUE(list.column->row(2999)) << "the last row at the end";
        for (int step = 0; step < 80 && list.bar()->value() > 0; ++step) {
            list.bar()->setValue(list.bar()->value() - 613);
            ListFixture::settle();
            list.expectSoundAt(list.bar()->value());
        }
    }
}

TEST(LazyRowColumnTest, TheRowInViewKeepsItsPlaceWhenRowsAboveItTakeTheirRealHeights) {
    // Every estimate is wrong by tens of pixels: scrolling up a row height at a time makes the
    // rows above, and the row the user looks at must move by the scroll alone.
    for (int estimate : {5, 150}) {
        SCOPED_TRACE(estimate);
        ListFixture list;
        list.estimate = [estimate](std::size_t) { return estimate; };
        list.setRows(400);
        list.show();
        list.bar()->setValue(list.bar()->maximum() / 2);  // a jump into rows never made
        ListFixture::settle();
        for (int step = 0; step < 30; ++step) {
            const auto& live = list.column->liveRows();
            // The first row fully in view.
            std::size_t watched = live.begin()->first;
            while (list.screenTop(watched) < 0) ++watched;
            const int before = list.screenTop(watched);
            // The scroll bar's value itself follows the rows that grew or shrank above.
            list.bar()->setValue(list.bar()->value() - 25);
            ListFixture::settle();
            EXPECT_EQ(list.screenTop(watched) - before, 25) << "step " << step;
        }
    }
}

TEST(LazyRowColumnTest, AWidthChangeKeepsTheRowInViewWhereItWas) {
    ListFixture list;
    list.realHeight = [&list](std::size_t i) {
        // Taller when narrower, like wrapped text.
        return static_cast<int>(i % 3 + 1) * (list.column->width() < 250 ? 60 : 30);
    };
    list.estimate = [](std::size_t) { return 40; };
    list.setRows(500);
    list.show();
    list.bar()->setValue(5000);
    ListFixture::settle();
    std::size_t watched = list.column->liveRows().begin()->first;
    while (list.screenTop(watched) < 0) ++watched;
    const int before = list.screenTop(watched);
    list.scroll.resize(220, 400);
    ListFixture::settle();
    EXPECT_EQ(list.screenTop(watched), before);
}

TEST(LazyRowColumnTest, TheFocusedRowStaysAndAnAppendedPageKeepsTheHead) {
    ListFixture list;
    list.column->setRows(
        200,
        [](std::size_t i, QWidget* parent) {
            auto* row = new QLineEdit(QString::number(i), parent);
            row->setObjectName(QString("row-%1").arg(i));
            return row;
        },
        [](std::size_t, int) { return 30; });
    list.show();
    QWidget* first = list.column->row(0);
    ASSERT_TRUE(first);
    list.scroll.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list.scroll));
    first->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == first; }));
    list.bar()->setValue(list.bar()->maximum());
    ListFixture::settle();
    EXPECT_EQ(list.column->row(0), first) << "the row with the focus is not taken away";
    EXPECT_FALSE(list.column->row(1)) << "its neighbours far out of view are";

    list.bar()->setValue(0);
    ListFixture::settle();
    QWidget* second = list.column->row(1);
    ASSERT_TRUE(second);
    list.setRows(230, 200);  // a page appended
    ListFixture::settle();
    EXPECT_EQ(list.column->row(1), second) << "a row of the unchanged head is kept";
    list.setRows(230, 0);  // a new list
    ListFixture::settle();
    EXPECT_NE(list.column->row(1), nullptr);
    EXPECT_EQ(list.column->row(1)->objectName(), "row-1");
    EXPECT_EQ(list.column->count(), 230u);
}

}  // namespace
}  // namespace kelvra::test
