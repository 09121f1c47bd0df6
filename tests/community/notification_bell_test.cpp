// The bell and its dropdown over the notification store, the backend service and the fake
// backend: presence, the badge and its label, the opening's reload then mark-all-read, the empty
// and loading states, Clear, and a row that marks its record and then opens the post.

#include <gtest/gtest.h>

// Before any Qt header: the fixture has a member named like Qt's "slots" keyword.
#include "support/backend_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QThreadPool>
#include <functional>

#include "data/backend/backend_notification_service.h"
#include "presentation/design/design_environment.h"
#include "presentation/viewmodels/community/notification_manager.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/views/community/notification_bell.h"
#include "support/backend_users.h"
#include "support/manual_timers.h"
#include "support/png_grab.h"
#include "support/task_waits.h"

namespace kelvra::test {
namespace {

// Both functions are static, so no fixture is needed. The badge stops at two digits (99 gives
// "99", 100 gives "99+") while the spoken label keeps the full number. Zero and negative counts
// give the same result: an empty badge and a label without a count.
TEST(NotificationBellTexts, BadgeAndLabelAtTheEdgeCounts) {
    struct Row {
        std::int64_t unread;
        QString badge;
        QString label;
    };
    for (const Row& row :
         {Row{-2, "", "Notifications"}, Row{0, "", "Notifications"}, Row{1, "1", "Notifications, 1 unread"},
          Row{99, "99", "Notifications, 99 unread"}, Row{100, "99+", "Notifications, 100 unread"},
          Row{123456789, "99+", "Notifications, 123456789 unread"}}) {
        EXPECT_EQ(NotificationBell::badgeText(row.unread), row.badge) << row.unread;
        EXPECT_EQ(NotificationBell::spokenLabel(row.unread), row.label) << row.unread;
    }
}

// BackendEnv supplies the fake backend and the client, and the members below add a store and a
// bell over them. As a base class it is destroyed after all the members, so the store can borrow
// its client without owning it.
class NotificationBellTest : public ::testing::Test, public BackendEnv {
protected:
    NotificationBellTest() { signIn(kAnn); }
    // The order matters. The bell was built on *store and has to go before it, and settle(pool)
    // runs last in the body, while the pool and the other members still exist.
    ~NotificationBellTest() override {
        bell.reset();
        store.reset();
        backend.stop();
        settle(pool);
    }
    // Stores a notification for Ann and returns its id, from which a test can build the row's
    // object name. The actor's name holds tags on purpose, so that the tests can tell plain text
    // from rendered markup.
    std::string add(bool read, std::string title = "Why does ice float?",
                    std::optional<std::string> comment = {}) {
        FakeNotification n;
        n.read = read;
        n.postTitle = std::move(title);
        n.commentId = std::move(comment);
        n.actorName = "<b>Ben</b>";
        return backend.addNotification(kAnn, n);
    }
    // The bell has no parent here and is a window of its own. Calling this again replaces the
    // earlier bell.
    void makeBell() {
        bell = std::make_unique<NotificationBell>(context, *store, router);
        bell->show();
    }
    // Opens by a click, as a user would. The check is EXPECT and not ASSERT because gtest's ASSERT
    // macros return without a value and do not compile in a function that returns one.
    NotificationDropdown* openDropdown() {
        bell->click();
        EXPECT_TRUE(bell->isPresented());
        return bell->dropdown();
    }
    // isVisibleTo asks whether the widget would show if root did, so the answer does not depend on
    // root being on the screen. A widget that does not exist counts as not shown.
    bool shown(QWidget* root, const char* name) const {
        auto* w = root->findChild<QWidget*>(name);
        return w && w->isVisibleTo(root);
    }

