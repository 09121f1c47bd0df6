// The avatar and its profile card, offscreen: plain or interactive by user id, the badge text,
// opening and closing, a fresh request per opening and a late answer dropped; the card's looks
// before and after the summary; a hostile author id through the real backend client.

#include <gtest/gtest.h>

// Before any Qt header: the fixture has a member named like Qt's "slots" keyword.
#include "support/backend_fixture.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QThreadPool>
#include <QToolTip>
#include <atomic>
#include <cmath>
#include <limits>

#include "data/backend/profile_summary_service.h"
#include "presentation/design/design_environment.h"
#include "presentation/views/community/discussion_avatar.h"
#include "support/gate.h"
#include "support/png_grab.h"
#include "support/shown_text.h"
#include "support/task_waits.h"

namespace kelvra::test {
namespace {

// Builds avatars and profile cards as real widgets over a counted fetch that returns a prepared
// answer from the pool. Tests open a card by hover, click, key or cursor, turn the event loop
// until the answer is in, and read the card's labels by object name. A Gate can hold the answer
// back, so the loading and the loaded card can be checked one after the other. The last class puts
// the real service and the fake backend in place of that fetch.
RemoteProfileSummary summaryOf(std::string name, std::string initials) {
    RemoteProfileSummary s;
    s.displayName = std::move(name);
    s.initials = std::move(initials);
    return s;
}

class DiscussionAvatarTest : public ::testing::Test {
protected:
    // Avatars and cards use this fixture's design and pool, so cards still open after a failed
    // test are deleted at once, not left to the event loop. The list of top-level widgets is a
    // copy, which the deletions do not disturb.
    ~DiscussionAvatarTest() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "profile-summary-popover") delete w;
        // The fetch captures this fixture, so no task may still be running when the members go.
        settle(pool);
    }

    // The fetch notes the call and the id before it waits at the gate, so a test can see that a
    // request is out while its answer is held. The answer is read after the gate.
    CommunityViewContext context() {
        return {.design = design,
                .fetchSummary = [this](const std::string& id,
                                       std::stop_token stop) -> std::optional<RemoteProfileSummary> {
                    ++requests;
                    lastId = id;
                    if (gate) gate->pass(stop);
                    return answer;
                },
                .pool = &pool};
    }
    // Ann's avatar at (50, 50) in `window` (200 × 200), shown.
    DiscussionAvatar* showAnnsAvatar(QWidget& window) {
        window.resize(200, 200);
        // The window owns the avatar as its child, so the returned pointer is good only as long as
        // the window lives.
        auto* avatar =
            new DiscussionAvatar(context(), "AA", 22, std::string("u-1"), std::string("Ann Ash"), &window);
        avatar->move(50, 50);
        window.show();
        return avatar;
    }
    // Hands the event straight to the widget without moving the cursor, so it reaches even a
    // widget that was never shown or that lets mouse events through.
    static void hover(QWidget* w) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(w, &enter);
    }
    static void leave(QWidget* w) {
        QEvent leaveEvent(QEvent::Leave);
        QApplication::sendEvent(w, &leaveEvent);
    }
    // The label must exist: the result of findChild is used without a check.
    static QString text(QWidget* root, const char* name) { return root->findChild<QLabel*>(name)->text(); }
    // Reads the widget's own hidden state. isVisible would also need the card itself to be on
    // screen, and many of the cards here are never shown.
    static bool shown(QWidget* root, const char* name) {
        return !root->findChild<QWidget*>(name)->isHidden();
    }

    DesignEnvironment design;
    TaskPool pool;
    // Atomic because pool tasks count it up while the test's thread polls it.
    std::atomic<int> requests = 0;
    std::string lastId;
    // Empty means that answers come at once. A test that wants the loading state sets a Gate
    // before it opens the card.
    std::shared_ptr<Gate> gate;
    std::optional<RemoteProfileSummary> answer = summaryOf("River Stone", "RS");
};

