/*
 * Drives the search overlay as a user would, with typed text, keys and clicks, against a real
 * sidebar model and the fixture's boards. Text typed into the field reaches the model, which
 * searches after a short pause, and the overlay turns the model's state into an empty line, a
 * loading row or result rows. Tests therefore type first, wait until the model stops searching,
 * and only then read the rows. Choosing and closing come back through two callbacks, which the
 * fixture records instead of acting on them.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cmath>

#include "presentation/design/design_environment.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/views/library/search_overlay.h"
#include "support/library_fixture.h"
#include "support/png_grab.h"

namespace kelvra {
namespace {

using namespace std::chrono_literals;
using test::library::LibraryFixture;

// The overlay keeps using the design, the model and callbacks into this fixture. Tests hold it in
// a local variable, so it is destroyed before the members it depends on.
class SearchOverlayTest : public LibraryFixture {
protected:
    DesignEnvironment design;
    WorkspaceManager workspace{boards, preferences};
    // Declared after `workspace`, which it is built from, and before `model`, which refers to the
    // object it owns.
    std::unique_ptr<SidebarViewModel> modelOwner = makeSidebarModel(workspace);
    SidebarViewModel& model = *modelOwner;
    std::vector<SearchResult> chosen;
    int closes = 0;

    std::unique_ptr<SearchOverlay> open() {
        model.presentOverlay();
        auto overlay = std::make_unique<SearchOverlay>(
            design, model, [this](const SearchResult& hit) { chosen.push_back(hit); }, [this] { ++closes; });
        overlay->resize(240, 520);
        overlay->show();
        // Keyboard focus needs an active window; without this the field might never report
        // hasFocus().
        overlay->activateWindow();
        return overlay;
    }
    // Empties the model's query as well as the field, so both start from nothing whatever was
    // typed before. The keys then arrive one at a time: "bi" passes through "b", which is too
    // short to search.
    void type(SearchOverlay& overlay, const QString& text) {
        overlay.field()->clear();
        model.updateQuery("");
        QTest::keyClicks(overlay.field(), text);
    }
    // Call it after typing: a long enough query is marked as searching at once, so the wait cannot
    // end before the search has begun. A failed ASSERT here leaves only this helper, and the
    // calling test goes on.
    void awaitSearch() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.overlay().isSearching; }));
        test::settle();
    }
    // Sends a key to the focused field; whether it went past the overlay.
    bool keyEscapes(SearchOverlay& overlay, Qt::Key key) {
        // A key event starts out accepted, and a widget that does not want it ignores it, which
        // passes it to the parent. It escaped if nobody handled it or if it came back ignored.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        return !QApplication::sendEvent(overlay.field(), &press) || !press.isAccepted();
    }

    // Four concepts that all answer to "bi": three by their titles, and "Cells" through its
    // explanation, which mentions biology. Only "Bird migration" answers to "bird", and none to
    // "zebra".
    void addBiology() {
        const auto root = add("Biology");
        add("Bird migration", root, "How birds find their way.");
        add("Binomial names", root);
        add("Cells", root, "Biology of the cell.");
        board(root);
    }
};

TEST_F(SearchOverlayTest, TextsFollowTheQuery) {
    addBiology();
    auto overlay = open();
    EXPECT_EQ(overlay->objectName(), "search-overlay");
    EXPECT_EQ(overlay->field()->placeholderText(), "Type to search\u2026");
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->field()->hasFocus(); }));
    EXPECT_EQ(overlay->content(), SearchOverlay::Content::empty);
    EXPECT_EQ(overlay->emptyText(), "Type at least 2 characters to search.");

    type(*overlay, "b");
    EXPECT_EQ(overlay->emptyText(), "Type at least 2 characters to search.");
    type(*overlay, "  b");  // blanks at the ends do not count
    EXPECT_EQ(overlay->emptyText(), "Type at least 2 characters to search.");

    type(*overlay, "bi");
    EXPECT_EQ(overlay->content(), SearchOverlay::Content::loading);  // at once, before the pause
    EXPECT_TRUE(overlay->findChild<QWidget*>("search-loading")->isVisible());
    EXPECT_EQ(overlay->findChild<QLabel*>("search-loading-text")->text(), "Searching\u2026");
    awaitSearch();
    EXPECT_EQ(overlay->content(), SearchOverlay::Content::results);
    EXPECT_EQ(overlay->countText(), "4 found");
    ASSERT_EQ(overlay->rows().size(), 4u);
    EXPECT_EQ(overlay->rows()[0]->result().breadcrumb, "Biology > Binomial names");

    type(*overlay, "zebra");
    awaitSearch();
    EXPECT_EQ(overlay->content(), SearchOverlay::Content::empty);
    EXPECT_EQ(overlay->emptyText(), "No concepts found. Try a different search.");
    EXPECT_EQ(overlay->findChild<QLabel*>("search-empty")->text(), overlay->emptyText());
}

TEST_F(SearchOverlayTest, EmptyLineRules) {
    struct Case {
        QString query;
        bool tooShort;
    };
    // Blanks and tabs at the ends are dropped before counting, but a line break is not: "  b\t"
    // counts as one character and "b\n" as two. An e with a combining accent is one character
    // although it is stored as two, so it is too short until the x follows.
    const std::vector<Case> cases = {
        {"", true},      {"b", true},    {"  b\t", true},     {"bi", false},
        {" bi ", false}, {"b\n", false}, {"e\u0301x", false}, {"e\u0301", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchOverlay::emptyTextFor(c.query), c.tooShort
                                                            ? "Type at least 2 characters to search."
                                                            : "No concepts found. Try a different search.")
            << c.query.toStdString();
}

// A store still readying its boards: the search that does not wait finds nothing, and the wait for
// the boards holds until the test opens it.
class NothingFoundEarly final : public NodeStoreScan {
public:
    using NodeStoreScan::NodeStoreScan;
    test::library::Gate ready;

    NodeSearchFindings fetchSearchHitsNow(const std::vector<Uuid>& roots, std::int64_t,
                                          const NodeSearchRequest&) override {
        // One empty list per board asked for, so the answer keeps the shape of a real one. The
        // false marks it as not settled, which is why the search goes on to wait for the boards
        // and then asks again.
        return {std::vector<std::vector<NodeSearchRow>>(roots.size()), false};
    }
    void waitForSearchReadiness(const std::vector<Uuid>&, std::int64_t, std::stop_token) override {
        ready.pass();
    }
};

// While the boards are readied, that nothing was found so far shows at once beside the loading
// row; the settled hits replace it.
TEST_F(SearchOverlayTest, NothingFoundSoFarShowsWhileTheBoardsAreReadied) {
    addBiology();
    auto store = std::make_shared<NothingFoundEarly>(storeNodes);
    // Built by hand so that the search reads from the early store, while the other parts are the
    // fixture's own.
    SidebarViewModel early(std::make_shared<const BoardLibraryUseCase>(graphs, nodes),
                           SearchGraphUseCase(graphs, nodes, store),
                           DeleteBoardUseCase(graphs, nodes, chats, notes, versions, quizzes, mediaCleanup),
                           workspace, locks, 20ms);
    early.presentOverlay();
    // Declared after the model it shows, so it is destroyed first. The callbacks stay empty
    // because this test neither chooses nor closes.
    SearchOverlay overlay(design, early, {}, {});
    overlay.resize(240, 520);
    overlay.show();
    early.updateQuery("bird");
    ASSERT_TRUE(store->ready.awaitEntered());
    // Reaching the gate shows that the early search is over, but its answer still has to arrive at
    // the model, hence the second wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !early.overlay().isSearching; }));
    EXPECT_EQ(overlay.content(), SearchOverlay::Content::empty);
    EXPECT_EQ(overlay.emptyText(), "No concepts found so far.");
    // The empty line and the loading row are visible together here: the model is no longer
    // searching, yet more may come. That is also why the line says "so far".
    EXPECT_TRUE(overlay.findChild<QWidget*>("search-loading")->isVisible());

    // From here the search can finish with the store's ordinary scan, which finds "Bird
    // migration".
    store->ready.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !early.overlay().moreMayCome; }));
    EXPECT_EQ(overlay.content(), SearchOverlay::Content::results);
    EXPECT_EQ(overlay.countText(), "1 found");
    EXPECT_FALSE(overlay.findChild<QWidget*>("search-loading")->isVisible());
}

// A map over the size limit is searched in part: the overlay says how many of its concepts were
// not searched (in plain digits), under the hits as under the empty line.
TEST_F(SearchOverlayTest, ConceptsBeyondTheLimitAreCountedUnderTheAnswer) {
    // The wording is checked by itself first: nothing for zero, the singular for one, and no digit
    // grouping even above a million.
    EXPECT_EQ(SearchOverlay::unsearchedTextFor(0), "");
    EXPECT_EQ(SearchOverlay::unsearchedTextFor(1),
              "1 concept in a map over the 2000-concept limit was not searched.");
    EXPECT_EQ(SearchOverlay::unsearchedTextFor(6445),
              "6445 concepts in maps over the 2000-concept limit were not searched.");
    EXPECT_EQ(SearchOverlay::unsearchedTextFor(1234567),
              "1234567 concepts in maps over the 2000-concept limit were not searched.");

    addBiology();
    auto overlay = open();
    type(*overlay, "bi");
    awaitSearch();
    EXPECT_EQ(overlay->unsearchedText(), "");  // no map over the limit

    const auto root = add("Imported");
    std::vector<NodeInfo> many;
    // With its root the map holds 2006 concepts, 6 more than the limit of 2000, which is the count
    // expected below.
    for (int i = 0; i < 2005; ++i) many.push_back(NodeInfo::makeNew("Filler", root.id, 1, root.createdAt));
    storeNodes->bulkCreateNodes(many);
    board(root, "Imported");
    type(*overlay, "zebra");
    awaitSearch();
    EXPECT_EQ(overlay->content(), SearchOverlay::Content::empty);
    EXPECT_EQ(overlay->emptyText(), "No concepts found. Try a different search.");
    EXPECT_EQ(overlay->unsearchedText(), "6 concepts in maps over the 2000-concept limit were not searched.");
    type(*overlay, "bi");
    awaitSearch();
    EXPECT_EQ(overlay->content(), SearchOverlay::Content::results);
    EXPECT_EQ(overlay->unsearchedText(), "6 concepts in maps over the 2000-concept limit were not searched.");
    type(*overlay, "b");
    // Too short to search, so the count of the previous answer has to go at once, without waiting.
    EXPECT_EQ(overlay->unsearchedText(), "");
}

TEST_F(SearchOverlayTest, KeysMoveChooseAndCloseAndGoNoFurther) {
    addBiology();
    auto overlay = open();
    // Return without a selection does nothing, and is still consumed.
    EXPECT_FALSE(keyEscapes(*overlay, Qt::Key_Return));
    EXPECT_TRUE(chosen.empty());

    type(*overlay, "bi");
    awaitSearch();
    // Reads the rows afresh on each call, so every comparison sees the state after the latest key.
    auto focused = [&] {
        std::vector<bool> out;
        for (auto* row : overlay->rows()) out.push_back(row->isFocusedRow());
        return out;
    };
    EXPECT_EQ(focused(), (std::vector<bool>{true, false, false, false}));
    EXPECT_FALSE(keyEscapes(*overlay, Qt::Key_Up));  // stops at the first
    EXPECT_EQ(focused(), (std::vector<bool>{true, false, false, false}));
    // Three presses reach the fourth row; the other two must leave the selection there and still
    // be consumed, or they would act on whatever lies behind the overlay.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(keyEscapes(*overlay, Qt::Key_Down));
    EXPECT_EQ(focused(), (std::vector<bool>{false, false, false, true}));  // and at the last
    EXPECT_FALSE(keyEscapes(*overlay, Qt::Key_Up));
    EXPECT_EQ(focused(), (std::vector<bool>{false, false, true, false}));
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(overlay->rows()[2]);
    EXPECT_TRUE(row->state().selected);
    // A screen reader hears the title and then the breadcrumb, which tells apart concepts of the
    // same title.
    EXPECT_EQ(row->text(QAccessible::Name), QString::fromStdString(overlay->rows()[2]->result().title + ", " +
                                                                   overlay->rows()[2]->result().breadcrumb));
    EXPECT_EQ(row->text(QAccessible::Description), "Show this concept");

    EXPECT_FALSE(keyEscapes(*overlay, Qt::Key_Return));
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], overlay->rows()[2]->result());

    // A click chooses the row under the pointer, here the first, although the keys had left the
    // selection on the third.
    QTest::mouseClick(overlay->rows()[0], Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[1], overlay->rows()[0]->result());

    // The callback only counts, so the overlay stays on screen and its close button can be tried
    // next.
    EXPECT_FALSE(keyEscapes(*overlay, Qt::Key_Escape));
    EXPECT_EQ(closes, 1);
    QTest::mouseClick(overlay->findChild<QAbstractButton*>("search-close"), Qt::LeftButton);
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(overlay->findChild<QAbstractButton*>("search-close")->accessibleName(), "Close search");
}

TEST_F(SearchOverlayTest, ShowFlaggedGoesThroughTheModel) {
    const auto root = add("Root");
    NodeInfo flagged = add("Flagged finding", root);
    flagged.state = NodeState::flagged;
    // Flagged in the store before the search runs; the query matches this concept alone, so the
    // empty answer shows that it was held back.
    storeNodes->update(flagged);
    board(root);
    auto overlay = open();
    type(*overlay, "finding");
    awaitSearch();
    EXPECT_EQ(overlay->content(), SearchOverlay::Content::empty);
    EXPECT_EQ(overlay->showFlagged()->objectName(), "search-show-flagged");
    EXPECT_EQ(overlay->showFlagged()->text(), "Show flagged");
    // Its words grow with the text scale and its size with them.
    for (const double scale : {1.5, 1.0}) {
        design.accessibility().setTextScale(scale);
        const QFont font = overlay->showFlagged()->font();
        // At 1.5 the size is 16.5, which lround takes up to 17; at 1.0 it is 11. The loop ends on
        // 1.0, so the rest of the test runs at normal size.
        EXPECT_EQ(font.pixelSize(), std::lround(11 * scale)) << scale;
        EXPECT_GE(overlay->showFlagged()->sizeHint().width(),
                  QFontMetrics(font).horizontalAdvance(QStringLiteral("Show flagged")))
            << scale;
    }
    // The click changes the model's mark at once and starts a new search for the text already
    // typed, so nothing is typed again.
    QTest::mouseClick(overlay->showFlagged(), Qt::LeftButton);
    EXPECT_TRUE(model.overlay().showFlagged);
    EXPECT_TRUE(overlay->showFlagged()->isChecked());
    awaitSearch();
    ASSERT_EQ(overlay->rows().size(), 1u);
    EXPECT_EQ(overlay->rows()[0]->result().title, "Flagged finding");
}

TEST_F(SearchOverlayTest, ResultsScreenshot) {
    const auto root = add("Photosynthesis");
    const auto light = add("Light reactions", root, "Photosynthesis begins when light strikes chlorophyll.");
    add("Photosystem II", light);
    add("Calvin cycle", root, "The dark reactions of photosynthesis fix carbon.");
    add("Chloroplast", root, "Where photosynthesis happens in a plant cell.");
    board(root);
    // Without motion the picture cannot catch an animation halfway.
    design.accessibility().setReduceMotion(true);
    auto overlay = open();
    type(*overlay, "photo");
    awaitSearch();
    // Moves the selection from the first hit to the second, so the picture shows a selected row
    // below an unselected one.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(overlay->field(), &down);
    test::grabInBothAppearances(design, overlay.get(), QStringLiteral("search-overlay-results"));
}

}  // namespace
}  // namespace kelvra