    // The order of these members is part of the design: context, store and bell refer to those
    // above them, and C++ destroys members from the last to the first.
    DesignEnvironment design;
    TaskPool pool;
    ManualTimers timers;
    MainRouter router;
    // The store reads this through its isLoggedIn callback. Changing it notifies nobody; a test
    // that flips it emits loggedInChanged itself.
    bool signedIn = true;
    CommunityViewContext context{.design = design, .fetchSummary = {}, .pool = &pool};
    // The shared_ptr has an empty deleter because the client stays owned by BackendEnv. The
    // service gets the shared pointer it asks for, and the client is not deleted twice.
    std::unique_ptr<NotificationManager> store =
        std::make_unique<NotificationManager>(NotificationManager::Dependencies{
            .service = std::make_shared<BackendNotificationService>(
                std::shared_ptr<BackendAPIClient>(client.get(), [](BackendAPIClient*) {})),
            .isLoggedIn = [this] { return signedIn; },
            .timers = timers,
            .pool = &pool,
        });
    std::unique_ptr<NotificationBell> bell;
};

TEST_F(NotificationBellTest, TheBellIsAbsentWhileNobodyIsSignedIn) {
    signedIn = false;
    QWidget topBar;
    // topBar owns this bell and is a local, so both are gone before the fixture takes the store
    // down.
    auto* inBar = new NotificationBell(context, *store, router, &topBar);
    topBar.show();
    EXPECT_FALSE(inBar->isVisible());
    // isVisible() is also false for a child of a hidden parent. isHidden() shows that the bell
    // itself is hidden, although it is still in the tree under its name.
    EXPECT_TRUE(topBar.findChildren<QWidget*>("nav-notifications").size() == 1 && inBar->isHidden());
    signedIn = true;
    emit store->loggedInChanged();
    EXPECT_TRUE(inBar->isVisible());
    makeBell();
    EXPECT_EQ(bell->objectName(), "nav-notifications");
    EXPECT_EQ(bell->size(), QSize(28, 28));
}

TEST_F(NotificationBellTest, OpeningReloadsThenMarksAllReadAndTheBadgeGoes) {
    add(false);
    add(true, "");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        static bool started = false;
        if (!started) store->load(), started = true;
        return store->items().size() == 2;
    }));
    // The store already holds two records, one of them unread, before the bell exists. The label
    // therefore starts at 1, and the opening below reloads over a list that is not empty.
    makeBell();
    EXPECT_EQ(bell->accessibleName(), "Notifications, 1 unread");
    auto* dropdown = openDropdown();
    // Waits for both the count and the request: a count of 0 in the store alone would not prove
    // that the POST has reached the backend's log, which is read next.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return store->unreadCount() == 0 && !backend.requests("POST", "/api/notifications/read").empty();
    }));
    const auto log = backend.log();
    // At least the first load, the reload and the mark-all-read. Only the last two entries are
    // compared, so whatever was logged before them does not matter.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 2].path, "/api/notifications") << "the reload first";
    EXPECT_EQ(log.back().path, "/api/notifications/read");
    // Lets updates still queued for the bell and the rows run before their texts are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(bell->accessibleName(), "Notifications");
    EXPECT_TRUE(dropdown->findChildren<QWidget*>("notification-unread-dot").isEmpty());
    // Names in messages are shown as typed; an empty title leaves the dot and the age.
    for (auto* label : dropdown->findChildren<QLabel*>("notification-message")) {
        // A QLabel left on its automatic format would take "<b>Ben</b>" for rich text and show a
        // bold Ben.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->text().startsWith("<b>Ben</b>"));
    }
    // Two rows but one title label: the record with the empty title makes none.
    EXPECT_EQ(dropdown->findChildren<QLabel*>("notification-title").size(), 1);
    EXPECT_FALSE(shown(dropdown, "notifications-spinner")) << "reopening with items shows no loading";
}

TEST_F(NotificationBellTest, AnEmptyStoreShowsLoadingThenTheEmptyTextWithoutClear) {
    // The stalled answer holds the reload open, so the loading state can be examined for as long
    // as the test needs.
    backend.script("GET", "/api/notifications", Answer::stalled());
    makeBell();
    auto* dropdown = openDropdown();
    // From here the request is known to have arrived and to be waiting, so the checks below cannot
    // run after the answer.
    ASSERT_TRUE(backend.waitForHeld(1));
    EXPECT_TRUE(shown(dropdown, "notifications-spinner"));
    EXPECT_EQ(dropdown->findChild<QLabel*>("notifications-empty")->text(), "Loading…");
    backend.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->isLoading(); }));
    // The same label carries both texts, so it is looked up again by the same name.
    EXPECT_EQ(dropdown->findChild<QLabel*>("notifications-empty")->text(), "No notifications yet.");
    EXPECT_FALSE(shown(dropdown, "notifications-clear"));
    EXPECT_FALSE(shown(dropdown, "notifications-spinner"));
}

TEST_F(NotificationBellTest, ClearEmptiesTheListAndKeepsTheDropdownOpen) {
    add(true);
    makeBell();
    auto* dropdown = openDropdown();
    // Clear is not shown for an empty list, so it appears only once the reload has brought the
    // record.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(dropdown, "notifications-clear"); }));
    dropdown->findChild<QAbstractButton*>("notifications-clear")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->items().empty(); }));
    // One request clears the whole list, and the dropdown stays open to show the empty text.
    EXPECT_EQ(backend.requests("DELETE", "/api/notifications").size(), 1u);
    EXPECT_TRUE(bell->isPresented());
    EXPECT_EQ(dropdown->findChild<QLabel*>("notifications-empty")->text(), "No notifications yet.");
}