TEST_F(DiscussionAvatarTest, AUserIdMakesTheBadgeAButtonNamedAfterTheUser) {
    struct Row {
        const char* name;
        std::optional<std::string> userId;
        std::optional<std::string> displayName;
        bool interactive;
        QString accessibleName;
    };
    // An empty id counts as no id, and an empty name as no name: the first gives a plain badge,
    // the second the name "Author". The markup row checks that a name is passed on as typed, in
    // the tooltip as well.
    const std::vector<Row> rows = {
        {"no id", std::nullopt, std::string("Ann"), false, ""},
        {"empty id", std::string(), std::string("Ann"), false, ""},
        {"id and name", std::string("u-1"), std::string("Ann Ash"), true, "Ann Ash"},
        {"id without name", std::string("u-1"), std::nullopt, true, "Author"},
        {"id with empty name", std::string("u-1"), std::string(), true, "Author"},
        {"a name with markup", std::string("u-1"), test::kMarkupTitle.toStdString(), true,
         test::kMarkupTitle},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DiscussionAvatar avatar(context(), "AA", 22, row.userId, row.displayName);
        EXPECT_EQ(avatar.isInteractive(), row.interactive);
        EXPECT_EQ(avatar.objectName(), row.interactive ? QString("discussion-avatar") : QString());
        EXPECT_EQ(avatar.accessibleName(), row.accessibleName);
        EXPECT_EQ(test::shownToolTip(avatar.toolTip()), row.accessibleName) << "the name as written";
        EXPECT_EQ(avatar.size(), QSize(22, 22));
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(&avatar);
        ASSERT_TRUE(heard);
        if (row.interactive) {
            EXPECT_EQ(heard->role(), QAccessible::Button);
            EXPECT_EQ(avatar.accessibleDescription(), "Show profile summary");
        } else {
            EXPECT_EQ(heard->role(), QAccessible::NoRole);
            // Mouse events over a plain badge go to whatever lies beneath it.
            EXPECT_TRUE(avatar.testAttribute(Qt::WA_TransparentForMouseEvents));
            // A sent event gets past that attribute, so here the badge itself has to ignore the
            // enter.
            hover(&avatar);
            EXPECT_FALSE(avatar.popover()) << "a plain badge opens nothing";
        }
    }
    EXPECT_EQ(DiscussionAvatar(context(), "", 22).shownText(), "?");
    EXPECT_EQ(AvatarBadge(design, "", 28).shownText(), "?");
    // Building an avatar, even an interactive one, asks for nothing; the request waits for an
    // opening.
    EXPECT_EQ(requests, 0);
}

TEST_F(DiscussionAvatarTest, HoverOpensClickTogglesEscapeCloses) {
    QWidget window;
    auto* avatar =
        new DiscussionAvatar(context(), "AA", 22, std::string("u-1"), std::string("Ann Ash"), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    hover(avatar);
    ASSERT_TRUE(avatar->isPresented());
    ASSERT_TRUE(QTest::qWaitFor([&] { return avatar->popover()->summary().has_value(); }));
    // A second enter while the card is up must change nothing, so the count stays at 1.
    hover(avatar);
    EXPECT_EQ(requests, 1) << "hovering an open avatar makes no new card";

    QTest::keyClick(avatar, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !avatar->isPresented(); }));

    avatar->click();
    ASSERT_TRUE(avatar->isPresented());
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests == 2; })) << "every opening asks anew";
    EXPECT_FALSE(avatar->popover()->summary().has_value() && requests == 1);
    avatar->click();
    EXPECT_FALSE(avatar->isPresented());
    EXPECT_EQ(lastId, "u-1");
}

