// The My Discussions page over the own-posts model and a scripted in-memory service: the states
// of the list and its footer, paging until the view is full, opening and deleting a post, Back,
// identifiers, the excerpt and the meta line.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>

#include "community_fixture.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/lazy_row_column.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/community/my_posts_view_model.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/views/community/my_posts_view.h"
#include "support/png_grab.h"
#include "support/scripted_discussion_service.h"
#include "support/task_waits.h"
#include "support/view_fakes.h"

namespace kelvra::test {
namespace {

// Shows the real page offscreen or on screen alike and checks its named child widgets, the router
// and the service's record. Showing the page starts a load by itself, so answers, failures and
// gates are queued before open(). Tests then wait for the model to be idle and let Qt deliver its
// pending events before they look at widgets. A list set by hand needs a gate on that first load,
// or the answer would replace it. The height given to open() decides whether the rows fill the
// view, and with that whether further pages are asked for without scrolling.
class MyPostsViewTest : public ::testing::Test {
protected:
    // The view holds a reference to the model, so it goes first; the pool is settled once neither
    // is left.
    ~MyPostsViewTest() override {
        view.reset();
        model.reset();
        settle(pool);
    }
    // The tab is set as it would be in use, so that a test can see Back leave it.
    void open(int height = 600) {
        router.setActiveTab(MainTab::myPosts);
        view = std::make_unique<MyPostsView>(context, *model, confirmations);
        view->resize(640, height);
        view->show();
    }
    // A missing widget and a hidden one both count as not shown. Visibility is asked relative to
    // the page, so widgets scrolled out of view still count.
    bool shown(const QString& name) const {
        QCoreApplication::processEvents();  // widgets added to a shown page show on the next turn
        auto* w = view->findChild<QWidget*>(name);
        return w && w->isVisibleTo(view.get());
    }
    // Also true before a load has begun, so tests mostly pair it with an expected number of posts.
    bool idle() { return !model->isLoading() && !model->isLoadingMore(); }

    DesignEnvironment design;
    TaskPool pool;
    MainRouter router;
    // Records each request and replies with the answer a test sets, so no dialog opens.
    FakeConfirmations confirmations;
    CommunityViewContext context{.design = design, .fetchSummary = {}, .pool = &pool};
    std::shared_ptr<ScriptedDiscussionService> service = std::make_shared<ScriptedDiscussionService>();
    std::unique_ptr<MyPostsViewModel> model =
        std::make_unique<MyPostsViewModel>(MyPostsViewModel::Dependencies{
            .service = service, .isLoggedIn = [] { return true; }, .mainRouter = router, .pool = &pool});
    std::unique_ptr<MyPostsView> view;
};

TEST_F(MyPostsViewTest, SpinnerOnlyIntoAnEmptyListThenTheEmptyTextAndTheErrorLineLast) {
    // Set before open(), since the load that shows the spinner starts with the page.
    auto gate = service->holdNext("fetchMyPosts");
    service->nextMine({});
    open();
    EXPECT_TRUE(shown("my-posts-spinner"));
    EXPECT_FALSE(shown("my-posts-empty"));
    gate->awaitEntered();
    gate->open();
    // Being idle is enough here: the request had already entered the service, so this cannot hold
    // before the load has begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }));
    EXPECT_FALSE(shown("my-posts-spinner"));
    EXPECT_TRUE(shown("my-posts-empty"));
    service->failNext("fetchMyPosts", std::runtime_error("x"));
    ASSERT_TRUE(await([&](auto done) { model->load(done); }));
    EXPECT_TRUE(shown("my-posts-error"));
    // With no posts to keep, the failure speaks of loading, not refreshing. The runtime_error's
    // own "x" is left out.
    EXPECT_EQ(view->findChild<QLabel*>("my-posts-error")->text(), "Couldn't load your discussions.");
}

// A failed refresh of a long list is said at the top, under Refresh, where the user is looking,
// not below the last post.
TEST_F(MyPostsViewTest, AFailedRefreshOfALongListIsSaidUnderTheHeader) {
    // One page short of full, so no later page is asked for: on a busy machine the rows lay out
    // late, the list's end can be in view for a moment, and a page load would take the failure
    // scripted for the refresh.
    service->nextMine(posts(29));
    open(600);
    // The size is checked with idle(), so the wait ends only once the first page is in the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && model->posts().size() == 29; }, 30000));
    ASSERT_FALSE(model->hasMore());
    service->failNext("fetchMyPosts", std::runtime_error("x"));
    view->findChild<QAbstractButton*>("my-posts-refresh")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && model->errorMessage().has_value(); }, 30000));
    QCoreApplication::processEvents();
    auto* error = view->findChild<QLabel*>("my-posts-error");
    ASSERT_TRUE(error && error->isVisibleTo(view.get()));
    EXPECT_EQ(error->text(), "Couldn't refresh your discussions.");
    auto* scroll = view->findChild<QScrollArea*>();
    auto* refresh = view->findChild<QWidget*>("my-posts-refresh");
    // All positions are mapped into the page, because the label, the button and the list may have
    // different parents and their own coordinates could not be compared.
    const int errorTop = error->mapTo(view.get(), QPoint(0, 0)).y();
    EXPECT_LT(errorTop, scroll->mapTo(view.get(), QPoint(0, 0)).y()) << "above the list, not in it";
    EXPECT_GT(errorTop, refresh->mapTo(view.get(), QPoint(0, 0)).y());
    // The lower edge has to lie in the top third, above 200 of the page's 600 pixels.
    EXPECT_LT(errorTop + error->height(), view->height() / 3) << "in view without scrolling";
    EXPECT_EQ(model->posts().size(), 29u) << "the rows stay";
    // The page draws no background of its own: the main window's stands behind it.
    applyThemePalette(design, view.get(), &SVTheme::solvarineBackground);
    view->setAutoFillBackground(true);
    grabInBothAppearances(design, view.get(), "my-posts-refresh-failed");
}

