/*
 * Checks the help window: a column of topic rows, a scrolling pane with one section for each
 * topic, and a search field that filters both. The fixture builds the topics once and gives the
 * same list to the view and to the checks, so expected rows follow the real help content. Tests
 * type queries, press Escape, click rows and change the text scale, then compare visibility,
 * scroll position and size. Widgets must be shown and laid out before that, since visibility and
 * positions are meaningless earlier.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include "domain/utilities/help_content.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/views/help/help_view.h"
#include "support/png_grab.h"

namespace kelvra {
namespace {

const HelpAddresses kAddresses{"kelvra.example", "support@kelvra.example", "https://kelvra.example/mcp",
                               "claude.ai"};

// The view is built from the design and topics held here, and each test owns the views it opens.
class HelpViewTest : public ::testing::Test {
protected:
    HelpViewTest() : topics(HelpContent::topics(kAddresses)) {}

    // The fixed size and the processed events complete the layout, so positions and scroll ranges
    // can be read straight away.
    std::unique_ptr<HelpView> open() {
        auto view = std::make_unique<HelpView>(design, topics);
        view->resize(780, 620);
        view->show();
        QApplication::processEvents();
        return view;
    }

    // Collects the ids of visible rows in topic order. isVisible() is also false when a parent is
    // hidden, so the view itself must be on show.
    static QStringList shownRows(HelpView& view, const std::vector<HelpTopic>& topics) {
        QStringList out;
        for (const auto& t : topics)
            if (view.row(QString::fromStdString(t.id))->isVisible()) out << QString::fromStdString(t.id);
        return out;
    }
    // Does the same for the sections. Comparing both lists with one expectation proves that rows
    // and sections are filtered together.
    static QStringList shownSections(HelpView& view, const std::vector<HelpTopic>& topics) {
        QStringList out;
        for (const auto& t : topics)
            if (view.section(QString::fromStdString(t.id))->isVisible()) out << QString::fromStdString(t.id);
        return out;
    }
    // Returns null when no descendant has that name and type.
    template <typename T = QWidget>
    static T* find(QWidget* root, const char* id) {
        return root->findChild<T*>(QString::fromLatin1(id));
    }

    DesignEnvironment design;
    std::vector<HelpTopic> topics;
};

TEST_F(HelpViewTest, RowsCarryTheirIdentifiersAndSymbols) {
    auto view = open();
    // The counts expected in the search test, such as "2 of 18 topics", rest on this number.
    ASSERT_EQ(topics.size(), 18u);
    for (const auto& t : topics) {
        const QString id = QString::fromStdString(t.id);
        auto* row = find<QAbstractButton>(view.get(), ("help-topic-" + t.id).c_str());
        ASSERT_NE(row, nullptr) << t.id;
        EXPECT_EQ(row->accessibleName(), QString::fromStdString(t.title));
        EXPECT_NE(find(view.get(), ("help-section-" + t.id).c_str()), nullptr) << t.id;
        // Ties the help content to the icon set: a topic that names an unknown symbol fails here.
        EXPECT_TRUE(SymbolIcon::exists(QString::fromStdString(t.icon))) << t.icon;
    }
    EXPECT_EQ(view->searchField()->objectName(), QStringLiteral("help-search-field"));
    EXPECT_EQ(view->searchField()->placeholderText(), QStringLiteral("Search the help\u2026"));
    EXPECT_EQ(find<QAbstractButton>(view.get(), "help-search-clear")->accessibleName(),
              QStringLiteral("Clear search"));
}

TEST_F(HelpViewTest, QueriesShowAndHideRowsAndSections) {
    QStringList all;
    for (const auto& t : topics) all << QString::fromStdString(t.id);
    // One step of the search test. The field named clear says whether the clear button should be
    // visible.
    struct Case {
        const char* name;
        QString query;
        bool clear;
        QString count;  // empty: no count line
        QStringList shown;
        QString noResults;  // empty: no no-results block
    } cases[] = {
        {"empty", QString(), false, {}, all, {}},
        {"spaces", QStringLiteral("   "), true, {}, all, {}},
        {"two hits",
         QStringLiteral("stripe"),
         true,
         QStringLiteral("2 of 18 topics"),
         {QStringLiteral("market"), QStringLiteral("selling")},
         {}},
        {"no match",
         QStringLiteral("zzz"),
         true,
         QStringLiteral("0 of 18 topics"),
         {},
         QStringLiteral("No results for \u201Czzz\u201D")},
        {"no match with spaces",
         QStringLiteral("  zzz  "),
         true,
         QStringLiteral("0 of 18 topics"),
         {},
         QStringLiteral("No results for \u201Czzz\u201D")},
        {"back to empty", QString(), false, {}, all, {}},
    };
    // One view serves all the cases, so each starts from the state the previous one left. The last
    // case relies on this: it must bring back everything that "zzz" had hidden.
    auto view = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->searchField()->setText(c.query);
        // Three spaces show the clear button although they filter nothing, because the field has
        // text to clear.
        EXPECT_EQ(find(view.get(), "help-search-clear")->isVisible(), c.clear);
        auto* count = find<QLabel>(view.get(), "help-count");
        EXPECT_EQ(count->isVisible(), !c.count.isEmpty());
        if (!c.count.isEmpty()) {
            EXPECT_EQ(count->text(), c.count);
        }
        EXPECT_EQ(shownRows(*view, topics), c.shown);
        EXPECT_EQ(shownSections(*view, topics), c.shown);
        EXPECT_EQ(find(view.get(), "help-no-matches")->isVisible(), !c.noResults.isEmpty());
        auto* noResults = find(view.get(), "help-no-results");
        EXPECT_EQ(noResults->isVisible(), !c.noResults.isEmpty());
        if (!c.noResults.isEmpty()) {
            // The message's label is looked up by its text, so it may sit anywhere inside the
            // block. The quoted query must appear without its surrounding spaces.
            bool found = false;
            for (auto* label : noResults->findChildren<QLabel*>())
                found = found || label->text() == c.noResults;
            EXPECT_TRUE(found);
        }
    }
}

TEST_F(HelpViewTest, KeystrokesKeepTheSameWidgets) {
    auto view = open();
    QWidget* market = view->section(QStringLiteral("market"));
    QAbstractButton* row = view->row(QStringLiteral("market"));
    // Taken before any typing, as the reference for the comparisons below.
    const auto before = view->findChildren<QWidget*>().size();
    // Types one key at a time, so the filter runs for each prefix from "s" to "stripe", and again
    // for "strip" after the Backspace.
    QTest::keyClicks(view->searchField(), QStringLiteral("stripe"));
    QTest::keyClick(view->searchField(), Qt::Key_Backspace);
    // An equal count alone could hide widgets that were deleted and created again; the pointer
    // checks below rule that out for one topic.
    EXPECT_EQ(view->findChildren<QWidget*>().size(), before);
    EXPECT_EQ(view->section(QStringLiteral("market")), market);
    EXPECT_EQ(view->row(QStringLiteral("market")), row);
}

// Escape in the search field clears a query and goes no further; with the field empty (where F1
// leaves the focus) it is the window's, as everywhere else in the window.
TEST_F(HelpViewTest, EscapeClearsAQueryAndWithoutOneReachesTheWindow) {
    // A host window with a shortcut of its own, needed to see whether Escape gets past the view.
    // The layout makes the view a child of the window, which then deletes it.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new HelpView(design, topics);
    layout->addWidget(view);
    int fired = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++fired; });
    window.resize(780, 620);
    window.show();
    // Shortcuts fire in the active window, so the test cannot go on until this one is active.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    view->searchField()->setFocus();
    // Spaces alone count as a query here: the field is not empty, so Escape clears it instead of
    // reaching the window.
    for (const QString& typed : {QStringLiteral("chat"), QStringLiteral("   ")}) {
        QTest::keyClicks(view->searchField(), typed);
        QTest::keyClick(view->searchField(), Qt::Key_Escape);
        EXPECT_TRUE(view->searchField()->text().isEmpty()) << typed.toStdString();
        EXPECT_TRUE(view->searchField()->hasFocus());
        EXPECT_EQ(fired, 0) << "a query takes the key: " << typed.toStdString();
    }
    // The loop left the field empty, so this time the key must pass through.
    QTest::keyClick(view->searchField(), Qt::Key_Escape);
    EXPECT_EQ(fired, 1) << "an empty field leaves it to the window";

    // Elsewhere in the window the shortcut works too.
    view->row(QStringLiteral("boards"))->setFocus();
    QTest::keyClick(view->row(QStringLiteral("boards")), Qt::Key_Escape);
    EXPECT_EQ(fired, 2);
}

TEST_F(HelpViewTest, ARowScrollsItsSectionToTheTop) {
    // With reduced motion the scroll bar must be in place at once; otherwise the scroll is
    // animated and the test waits for its end.
    for (bool reduceMotion : {true, false}) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "animated");
        design.accessibility().setReduceMotion(reduceMotion);
        auto view = open();
        QScrollBar* bar = view->contentPane()->verticalScrollBar();
        // Without anything to scroll, all the positions below would be 0 and prove nothing.
        ASSERT_GT(bar->maximum(), 0);
        for (const char* id : {"market", "getting-help", "shortcuts", "boards"}) {
            SCOPED_TRACE(id);
            QWidget* section = view->section(QString::fromLatin1(id));
            // The bar cannot go past its maximum. A section at 5000 with a maximum of 4600 ends at
            // 4600, and its top then stays 400 pixels below the upper edge.
            const int expected = std::min(section->y(), bar->maximum());
            QTest::mouseClick(view->row(QString::fromLatin1(id)), Qt::LeftButton);
            if (reduceMotion) {
                EXPECT_EQ(bar->value(), expected);
            } else {
                QTRY_COMPARE(bar->value(), expected);
            }
            // At the top of the visible area, or the content ends first.
            const int top = section->mapTo(view->contentPane()->viewport(), QPoint(0, 0)).y();
            EXPECT_TRUE(top == 0 || bar->value() == bar->maximum()) << top;
        }
        // After a search, the row of a shown section still reaches it.
        view->searchField()->setText(QStringLiteral("stripe"));
        // Hiding sections moves the remaining ones up and shortens the range, so the layout must
        // settle before the click.
        QApplication::processEvents();
        QTest::mouseClick(view->row(QStringLiteral("selling")), Qt::LeftButton);
        QWidget* selling = view->section(QStringLiteral("selling"));
        // Position and maximum are read again at each retry, so the expected value follows the
        // filtered layout.
        QTRY_COMPARE(bar->value(), std::min(selling->y(), bar->maximum()));
    }
}

// Every topic title shows whole in the topic column, at text scale 1 and 1.5, in a window of the
// view's own size (780 × 620 at text scale 1, larger with larger text).
TEST_F(HelpViewTest, TopicTitlesShowWholeAtEveryTextScale) {
    // Holds the size hint from the previous pass. Scale 1.0 must come first, since the larger
    // scale is compared with it.
    QSize before;
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        design.accessibility().setTextScale(scale);
        // Does not use open(), which forces 780 by 620; this test needs the size the view asks for
        // itself.
        auto view = std::make_unique<HelpView>(design, topics);
        const QSize size = view->sizeHint();
        if (scale == 1.0) {
            EXPECT_GE(size.width(), 780);
            EXPECT_EQ(size.height(), 620);
        } else {
            EXPECT_GT(size.width(), before.width());
            EXPECT_GT(size.height(), before.height());
        }
        before = size;
        view->resize(size);
        view->show();
        QApplication::processEvents();
        for (const auto& t : topics) {
            QAbstractButton* row = view->row(QString::fromStdString(t.id));
            // A row narrower than its own size hint has no room for its full title.
            EXPECT_GE(row->width(), row->sizeHint().width()) << t.id << " is cut";
        }
    }
}

TEST_F(HelpViewTest, Pictures) {
    for (double scale : {1.0, 1.5}) {
        design.accessibility().setTextScale(scale);
        auto view = open();
        // Keeps the pictures of the two scales under separate names.
        const QString suffix = scale == 1.0 ? QStringLiteral("") : QStringLiteral("-scale15");
        test::grabInBothAppearances(design, view.get(), QStringLiteral("help-all") + suffix);
        view->searchField()->setText(QStringLiteral("stripe"));
        QApplication::processEvents();
        test::grabInBothAppearances(design, view.get(), QStringLiteral("help-two-hits") + suffix);
        view->searchField()->setText(QStringLiteral("  zzz "));
        QApplication::processEvents();
        test::grabInBothAppearances(design, view.get(), QStringLiteral("help-no-results") + suffix);
        // The rows stay on one line at every scale.
        const int rowHeight = view->row(QStringLiteral("boards"))->height();
        // A title that wrapped would make its row taller than the one measured above.
        for (const auto& t : topics)
            EXPECT_EQ(view->row(QString::fromStdString(t.id))->height(), rowHeight) << t.id;
    }
}

}  // namespace
}  // namespace kelvra