// The card a hover opens leaves the keyboard where it was: typing reaches the focused field and
// the window's shortcuts still work, with the keys delivered as the window system delivers them.
// It stays while the pointer is on the avatar or the card and closes once the pointer is on
// neither; one opened from the keyboard goes with the focus or Escape, and any goes with the
// avatar's window.
TEST_F(DiscussionAvatarTest, TheHoverCardLeavesTheKeyboardAloneAndFollowsThePointer) {
    QWidget window;
    window.setGeometry(100, 100, 320, 140);
    auto* field = new QLineEdit(&window);
    field->setGeometry(10, 100, 200, 28);
    auto* avatar =
        new DiscussionAvatar(context(), "AA", 22, std::string("u-1"), std::string("Ann Ash"), &window);
    avatar->move(20, 20);
    int quits = 0;
    QAction quit(&window);
    quit.setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    QObject::connect(&quit, &QAction::triggered, [&] { ++quits; });
    window.addAction(&quit);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    // A point in the window's upper right, off the avatar, which covers 20 to 42 both ways. The
    // check below makes sure that the card does not reach it either; otherwise moving there would
    // not count as leaving.
    const QPoint away = window.mapToGlobal(QPoint(300, 10));

    // Moves the real cursor instead of sending an enter, because the card's closing depends on
    // where the pointer is.
    QCursor::setPos(avatar->mapToGlobal(avatar->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return avatar->isPresented(); }));
    ProfileSummaryPopover* card = avatar->popover();
    ASSERT_FALSE(card->frameGeometry().contains(away));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->summary().has_value(); }));
    // A window of Qt's popup kind would show up here and would take the keyboard from the field.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(QApplication::activeWindow(), &window);
    // The keys go to whichever window has the focus, and Qt passes them on from there. Sent
    // straight to the field, they would arrive even if the card had taken the focus.
    for (char key : {'d', 'e', 'f'}) QTest::keyClick(QGuiApplication::focusWindow(), key);
    EXPECT_EQ(field->text(), QStringLiteral("def")) << "the typing went to the card";
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1) << "the window's shortcut did not run";
    EXPECT_TRUE(avatar->isPresented()) << "typing closed the card";

    QCursor::setPos(card->frameGeometry().center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(avatar->isPresented()) << "the pointer on the card closed it";
    QCursor::setPos(away);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !avatar->isPresented(); }))
        << "the pointer left, the card stayed";

    // From the keyboard: Space opens, Escape closes; Space again, then the focus moves on.
    avatar->setFocus(Qt::TabFocusReason);
    QTest::keyClick(avatar, Qt::Key_Space);
    ASSERT_TRUE(avatar->isPresented());
    QTest::keyClick(avatar, Qt::Key_Escape);
    EXPECT_FALSE(avatar->isPresented()) << "Escape in the avatar";
    QTest::keyClick(avatar, Qt::Key_Space);
    ASSERT_TRUE(avatar->isPresented());
    field->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(avatar->isPresented()) << "the focus moved on";

    avatar->click();
    ASSERT_TRUE(avatar->isPresented());
    // Only the window is hidden. The card is a window of its own, so it has to notice this and
    // close.
    window.hide();
    EXPECT_FALSE(avatar->isPresented()) << "the avatar's window went";
}

// The avatar's name as a tooltip would lie over the card's first line: while the card is up no
// tooltip shows, and one already showing goes when the card opens. Without the card it shows.
TEST_F(DiscussionAvatarTest, NoTooltipWhileTheCardIsUp) {
    QWidget window;
    DiscussionAvatar* avatar = showAnnsAvatar(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Asks for the tooltip directly, without waiting for Qt's hover delay.
    const auto askForTooltip = [&] {
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), avatar->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(avatar, &help);
    };

    hover(avatar);
    ASSERT_TRUE(avatar->isPresented());
    askForTooltip();
    EXPECT_FALSE(QToolTip::isVisible()) << "a tooltip came over the card";

    QTest::keyClick(avatar, Qt::Key_Escape);
    ASSERT_FALSE(avatar->isPresented());
    askForTooltip();
    // Also the counterpart to the check above: the same request does bring a tooltip once the card
    // is closed, so its absence before was due to the card.
    ASSERT_TRUE(QToolTip::isVisible()) << "the closed avatar shows its name";
    EXPECT_EQ(test::shownToolTip(QToolTip::text()), "Ann Ash");
    avatar->click();
    ASSERT_TRUE(avatar->isPresented());
    // Qt lets a tooltip go after a short fade.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); })) << "the tooltip stayed over the card";
    // The tooltip is shared by the whole application, so it is put away before the next test.
    QToolTip::hideText();
}