// A slow refresh over a list spins beside Refresh and leaves the last failure behind; its own
// failure says the refresh failed, then the server's words.
TEST_F(MyPostsViewTest, ASlowRefreshSpinsAndItsFailureSaysTheRefreshFailed) {
    // Three posts are less than a full page, so no further page can use up the failure queued
    // below.
    service->nextMine(posts(3));
    open(600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && model->posts().size() == 3u; }, 30000));
    EXPECT_FALSE(shown("my-posts-refreshing"));
    // Leaves an error line on the page, which the slow refresh further down then has to clear.
    service->failNext("fetchMyPosts", BackendError::server(500, "database is down"));
    ASSERT_TRUE(await([&](auto done) { model->load(done); }));
    ASSERT_TRUE(shown("my-posts-error"));
    EXPECT_EQ(view->findChild<QLabel*>("my-posts-error")->text(),
              "Couldn't refresh your discussions. database is down");

    auto gate = service->holdNext("fetchMyPosts");
    service->nextMine(posts(3));
    view->findChild<QAbstractButton*>("my-posts-refresh")->click();
    // Waits until the request is inside the service. From here to the opening of the gate the
    // refresh is certainly running, so the checks do not depend on timing.
    gate->awaitEntered();
    EXPECT_TRUE(shown("my-posts-refreshing"));
    EXPECT_FALSE(shown("my-posts-error")) << "the last failure is not this refresh's";
    EXPECT_FALSE(shown("my-posts-spinner")) << "the rows stay in place";
    gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isRefreshing(); }, 30000));
    EXPECT_FALSE(shown("my-posts-refreshing"));
    EXPECT_FALSE(shown("my-posts-error"));
}

// A row is a stop of the Tab chain after the header, heard as one button with its texts, and
// opens its post on Return, Enter or Space.
TEST_F(MyPostsViewTest, RowsAreReachedWithTabAndOpenedFromTheKeyboard) {
    auto list = posts(3);
    service->nextMine(list);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->posts().size() == 3 && idle(); }));
    // Qt names a focus widget only for an active window, so without this the Tab check would find
    // none.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QCoreApplication::processEvents();
    auto* refresh = view->findChild<QWidget*>("my-posts-refresh");
    const QString first = "my-post-row-" + QString::fromStdString(list[0].id.toString());
    auto* row = view->findChild<QWidget*>(first);
    ASSERT_TRUE(row);
    // Focus is put on Refresh so that a single Tab has to land on the first row, whatever stands
    // earlier in the chain.
    refresh->setFocus(Qt::TabFocusReason);
    QTest::keyClick(refresh, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), row)
        << "the next stop after Refresh is the first post, not "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none")
        << " "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");

    // Reads the row the way a screen reader does: its role, and a name that carries the post's
    // title.
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->role(), QAccessible::Button);
    EXPECT_TRUE(heard->text(QAccessible::Name).contains(QString::fromStdString(list[0].title)));

    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        // Cleared for each key, so the post opened by the key before cannot pass for this one's.
        router.setPostDetail(std::nullopt);
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, key);
        ASSERT_TRUE(router.postDetail().has_value());
        EXPECT_EQ(router.postDetail()->postId, list[0].id);
    }
}