TEST_F(NotificationBellTest, ARowMarksItsRecordThenClosesAndOpensThePost) {
    struct Row {
        const char* name;
        std::optional<std::string> comment;
    };
    for (const Row& row : {Row{"with a comment", std::string("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
                           Row{"without", std::nullopt}}) {
        SCOPED_TRACE(row.name);
        // Without this the wait for postDetail() below would be met at once by the post from the
        // round before.
        router.setPostDetail(std::nullopt);
        const std::string id = add(true, "Post", row.comment);
        makeBell();
        auto* dropdown = openDropdown();
        // The row's object name carries the id in upper case, whatever case the backend returned
        // it in.
        const QString name = "notification-row-" + QString::fromStdString(id).toUpper();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dropdown->findChild<QAbstractButton*>(name) != nullptr; }));
        // Holding the mark-read leaves time to see that the click alone neither closes the
        // dropdown nor opens the post.
        backend.script("POST", "/api/notifications/{id}/read", Answer::stalled());
        dropdown->findChild<QAbstractButton*>(name)->click();
        ASSERT_TRUE(backend.waitForHeld(1));
        EXPECT_TRUE(bell->isPresented()) << "open until the mark-read has returned";
        backend.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return router.postDetail().has_value(); }));
        EXPECT_FALSE(bell->isPresented());
        const auto sent = store->items();
        ASSERT_FALSE(sent.empty());
        // front() is the record just added, because each round ends by clearing the list.
        EXPECT_EQ(router.postDetail()->postId, sent.front().postId);
        // Only the presence of a highlight is compared: the record with a comment id has one, the
        // record without has none.
        EXPECT_EQ(router.postDetail()->highlightCommentId.has_value(), row.comment.has_value());
        // Clean-up for the next round: the bell goes first, then the list is cleared and the work
        // and events this started are run to their end. A record left over could otherwise be the
        // one front() returns.
        bell.reset();
        backend.script("DELETE", "/api/notifications", Answer::routeOwn());
        store->clearAll();
        settle(pool);
        QCoreApplication::processEvents();
    }
}

// Assistive technology reaches the open dropdown from the bell (a pop-up is no part of the
// window's tree otherwise): a button with a pop-up whose one child, while open, is the dialog
// "Notifications" with its rows, each named by its message.
TEST_F(NotificationBellTest, TheOpenDropdownIsHeardFromTheBell) {
    add(false);
    QWidget topBar;
    auto* inBar = new NotificationBell(context, *store, router, &topBar);
    topBar.show();
    // Qt keeps one accessible interface for each object, so this pointer stays good while the bell
    // lives and can be asked again after the opening and the closing.
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(inBar);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_TRUE(button->state().hasPopup);
    EXPECT_TRUE(button->state().collapsed);
    EXPECT_EQ(button->childCount(), 0);

    inBar->click();
    ASSERT_TRUE(inBar->isPresented());
    // The rows come with the reload's answer. The walk below runs only once, so it must not start
    // before they exist.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !inBar->dropdown()->findChildren<QWidget*>("notification-message").isEmpty(); }));
    EXPECT_TRUE(button->state().expanded);
    ASSERT_EQ(button->childCount(), 1);
    QAccessibleInterface* dialog = button->child(0);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->object(), inBar->dropdown());
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_EQ(dialog->text(QAccessible::Name), "Notifications");
    // The link has to hold in both directions, from the bell down to the dialog and from the
    // dialog back up, since assistive technology moves both ways.
    EXPECT_EQ(button->indexOfChild(dialog), 0);
    ASSERT_TRUE(dialog->parent());
    EXPECT_EQ(dialog->parent()->object(), inBar);
    // The rows are there, named by their messages.
    QStringList rows;
    // Goes through the tree depth first and collects the names of the rows. It is a std::function
    // because a lambda held by auto cannot call itself by name.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child) continue;
            // An accessible node need not have a QObject behind it, so object() is checked before
            // its name is read.
            if (child->object() && child->object()->objectName().startsWith("notification-row-"))
                rows << child->text(QAccessible::Name);
            walk(child);
        }
    };
    walk(dialog);
    // The name is the message alone, tags as typed; the post's title is not part of it.
    EXPECT_EQ(rows, QStringList{"<b>Ben</b> commented on your post"});

    inBar->dropdown()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(button->childCount(), 0);
}