// With the pointer: moving onto the avatar opens the card and asks once; a click then closes it,
// and the enter the desktop sends as the card goes opens no second card (nor asks again) until
// the pointer has left.
TEST_F(DiscussionAvatarTest, HoverThenClickWithThePointerAsksOnce) {
    QWidget window;
    DiscussionAvatar* avatar = showAnnsAvatar(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseMove(avatar, QPoint(5, 5));
    ASSERT_TRUE(avatar->isPresented());
    // The click lands while the card is open from the move, so it counts as a closing and not as a
    // second opening.
    QTest::mouseClick(avatar, Qt::LeftButton, {}, QPoint(5, 5));
    QApplication::processEvents();
    // The first turn of the event loop lets a late enter arrive, settling waits for any request it
    // might have started, and the second turn delivers the result. Only then does a count of 1
    // mean something.
    settle(pool);
    QApplication::processEvents();
    EXPECT_FALSE(avatar->isPresented()) << "the click closes the card the hover opened";
    EXPECT_EQ(requests, 1);

    // Another click is a new opening, which asks anew.
    QTest::mouseClick(avatar, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(avatar->isPresented());
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests == 2; }));
    // Away and back: the hover opens again.
    QTest::keyClick(avatar, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !avatar->isPresented(); }));
    QTest::mouseMove(&window, QPoint(150, 150));
    // Leave and enter are also sent by hand, so the avatar hears of both even if the simulated
    // moves produce neither. Getting an enter twice does no harm, since an open card ignores the
    // second.
    leave(avatar);
    QTest::mouseMove(avatar, QPoint(5, 5));
    hover(avatar);
    EXPECT_TRUE(avatar->isPresented());
    settle(pool);
    // Three openings, three requests: the first hover, the second click and this hover.
    EXPECT_EQ(requests, 3);
}

TEST_F(DiscussionAvatarTest, AnAnswerAfterTheCardClosedIsDropped) {
    gate = std::make_shared<Gate>();
    QWidget window;
    auto* avatar =
        new DiscussionAvatar(context(), "AA", 22, std::string("u-1"), std::string("Ann Ash"), &window);
    window.show();
    avatar->click();
    // Closing may delete the card, and a QPointer then turns null instead of dangling. The last
    // check accepts either outcome.
    QPointer<ProfileSummaryPopover> card = avatar->popover();
    // The request must be waiting at the gate before the card closes; otherwise there might be no
    // late answer to drop.
    gate->awaitEntered();
    avatar->click();
    EXPECT_FALSE(avatar->isPresented());
    gate->open();
    // First the task ends, then the event loop runs what it posted. Checking sooner would miss a
    // summary still on its way.
    settle(pool);
    QApplication::processEvents();
    EXPECT_TRUE(!card || !card->summary().has_value());
}