// The meta line is never cut: a narrow row wraps it onto a further line.
TEST_F(MyPostsViewTest, TheMetaLineIsShownWholeAlsoInANarrowRow) {
    auto list = posts(1);
    // The largest signed 64-bit number, nineteen digits, in both counts makes the meta line longer
    // than the row is wide.
    list[0].likeCount = 9'223'372'036'854'775'807;
    list[0].commentCount = 9'223'372'036'854'775'807;
    model->setPosts(list);
    model->setHasMore(false);
    // Holds the load that showing starts, so the post set above stays in the list while it is
    // measured.
    auto gate = service->holdNext("fetchMyPosts");
    design.accessibility().setTextScale(1.5);
    open();
    // open() makes the page 640 wide, so it is narrowed afterwards. The layout requests this posts
    // have to be delivered before heights mean anything.
    view->resize(360, 600);
    QCoreApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    auto* meta = view->findChild<QWidget*>("my-post-meta");
    ASSERT_TRUE(meta);
    const QFontMetrics caption(design.font(TypographyToken::caption));
    // Checks the premise first: if the text fitted on one line, the height check below would say
    // nothing about wrapping.
    ASSERT_GT(caption.horizontalAdvance(MyPostsView::metaLine(list[0])), meta->width())
        << "too long for a line";
    EXPECT_GE(meta->height(), 2 * caption.lineSpacing()) << "wrapped, not cut";
    // Lets the held request finish, so that settling the pool at teardown has no blocked task to
    // wait for.
    gate->open();
    design.accessibility().setTextScale(1.0);
}

TEST_F(MyPostsViewTest, AShortListAsksForPagesUntilNothingIsLeftAndEndsWithTheEndText) {
    service->nextMine(posts(30, "a"));
    service->nextMine(posts(5, "b"));
    // Thirty rows leave room in the view, so the page asks for more by itself. The second page
    // brings 5, fewer than 30, which ends paging and brings up the end text.
    open(4000);  // taller than 35 rows
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->posts().size() == 35 && idle(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(service->calls("fetchMyPosts").size(), 2u) << "the second page without scrolling";
    EXPECT_TRUE(shown("my-posts-footer-end"));
}

TEST_F(MyPostsViewTest, AFailedPageShowsRetryWhichAsksAgain) {
    service->nextMine(posts(30, "a"));
    open(300);  // 30 rows do not fit: no page is asked for by itself
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && model->posts().size() == 30; }));
    service->failNext("fetchMyPosts", std::runtime_error("x"));
    // Asked for through the model, so the failure does not depend on where the view is scrolled.
    ASSERT_TRUE(await([&](auto done) { model->loadMore(done); }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(shown("my-posts-footer-retry"));
    // Counted before the click, so that only a request made by the retry can end the wait below.
    const auto before = service->calls("fetchMyPosts").size();
    view->findChild<QAbstractButton*>("my-posts-footer-retry")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->calls("fetchMyPosts").size() > before; }));
}