// The dropdown opens under the bell inside the bell's window, also with the bell at the window's
// right edge, and on the screen; a name without a break wraps inside it, at both text scales.
TEST_F(NotificationBellTest, TheDropdownStaysInsideItsWindowAndWrapsLongNames) {
    // 150 letters without a space leave no ordinary place to break a line, the hardest case for
    // the width.
    FakeNotification n;
    n.actorName = std::string(150, 'N');
    backend.addNotification(kAnn, n);
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        design.accessibility().setTextScale(scale);
        QWidget window;
        window.setGeometry(100, 50, 600, 80);
        auto* inBar = new NotificationBell(context, *store, router, &window);
        // With a bell 28 wide, x is 600 - 28 - 8 = 564. That leaves 36 from the bell's left edge
        // to the window's, so a dropdown that began at the bell's left edge would stick out.
        inBar->move(window.width() - inBar->width() - 8, 8);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        inBar->click();
        NotificationDropdown* dropdown = inBar->dropdown();
        ASSERT_TRUE(dropdown);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !dropdown->findChildren<QWidget*>("notification-message").isEmpty(); }));
        QCoreApplication::processEvents();
        // Both rectangles are in screen coordinates, since the dropdown is a pop-up window too,
        // and can be compared directly.
        const QRect frame = window.frameGeometry();
        const QRect popped = dropdown->frameGeometry();
        EXPECT_GE(popped.left(), frame.left());
        EXPECT_LE(popped.right(), frame.right()) << "past the window's edge";
        EXPECT_TRUE(window.screen()->availableGeometry().contains(popped)) << "off the screen";
        for (auto* text : dropdown->findChildren<QLabel*>()) {
            if (!text->isVisible()) continue;
            // Maps the label's right edge into the dropdown, so labels nested at different depths
            // are measured against the same width.
            EXPECT_LE(text->mapTo(dropdown, QPoint(text->width(), 0)).x(), dropdown->width())
                << text->accessibleName().toStdString();
        }
        auto* message = dropdown->findChild<QLabel*>("notification-message");
        // However the name is wrapped on the screen, its accessible name stays whole.
        EXPECT_EQ(message->accessibleName().toStdString(), n.actorName + " commented on your post");
        grabInBothAppearances(design, dropdown, QString("notification-dropdown-long-name-%1").arg(scale));
        dropdown->close();
        QCoreApplication::processEvents();
    }
}

TEST_F(NotificationBellTest, TheBellAndTheOpenDropdownInBothAppearances) {
    // Record 0 is read and has a title, record 1 is unread without a title, and record 2 is unread
    // with one. Hence the two dots expected below.
    for (int i = 0; i < 3; ++i)
        add(i == 0, i == 1 ? "" : "Why does ice float? A long question about lattices");
    // Marking all read is held to the end: the rows stay as they came, read and unread.
    std::size_t held = 0;
    for (double scale : {1.0, 1.5}) {
        design.accessibility().setTextScale(scale);
        backend.script("POST", "/api/notifications/read", Answer::stalled());
        // Held answers add up, because nothing is released between the scales: one in the first
        // round, two in the second.
        ++held;
        makeBell();
        auto* dropdown = openDropdown();
        ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() == held; }, 10000));
        // The rows of the fresh answer show on the next turn of the loop.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            int shownRows = 0;
            // Rows are counted by the start of their names, as the ids were not kept.
            for (auto* w : dropdown->findChildren<QWidget*>())
                if (w->objectName().startsWith("notification-row-") && w->isVisible()) ++shownRows;
            return shownRows == 3;
        }));
        // Every row keeps its unread dot and its texts inside the pop-up, at the larger text scale too.
        const auto dots = dropdown->findChildren<QWidget*>("notification-unread-dot");
        EXPECT_EQ(dots.size(), 2);
        for (auto* dot : dots)
            EXPECT_TRUE(dropdown->rect().contains(QRect(dot->mapTo(dropdown, QPoint(0, 0)), dot->size())));
        for (auto* text : dropdown->findChildren<QLabel*>()) {
            if (!text->isVisible()) continue;
            EXPECT_LE(text->mapTo(dropdown, QPoint(text->width(), 0)).x(), dropdown->width())
                << text->text().toStdString();
        }
        grabInBothAppearances(design, dropdown, QString("notification-dropdown-%1").arg(scale));
        // 250 is above the badge's limit, so the picture shows its widest text, "99+". It is set
        // after the dropdown has been grabbed.
        store->setUnreadCount(250);
        grabInBothAppearances(design, bell.get(), QString("notification-bell-%1").arg(scale), true);
        bell.reset();
    }
    backend.release();
}

}  // namespace
}  // namespace kelvra::test