TEST_F(DiscussionAvatarTest, TheCardShowsTheFallbackWhileLoadingAndTheSummaryAfter) {
    struct Before {
        const char* fallback;
        QString initials;
    };
    // Initials come from the first two words at most, in capitals, with extra spaces ignored:
    // "river stone lake" gives "RS". A tab does not part words, so the name with a tab gives a
    // single letter. In the last row the first word is a sequence that must come out whole, not
    // cut after its first code point. Nothing but spaces gives "?".
    for (const Before& row :
         {Before{"river stone", "RS"}, Before{"river stone lake", "RS"}, Before{"  mist  ", "M"},
          Before{"", "?"}, Before{"   ", "?"}, Before{"émile\tzola", "É"},
          Before{"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB dev",
                 "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"
                 "D"}}) {
        SCOPED_TRACE(row.fallback);
        ProfileSummaryPopover card(context(), "u-1", row.fallback);
        EXPECT_EQ(ProfileSummaryPopover::initials(row.fallback), row.initials);
        EXPECT_EQ(card.findChild<AvatarBadge*>()->shownText(), row.initials);
        // The name stays as given, outer spaces included; only the initials are worked out from
        // its words.
        EXPECT_EQ(text(&card, "profile-summary-name"), QString::fromUtf8(row.fallback));
        EXPECT_TRUE(shown(&card, "profile-summary-loading"));
        EXPECT_FALSE(shown(&card, "profile-summary-stats"));
        EXPECT_FALSE(shown(&card, "profile-summary-lecturer"));
    }

    struct After {
        const char* name;
        bool lecturer;
        std::optional<double> rating;
        std::optional<std::int64_t> reviews;
        std::optional<QString> ratingText;
        std::optional<std::string> about;
        bool aboutShown;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A rating needs a real number and at least one review, or its label stays hidden. The value
    // is held between 0 and 5, so 1e300 reads 5.0 and -2 reads 0.0, while the review count is
    // printed in full even beyond 32 bits. An empty about text is treated like a missing one.
    const std::vector<After> rows = {
        {"rated lecturer", true, 4.5, 12, QString("★ 4.5 (12)"), std::string("Teaches rivers."), true},
        {"no reviews", false, 4.5, 0, std::nullopt, std::string(), false},
        {"no review count", false, 4.5, std::nullopt, std::nullopt, std::nullopt, false},
        {"no rating", false, std::nullopt, 3, std::nullopt, std::nullopt, false},
        {"not a number", false, nan, 1, std::nullopt, std::nullopt, false},
        {"beyond the scale", false, 1e300, 99999999999, QString("★ 5.0 (99999999999)"), std::nullopt, false},
        {"below the scale", false, -2, 1, QString("★ 0.0 (1)"), std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProfileSummaryPopover card(context(), "u-1", "fallback");
        RemoteProfileSummary s = summaryOf("River Stone", "");
        s.isLecturer = row.lecturer;
        s.avgRating = row.rating;
        s.reviewCount = row.reviews;
        s.about = row.about;
        // A negative count is shown as it was sent; unlike the rating, it is not brought into a
        // range.
        s.stats = {.lectures = 2, .posts = -3, .comments = 0};
        card.showSummary(s);
        EXPECT_EQ(text(&card, "profile-summary-name"), "River Stone");
        // The "?" belongs to initials worked out from a fallback name. Empty ones from a summary
        // are not replaced.
        EXPECT_EQ(card.findChild<AvatarBadge*>()->shownText(), "")
            << "a loaded summary's initials stand as sent";
        EXPECT_EQ(shown(&card, "profile-summary-lecturer"), row.lecturer);
        EXPECT_EQ(text(&card, "profile-summary-counts"), "🎓 2 · 📝 -3 · 💬 0");
        EXPECT_EQ(shown(&card, "profile-summary-rating"), row.ratingText.has_value());
        if (row.ratingText) {
            EXPECT_EQ(text(&card, "profile-summary-rating"), *row.ratingText);
        }
        EXPECT_EQ(shown(&card, "profile-summary-about"), row.aboutShown);
        EXPECT_FALSE(shown(&card, "profile-summary-loading"));
        card.fitSize();
        EXPECT_LE(card.width(), 280);
    }
}

TEST_F(DiscussionAvatarTest, AboutTextsAreCutAtThreeLinesAndShownAsTyped) {
    std::string about;
    for (int i = 0; i < 10000; ++i) about += "line " + std::to_string(i) + "\n";
    for (const std::string& text :
         {about, std::string("<b>bold</b> <img src=\"file:///etc/passwd\"> <a href=x>x</a>")}) {
        ProfileSummaryPopover card(context(), "u-1", "f");
        RemoteProfileSummary s = summaryOf("<i>River</i>", "R");
        s.about = text;
        card.showSummary(s);
        auto* label = card.findChild<QLabel*>("profile-summary-about");
        // As plain text the tags are ordinary characters: Qt makes no link of them and does not
        // open the image's file.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(card.findChild<QLabel*>("profile-summary-name")->textFormat(), Qt::PlainText);
        EXPECT_LE(label->heightForWidth(card.width() - 24), label->fontMetrics().lineSpacing() * 3 + 2);
        // Two line breaks at most means three lines, so the text itself is shortened and not
        // merely covered by the label's edge.
        EXPECT_LE(label->text().count('\n'), 2);
        EXPECT_LE(card.width(), 280);
    }
}

// The labels of `card` that are not shown whole: shorter than their text needs at their width,
// or reaching out of the card.
std::vector<std::string> cutLabels(QWidget* card) {
    // Measures each label after layout and returns the object names of those that fail, so a
    // failed comparison tells which ones were cut.
    std::vector<std::string> cut;
    for (QLabel* label : card->findChildren<QLabel*>()) {
        // Skips the parts the card has hidden, such as the loading line after the summary came. It
        // asks about visibility relative to the card, so the card need not be on screen.
        if (!label->isVisibleTo(card)) continue;
        // The height of a wrapped label depends on the width it was given, so its size hint would
        // be the wrong measure.
        const int needed =
            label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        const QRect inCard(label->mapTo(card, QPoint(0, 0)), label->size());
        bool inside = card->rect().contains(inCard);
        // A label can lie within the card's outline and still be clipped by a smaller container in
        // between, so each parent on the way up is checked too.
        for (QWidget* w = label->parentWidget(); w && w != card; w = w->parentWidget())
            inside = inside && QRect(w->mapTo(card, QPoint(0, 0)), w->size()).contains(inCard);
        if (label->height() < needed || !inside) cut.push_back(label->objectName().toStdString());
    }
    return cut;
}

// A long name (150 characters without a break, or several long words with the whole summary
// below) wraps inside the card, which stays 280 wide at most and on the screen at both text
// scales, tall enough that nothing in it is cut; the name is heard whole.
TEST_F(DiscussionAvatarTest, ALongNameWrapsInsideTheCardOnTheScreen) {
    RemoteProfileSummary full =
        summaryOf("Maximiliana Wolkenstein-Rautenberg von Hohenzollern-Sigmaringen", "MW");
    full.isLecturer = true;
    full.avgRating = 4.5;
    full.reviewCount = 12;
    full.stats = {.lectures = 2, .posts = 14, .comments = 87};
    full.about = "Writes about rivers, deltas and the weather that feeds them, and walks along them.";
    const std::vector<RemoteProfileSummary> summaries = {summaryOf(std::string(150, 'N'), "N"), full};
    for (const RemoteProfileSummary& summary : summaries) {
        const std::string& name = summary.displayName;
        answer = summary;
        for (double scale : {1.0, 1.5}) {
            SCOPED_TRACE(name + " at " + std::to_string(scale));
            // A new gate for each pass, since the previous one has been opened and would no longer
            // hold the answer.
            gate = std::make_shared<Gate>();
            design.accessibility().setTextScale(scale);
            QWidget window;
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            // Puts the avatar close to the right edge: 134 pixels into a window that starts 200
            // before the edge, so about 66 remain. A wide card lined up with the avatar's left
            // side would run off the screen and has to be moved in.
            window.setGeometry(screen.right() - 200, screen.top() + 40, 160, 60);
            auto* avatar = new DiscussionAvatar(context(), "N", 22, std::string("u-1"), name, &window);
            avatar->move(window.width() - avatar->width() - 4, 4);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            avatar->click();
            ASSERT_TRUE(avatar->isPresented());
            // Used at three moments: while loading, as soon as the summary is set, and after
            // another turn of the event loop. The middle one catches a card that gets its right
            // size only in a later layout pass.
            const auto check = [&](const char* stage) {
                SCOPED_TRACE(stage);
                ProfileSummaryPopover* card = avatar->popover();
                auto* label = card->findChild<QLabel*>("profile-summary-name");
                EXPECT_EQ(label->accessibleName().toStdString(), name);
                EXPECT_LE(card->width(), ProfileSummaryPopover::kMaxWidth);
                // Taller than one line is the sign that the name was wrapped and not cut or left
                // running on.
                EXPECT_GT(label->height(), label->fontMetrics().lineSpacing()) << "the name does not wrap";
                EXPECT_EQ(cutLabels(card), std::vector<std::string>{});
                EXPECT_TRUE(screen.contains(card->frameGeometry())) << "off the screen";
            };
            QCoreApplication::processEvents();
            check("loading");
            gate->open();
            ASSERT_TRUE(QTest::qWaitFor([&] { return avatar->popover()->summary().has_value(); }));
            check("loaded, as the answer came");
            QCoreApplication::processEvents();
            check("loaded");
            // The picture's name carries only the scale, so both summaries would share it; the one
            // with the about text is taken.
            if (summary.about)
                grabInBothAppearances(design, avatar->popover(),
                                      QString("profile-summary-long-name-%1").arg(scale));
            avatar->click();
        }
    }
}

// Near the bottom of the screen in large text, the card that grows when the summary comes is
// placed again: it never covers its avatar, whether the loading card fit below the avatar (the
// grown one goes above) or already sat above it (it grows upwards), and it stays on the screen.
TEST_F(DiscussionAvatarTest, ACardThatGrowsNearTheBottomNeverCoversItsAvatar) {
    design.accessibility().setTextScale(1.5);
    RemoteProfileSummary full = summaryOf("River Stone", "RS");
    full.isLecturer = true;
    full.avgRating = 4.5;
    full.reviewCount = 12;
    full.stats = {.lectures = 2, .posts = 14, .comments = 87};
    full.about = "Teaches hydrology and writes about rivers, deltas and the weather that feeds them.";
    answer = full;
    // The card's two heights, measured as the avatar's card will take them.
    int loadingHeight = 0, loadedHeight = 0;
    {
        // A card of the same content and scale gives the heights, so the rows below need no fixed
        // pixel numbers that would change with the font. The second height is read straight after
        // showSummary, which therefore has to resize the card itself.
        ProfileSummaryPopover card(context(), "u-1", "River Stone");
        card.fitSize();
        loadingHeight = card.height();
        card.showSummary(full);
        loadedHeight = card.height();
    }
    // The first row leaves room for the loading card plus 8. If the loaded card fitted there as
    // well, nothing would force it to move.
    ASSERT_GT(loadedHeight, loadingHeight + 8);

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::bottom() is one less than top plus height, so the end of the screen is worked out
    // from the height.
    const int screenEnd = screen.top() + screen.height();
    constexpr int kAvatar = 22;
    struct Row {
        const char* name;
        int roomBelow;  // from the avatar's bottom edge to the screen's
        bool loadingBelow;
    };
    const Row rows[] = {
        {"the loading card fits below, the loaded one not", loadingHeight + 8, true},
        {"not even the loading card fits below", loadingHeight / 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gate = std::make_shared<Gate>();
        QWidget window;
        // Places the avatar's lower edge exactly roomBelow above the end of the screen. With the
        // end at 800 and room for 100, the window starts at 668, the avatar, 10 further down and
        // 22 high, spans 678 to 700, and 100 remain.
        window.setGeometry(screen.left() + 200, screenEnd - row.roomBelow - kAvatar - 10, 120, kAvatar + 10);
        auto* avatar = new DiscussionAvatar(context(), "RS", kAvatar, std::string("u-1"),
                                            std::string("River Stone"), &window);
        avatar->move(10, 10);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QRect avatarOnScreen(avatar->mapToGlobal(QPoint(0, 0)), avatar->size());
        // Makes sure the window really landed there; moved elsewhere by the window system, the
        // rows would not test what they name.
        ASSERT_EQ(avatarOnScreen.bottom() + 1, screenEnd - row.roomBelow);

        avatar->click();
        ASSERT_TRUE(avatar->isPresented());
        ProfileSummaryPopover* card = avatar->popover();
        QCoreApplication::processEvents();
        // The open card must have the measured height, or the room worked out from it would mean
        // nothing.
        ASSERT_EQ(card->height(), loadingHeight);
        EXPECT_EQ(card->frameGeometry().top() > avatarOnScreen.bottom(), row.loadingBelow);
        EXPECT_FALSE(card->frameGeometry().intersects(avatarOnScreen)) << "loading";

        gate->open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return card->summary().has_value(); }));
        QCoreApplication::processEvents();
        ASSERT_EQ(card->height(), loadedHeight);
        EXPECT_FALSE(card->frameGeometry().intersects(avatarOnScreen)) << "loaded";
        // Holds for both rows, as neither leaves room for the loaded card below: the first card
        // has to change sides, the second must grow upwards from where it is.
        EXPECT_LT(card->frameGeometry().bottom(), avatarOnScreen.top()) << "above the avatar";
        EXPECT_TRUE(screen.contains(card->frameGeometry())) << "off the screen";
        avatar->click();
    }
}