TEST_F(MyPostsViewTest, RowsOpenTheirPostAndTheDeleteButtonAsksFirst) {
    auto list = posts(2);
    service->nextMine(list);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->posts().size() == 2 && idle(); }));
    const QString id = QString::fromStdString(list[0].id.toString());
    auto* row = view->findChild<QWidget*>("my-post-row-" + id);
    auto* remove = view->findChild<QAbstractButton*>("my-post-delete-" + id);
    ASSERT_TRUE(row && remove);
    EXPECT_EQ(remove->accessibleName(), "Delete discussion");

    // A refusal asks once and changes nothing: both posts stay and no request to open a post
    // reaches the router.
    confirmations.answer = false;
    remove->click();
    EXPECT_EQ(confirmations.requests.size(), 1u);
    EXPECT_FALSE(router.postDetail().has_value()) << "the delete button opens no post";
    EXPECT_EQ(model->posts().size(), 2u);

    confirmations.answer = true;
    // The button is looked up again by name instead of relying on the pointer taken before the
    // first click.
    view->findChild<QAbstractButton*>("my-post-delete-" + id)->click();
    EXPECT_EQ(model->posts().size(), 1u) << "gone at once";

    // The list is laid out anew before a click can reach its rows.
    QCoreApplication::processEvents();
    // Widgets given to deleteLater are not removed by a bare processEvents() loop. Delivering
    // those deletions here keeps findChild from returning a row that is about to go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* other = view->findChild<QWidget*>("my-post-row-" + QString::fromStdString(list[1].id.toString()));
    // The point lies on the row beside its button; a click on the button itself would open no
    // post.
    QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(200, 10));
    ASSERT_TRUE(router.postDetail().has_value());
    EXPECT_EQ(router.postDetail()->postId, list[1].id);
    EXPECT_FALSE(router.postDetail()->highlightCommentId.has_value());
    // Opening a post leaves the tab as it was; only Back changes it.
    EXPECT_EQ(router.activeTab(), MainTab::myPosts);

    view->findChild<QAbstractButton*>("my-posts-back")->click();
    EXPECT_EQ(router.activeTab(), MainTab::canvas);
}

TEST_F(MyPostsViewTest, ALongListMakesOnlyTheRowsNearTheViewAndAnAppendedPageKeepsThem) {
    // A list this long would be slow to build whole, so the test counts how many row widgets exist
    // at each scroll position.
    model->setPosts(posts(1000));
    model->setHasMore(false);
    // The appearance loads the first page again; the list stays as set while it is on its way.
    auto gate = service->holdNext("fetchMyPosts");
    open(600);
    QCoreApplication::processEvents();
    auto* scroll = view->findChild<QScrollArea*>();
    QScrollBar* bar = scroll->verticalScrollBar();
    auto* column = view->findChild<LazyRowColumn*>("my-posts-rows");
    ASSERT_TRUE(column);
    ASSERT_EQ(column->count(), 1000u);
    // Steps of 173 pixels are shorter than the view, so neighbouring positions overlap. The last
    // step is cut to the maximum, which is read anew each time, so the bottom itself is checked
    // before the loop ends.
    for (int value = 0;; value = std::min(bar->maximum(), value + 173)) {
        bar->setValue(value);
        QCoreApplication::processEvents();
        std::size_t inView = 0;
        for (const auto& [index, row] : column->liveRows()) {
            // A live row must belong to the post at its index; this catches rows left over from
            // another scroll position.
            EXPECT_EQ(row->objectName(),
                      "my-post-row-" + QString::fromStdString(model->posts()[index].id.toString()));
            // Counts rows that touch the viewport at all, including those cut off at its upper or
            // lower edge.
            if (QRect(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size())
                    .intersects(scroll->viewport()->rect()))
                ++inView;
        }
        ASSERT_GT(inView, 0u) << value;
        // The rows kept must number fewer than twice those in view: with 6 in view, at most 11 may
        // exist.
        ASSERT_LT(view->liveRowCount(), 2 * inView) << "at " << value;
        if (value == bar->maximum()) break;
    }
    EXPECT_TRUE(view->findChild<QWidget*>("my-post-row-" +
                                          QString::fromStdString(model->posts().back().id.toString())));

    // A further page: the rows of the head stay as they are; a changed post gets a new row.
    QWidget* last = column->row(999);
    ASSERT_TRUE(last);
    // A copy, so that posts can be added and changed before the model is given the list.
    auto longer = model->posts();
    for (const auto& p : posts(30, "more")) longer.push_back(p);
    model->setPosts(longer);
    QCoreApplication::processEvents();
    EXPECT_EQ(column->count(), 1030u);
    // The same widget, not just an equal one: appending 30 posts must not rebuild the rows already
    // there.
    EXPECT_EQ(column->row(999), last);
    longer[999].likeCount = 7;
    model->setPosts(longer);
    QCoreApplication::processEvents();
    ASSERT_TRUE(column->row(999));
    // Checked by its text, not by comparing pointers, because a new widget can be given the
    // address of the one just deleted.
    EXPECT_TRUE(column->row(999)->accessibleName().contains("7 likes"));
    gate->open();
}