TEST_F(DiscussionAvatarTest, TheLoadedCardInBothAppearancesAtBothTextScales) {
    for (double scale : {1.0, 1.5}) {
        // Set before the card is built, so its first layout already uses the scale. The number
        // also goes into the picture's name, as in profile-summary-1.5.
        design.accessibility().setTextScale(scale);
        ProfileSummaryPopover card(context(), "u-1", "River Stone");
        RemoteProfileSummary s = summaryOf("River Stone", "RS");
        s.isLecturer = true;
        s.avgRating = 4.5;
        s.reviewCount = 12;
        s.stats = {.lectures = 2, .posts = 14, .comments = 87};
        s.about =
            "Teaches hydrology and writes about rivers, deltas and the weather that feeds them. Long walks.";
        card.showSummary(s);
        grabInBothAppearances(design, &card, QString("profile-summary-%1").arg(scale));
    }
}

// The real client and service over the fake backend: an author id from other users' data stays
// one path segment of the authenticated request, and the dot segments send nothing.
class HostileAuthorIdTest : public ::testing::Test, public BackendEnv {};

TEST_F(HostileAuthorIdTest, TheIdStaysOneSegmentAndDotSegmentsSendNothing) {
    signIn("ann@x.io");
    auto service = std::make_shared<ProfileSummaryService>(
        std::shared_ptr<BackendAPIClient>(client.get(), [](BackendAPIClient*) {}));
    EXPECT_FALSE(service->fetchSummary("x/../../me/export").has_value());
    const auto log = backend.log();
    // Signing in adds nothing to the log, so the single entry is the request for the summary.
    ASSERT_EQ(log.size(), 1u);
    // Each slash in the id becomes %2F, so the dots between them are no segments of their own.
    // Left as slashes, the path would resolve to one under /api/me/export, sent with Ann's
    // sign-in.
    EXPECT_EQ(log[0].path, "/api/users/x%2F..%2F..%2Fme%2Fexport/profile-summary");
    EXPECT_TRUE(backend.requests("GET", "/api/me/export").empty());
    // Encoding cannot help with these: dots need no escaping, and a segment that is only "." or
    // ".." would still be resolved away, while an empty id leaves no segment at all. They are
    // turned down before a request is made.
    for (const char* refused : {"..", ".", ""}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(service->fetchSummary(refused).has_value());
    }
    EXPECT_EQ(backend.requestCount(), 1u);

    // Through the card: a refused id leaves it loading.
    DesignEnvironment design;
    TaskPool pool;
    CommunityViewContext context{
        .design = design,
        .fetchSummary = [service](const std::string& id,
                                  std::stop_token stop) { return service->fetchSummary(id, stop); },
        .pool = &pool};
    ProfileSummaryPopover card(context, "..", "Mallory");
    // Called by hand because no avatar opens this card.
    card.load();
    settle(pool);
    QApplication::processEvents();
    // The refusal reaches the card as an empty result, which sets no summary, so the loading line
    // stays and the request count does not move.
    EXPECT_FALSE(card.summary().has_value());
    EXPECT_FALSE(card.findChild<QWidget*>("profile-summary-loading")->isHidden());
    EXPECT_EQ(backend.requestCount(), 1u);
}

}  // namespace
}  // namespace kelvra::test