TEST_F(MyPostsViewTest, AWordLongerThanTheRowKeepsEveryDeleteButtonInView) {
    // A word without a break would widen the row to its full length if the row let its text decide
    // the width, and push the delete button out of view.
    const std::string word(300, 'x');
    struct Case {
        const char* name;
        std::string title;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"long word in the title", "Why " + word, "Short body."},
        {"long word in the excerpt", "A title", word},
        {"both", word, "see " + word},
        {"10 KB title", std::string(10 * 1024, 'y'), "body"},
    };
    // Two scales, two widths and four texts make sixteen pages, each built anew.
    for (double scale : {1.0, 1.5}) {
        design.accessibility().setTextScale(scale);
        for (int width : {640, 420}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.name << " at " << scale << ", " << width);
                auto list = posts(4);
                // The odd post is the second of four, so the buttons of ordinary rows above and
                // below it are checked too.
                list[1].title = c.title;
                list[1].bodyMarkdown = c.body;
                model->setPosts(list);
                model->setHasMore(false);
                // The load started by showing waits here, so the four posts set above are the ones
                // laid out.
                auto gate = service->holdNext("fetchMyPosts");
                open();
                view->resize(width, 600);
                QCoreApplication::processEvents();
                QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                auto* scroll = view->findChild<QScrollArea*>();
                // Content no wider than the viewport means there is nothing to scroll sideways.
                EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width())
                    << "the list is no wider than the view";
                const QString id = QString::fromStdString(list[1].id.toString());
                auto* row = view->findChild<QWidget*>("my-post-row-" + id);
                ASSERT_TRUE(row);
                for (const auto& p : list) {
                    auto* remove = view->findChild<QWidget*>("my-post-delete-" +
                                                             QString::fromStdString(p.id.toString()));
                    ASSERT_TRUE(remove);
                    const QRect onScreen(remove->mapTo(scroll->viewport(), QPoint(0, 0)), remove->size());
                    // The whole button has to lie inside the viewport, not just a part of it.
                    EXPECT_TRUE(scroll->viewport()->rect().contains(onScreen))
                        << "delete button of " << p.title;
                }
                // Two lines of title at most, two of excerpt, one meta line: the row stays short.
                const QFontMetrics body(design.font(TypographyToken::body));
                // Those five lines fit within seven body lines plus 24 pixels for spacing. The
                // font is taken after the scale is set, so the limit grows with the text.
                EXPECT_LT(row->height(), 7 * body.lineSpacing() + 24);
                // The appearance's load answers before the next case sets its list.
                gate->open();
                // Waits for the worker; the events processed next let its answer arrive while this
                // case's view still exists.
                settle(pool);
                QCoreApplication::processEvents();
                // Gone before the next case sets its list, so no old page lays out the new posts.
                view.reset();
            }
        }
    }
    design.accessibility().setTextScale(1.0);
}

TEST_F(MyPostsViewTest, TheExcerptAndTheMetaLine) {
    struct Row {
        const char* name;
        std::string body;
        QString excerpt;
    };
    std::string emoji200;
    // One joined emoji takes eleven bytes but must count as one character, so 200 of them are
    // still within the limit.
    for (int i = 0; i < 200; ++i) emoji200 += "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";
    std::string emoji197;
    for (int i = 0; i < 197; ++i) emoji197 += "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";
    // Up to 200 characters stay whole; a longer text keeps 197 and gets the ellipsis. So 201
    // letters give 197 and "…". Line feeds become blanks, and blank lines at the start are dropped
    // before counting, which is why 5,000 of them use up none of the limit.
    const std::vector<Row> rows = {
        {"200 whole", std::string(200, 'a'), QString(200, 'a')},
        {"201 cut", std::string(201, 'a'), QString(197, 'a') + "…"},
        {"200 joined emoji whole", emoji200, QString::fromStdString(emoji200)},
        {"201 joined emoji cut", emoji200 + "x", QString::fromStdString(emoji197) + "…"},
        {"two lines", "first\nsecond", "first second"},
        {"blank", " \n \n ", ""},
        {"1 MB", std::string(1 << 20, 'b'), QString(197, 'b') + "…"},
        {"after 5,000 blank lines", std::string(5000, '\n') + "Water\nis dense", "Water is dense"},
        {"after 5,000 blank lines, long", std::string(5000, '\n') + std::string(300, 'c'),
         QString(197, 'c') + "…"},
        {"blank lines, blanks and tabs around", " \t\n\n  text \n\n\t ", "text"},
        {"CR LF pairs counted once turned", std::string(100, 'a') + "\r\n" + std::string(99, 'b'),
         QString(100, 'a') + "\r " + QString(95, 'b') + "…"},
    };
    // The CR LF row counts 100 + 1 + 99 = 200 while the pair is one character. Once the line feed
    // is a blank, the pair is two characters and the total 201, so it is cut to 100 + 2 + 95 =
    // 197.
    for (const auto& row : rows) EXPECT_EQ(MyPostsView::excerpt(row.body), row.excerpt) << row.name;
    auto p = post("t");
    // A time in the future reads "just now", so the expected texts do not depend on how long the
    // test takes.
    p.createdAt = std::chrono::system_clock::now() + std::chrono::hours(1);
    struct Meta {
        std::int64_t likes, comments;
        QString text;
    };
    // Only exactly 1 takes the singular; 0 and negative counts take the plural and are printed as
    // they are.
    for (const Meta& m :
         {Meta{1, 3, "1 like · 3 comments · just now"}, Meta{0, 1, "0 likes · 1 comment · just now"},
          Meta{-1, -1, "-1 likes · -1 comments · just now"}}) {
        p.likeCount = m.likes;
        p.commentCount = m.comments;
        EXPECT_EQ(MyPostsView::metaLine(p), m.text);
    }
}

TEST_F(MyPostsViewTest, RowsAndTheRetryFooterInBothAppearancesAtBothTextScales) {
    // The three posts cover markup with a line break, a title too long for one line, and words
    // with no place to break.
    auto list = posts(3);
    list[0].bodyMarkdown =
        "Water is **densest** near 4 °C.\nSo ice floats on it, and lakes freeze from the top down.";
    list[0].likeCount = 1;
    list[0].commentCount = 3;
    list[1].title =
        "A long title that runs on and on about lattices, densities and the odd behaviour of water";
    list[1].bodyMarkdown = std::string(300, 'x');
    list[2].title = "Unbroken: " + std::string(300, 'w');
    list.resize(3);
    for (double scale : {1.0, 1.5}) {
        design.accessibility().setTextScale(scale);
        auto page = list;
        // Filled up to 30 with copies of the third post, since only a full page leaves a further
        // one to ask for, and that is the page that fails.
        page.resize(30, list[2]);
        // The copies need ids of their own, because rows and their buttons are named after the
        // post's id.
        for (std::size_t i = 3; i < page.size(); ++i) page[i].id = Uuid::random();
        service->nextMine(page);
        // Too low for thirty rows, so no further page is asked for before the failure is queued.
        open(520);
        // The page draws no background of its own: the main window's stands behind it.
        applyThemePalette(design, view.get(), &SVTheme::solvarineBackground);
        view->setAutoFillBackground(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && model->posts().size() == 30; }));
        service->failNext("fetchMyPosts", std::runtime_error("x"));
        ASSERT_TRUE(await([&](auto done) { model->loadMore(done); }));
        // Back to the top, where the three posts that differ are.
        view->findChild<QScrollArea*>()->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        // The scale is part of the name, giving "my-posts-1" and "my-posts-1.5", so the second
        // round does not overwrite the first.
        grabInBothAppearances(design, view.get(), QString("my-posts-%1").arg(scale));
        view.reset();
        // Empties the list for the next scale. Otherwise the wait for 30 posts could be met by
        // this round's list before the new page arrives.
        model->resetForAccountSwitch();
    }
}

}  // namespace
}  // namespace kelvra::test
