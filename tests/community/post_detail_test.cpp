// The post page over the in-memory service (scripted) and the fake backend: loading and its
// failures, the meta line, who may delete, the optimistic like, the composer, the deletions with
// their confirmations, the highlighted comment, other users' Markdown, and pictures of the page.

#include <gtest/gtest.h>

// Before any Qt header: the fixture has a member named like Qt's "slots" keyword.
#include "support/backend_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>

#include "community_fixture.h"
#include "data/backend/backend_discussion_service.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/lazy_row_column.h"
#include "presentation/design/platform_button.h"
#include "presentation/viewmodels/accounts/profile_manager.h"
#include "presentation/viewmodels/community/discussion_view_model.h"
#include "presentation/viewmodels/community/post_detail_model.h"
#include "presentation/views/community/discussion_comment_row.h"
#include "presentation/views/community/post_detail_view.h"
#include "presentation/views/richtext/inline_text_view.h"
#include "presentation/views/richtext/markdown_text.h"
#include "support/png_grab.h"
#include "support/scripted_discussion_service.h"
#include "support/task_waits.h"
#include "support/view_fakes.h"

namespace kelvra::test {
namespace {

// Each call makes a new id, so two profiles from here differ in it. The tests rely on the e-mail,
// which decides who may delete, and on the names, which become "Ann Ash" and "AA" on a sent
// comment.
UserProfile ann() {
    return UserProfile{Uuid::random(), "Ann", "Ash", "ann@x.io", true, {}};
}

// The page's model and the feed share one scripted service, so a test can hold, fail or count the
// requests of either in one place. Tests store posts straight in service->store and then call
// open(), which builds a model and a view on them.
class PostDetailTest : public ::testing::Test {
protected:
    PostDetailTest() {
        profiles.assignProfile(ann());
        // Runs on the details the service hands out and fills in the e-mails from authorEmails.
        // Comments get the e-mail of the post's author, whoever wrote them, so on Ann's post every
        // comment counts as hers. An id that was never stored gets an empty e-mail.
        service->detailEdit = [this](DiscussionPost& p) {
            p.authorEmail = authorEmails[p.id];
            for (auto& c : p.comments) c.authorEmail = authorEmails[p.id];
        };
        // Set explicitly so that the tests start with motion on, whatever the environment's
        // default is.
        design.accessibility().setReduceMotion(false);
    }
    // The view was built on *model and goes first. The pool is settled while the service and the
    // feed, which its tasks may use, still exist.
    ~PostDetailTest() override {
        view.reset();
        model.reset();
        settle(pool);
    }

    // A stored post by `authorEmail` with `comments` comments; its id.
    Uuid storePost(const std::string& authorEmail = "ann@x.io", int comments = 0,
                   const std::string& body = "Body") {
        DiscussionPost p = service->store.createPost("Why does ice float?", body, "Ann Ash", "AA");
        for (int i = 0; i < comments; ++i)
            service->store.addComment(p.id, "Comment " + std::to_string(i), "Ben", "B");
        authorEmails[p.id] = authorEmail;
        return p.id;
    }
    // The in-memory service leaves e-mails empty: the page reads them from this override.
    void open(const Uuid& id, std::optional<Uuid> highlight = std::nullopt) {
        model = std::make_unique<PostDetailModel>(
            PostDetailModel::Dependencies{
                .service = service, .feed = feed, .router = router, .profiles = profiles, .pool = &pool},
            PostDetailTarget{id, highlight});
        // The page closes by emptying router.postDetail(). It has to be set here, or the tests
        // that look for the closing would pass without one.
        router.setPostDetail(model->target());
        view = std::make_unique<PostDetailView>(
            PostDetailView::Dependencies{.context = context, .confirmations = confirmations, .openLink = {}},
            *model);
        // A fixed size, so that what fits into the view and what has to be scrolled to is the same
        // on each run.
        view->resize(640, 560);
        view->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isLoading(); }));
    }
    // First the background work, then the events it has posted to this thread. The other way
    // round, results would still be waiting in the queue.
    void settleAll() {
        settle(pool);
        QCoreApplication::processEvents();
    }
    template <class T = QWidget>
    T* find(const QString& name) const {
        return view->findChild<T*>(name);
    }
    // False both for a hidden widget and for one that does not exist.
    bool visible(const QString& name) const {
        auto* w = find(name);
        return w && w->isVisibleTo(view.get());
    }
    // The label has to exist; the result of find() is used without a check.
    QString label(const QString& name) const { return find<QLabel>(name)->text(); }

    DesignEnvironment design;
    TaskPool pool;
    MainRouter router;
    ProfileManager profiles{nullptr};
    std::shared_ptr<ScriptedDiscussionService> service = std::make_shared<ScriptedDiscussionService>();
    DiscussionViewModel feed{{.service = service,
                              .isRegistered = [] { return true; },
                              .isLoggedIn = [] { return true; },
                              .authorName = [] { return std::string(); },
                              .authorInitials = [] { return std::string(); },
                              .authorEmail = [] { return std::string(); },
                              .mainRouter = router,
                              .pool = &pool}};
    // Records each question in requests and replies with answer, so no dialog opens and a test
    // chooses between Cancel and confirm beforehand.
    FakeConfirmations confirmations;
    CommunityViewContext context{.design = design, .fetchSummary = {}, .pool = &pool};
    std::map<Uuid, std::string> authorEmails;
    std::unique_ptr<PostDetailModel> model;
    std::unique_ptr<PostDetailView> view;
};

TEST_F(PostDetailTest, AnUnknownPostShowsTheErrorViewWhoseBackClosesThePage) {
    open(Uuid::random());
    EXPECT_TRUE(visible("post-detail-error-view"));
    EXPECT_EQ(label("post-detail-error-view"), "This discussion is no longer available.");
    EXPECT_FALSE(visible("post-detail-spinner"));
    EXPECT_FALSE(visible("post-detail-delete"));
    // The page's own back button has an object name, "post-detail-back". The one in the error view
    // has none, which is how it is told apart here.
    for (auto* button : view->findChildren<PlatformButton*>())
        if (button->text() == "Back" && button->objectName().isEmpty()) button->click();
    EXPECT_FALSE(router.postDetail().has_value());
}

TEST_F(PostDetailTest, AFailedReloadKeepsThePostAndANewTargetKeepsItWithoutASpinner) {
    // Both posts have the same title and body, so only the ids can show which one is on the page.
    const Uuid first = storePost();
    const Uuid second = storePost();
    open(first);
    ASSERT_TRUE(model->post());
    service->failNext("fetchPostDetail", BackendError::network());
    ASSERT_TRUE(await([&](auto done) { model->load(done); }));
    EXPECT_EQ(model->post()->id, first);
    EXPECT_TRUE(visible("post-detail-error"));
    EXPECT_EQ(label("post-detail-error"), QString::fromStdString(BackendError::network().userMessage()));

    // The held request keeps the page between the two posts, so the checks below see what it shows
    // while the second is on its way.
    auto gate = service->holdNext("fetchPostDetail");
    view->setTarget({second, std::nullopt});
    EXPECT_FALSE(model->isLoading()) << "the shown post stays, no spinner";
    EXPECT_EQ(model->post()->id, first);
    gate->awaitEntered();
    gate->open();
    // Waits for the id and not for isLoading(), which stays false throughout this change of
    // target.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->post()->id == second; }));
    EXPECT_FALSE(visible("post-detail-error")) << "a loaded post clears the message";
}

TEST_F(PostDetailTest, TheMetaLineCountsInSingularOnlyForOne) {
    struct Row {
        std::int64_t likes, comments;
        QString text;
    };
    // Only exactly 1 is singular. 0 and -1 take the plural, and a negative count is printed as it
    // is, not raised to 0.
    for (const Row& row :
         {Row{0, 0, "0 likes · 0 comments · just now"}, Row{1, 1, "1 like · 1 comment · just now"},
          Row{2, 2, "2 likes · 2 comments · just now"}, Row{-1, 1, "-1 likes · 1 comment · just now"}})
        EXPECT_EQ(PostDetailView::metaLine(row.likes, row.comments, "just now"), row.text);
}

TEST_F(PostDetailTest, OnlyTheAuthorMayDeleteComparedIgnoringCase) {
    struct Row {
        const char* name;
        std::string authorEmail;
        bool signedIn;
        bool deletable;
    };
    // An empty author e-mail matches nobody, and without a profile nothing may be deleted, even
    // when the address is Ann's.
    for (const Row& row :
         {Row{"empty author e-mail", "", true, false}, Row{"same ignoring case", "ANN@X.IO", true, true},
          Row{"different", "ben@x.io", true, false}, Row{"signed out", "ann@x.io", false, false}}) {
        SCOPED_TRACE(row.name);
        profiles.assignProfile(row.signedIn ? std::optional(ann()) : std::nullopt);
        // A model alone is enough, without a view or a stored post: canDelete compares the given
        // e-mail with the current profile.
        PostDetailModel probe(
            {.service = service, .feed = feed, .router = router, .profiles = profiles, .pool = &pool},
            {Uuid::random(), std::nullopt});
        EXPECT_EQ(probe.canDelete(row.authorEmail), row.deletable);
    }
}

TEST_F(PostDetailTest, ALikeShowsAtOnceAndAFailureRollsItBackSilently) {
    const Uuid id = storePost("ann@x.io", 1);
    open(id);
    const DiscussionComment c = model->post()->comments[0];
    // The request first waits at the gate and then fails. The like is checked while it waits, the
    // rollback after the gate opens.
    auto gate = service->holdThenFail("likeComment", BackendError::network());
    auto* like = view->commentRow(c.id)->findChild<CommentLikeButton*>("comment-like");
    like->click();
    EXPECT_EQ(like->countText(), "1");
    EXPECT_EQ(like->symbolName(), "heart.fill");
    gate->awaitEntered();
    gate->open();
    // The same button is read after the rollback, so the row has to be updated in place and not
    // replaced.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->post()->comments[0].likeCount == 0; }));
    EXPECT_EQ(like->symbolName(), "heart");
    EXPECT_FALSE(model->errorMessage().has_value());

    // Two quick toggles: two requests, each flipping first.
    like->click();
    like->click();
    settleAll();
    // The first of these calls is the failed one from above. The two quick clicks add one like and
    // one unlike, because the second click already sees the heart turned on by the first, without
    // waiting for its answer.
    EXPECT_EQ(service->calls("likeComment").size(), 2u);
    EXPECT_EQ(service->calls("unlikeComment").size(), 1u);
    EXPECT_FALSE(model->post()->comments[0].likedByMe);
}

TEST_F(PostDetailTest, TheComposerSendsTrimmedAndKeepsWhatWasTypedMeanwhile) {
    const Uuid id = storePost();
    open(id);
    auto* input = find<QPlainTextEdit>("post-detail-comment-input");
    auto* post = find<PlatformButton>("post-detail-comment-post");
    // Spaces, tabs and line breaks alone trim to nothing, so there is nothing to send.
    input->setPlainText(" \n\t ");
    EXPECT_FALSE(post->isEnabled());
    input->setPlainText("  Because it is less dense.  ");
    EXPECT_TRUE(post->isEnabled());

    auto gate = service->holdNext("addComment");
    post->click();
    EXPECT_FALSE(post->isEnabled()) << "disabled while sending";
    gate->awaitEntered();
    // Changes the field while the request waits at the gate, so at the answer it no longer holds
    // what was sent.
    input->setPlainText("  Because it is less dense.  And more.");  // typed during the send
    gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isSendingComment(); }));
    const auto sent = service->calls("addComment");
    ASSERT_EQ(sent.size(), 1u);
    // Trimmed at both ends. The field itself keeps its spaces, as the check on the input below
    // shows.
    EXPECT_EQ(sent[0].content, "Because it is less dense.");
    EXPECT_EQ(sent[0].authorName, "Ann Ash");
    EXPECT_EQ(sent[0].authorInitials, "AA");
    EXPECT_EQ(input->toPlainText(), "  Because it is less dense.  And more.")
        << "what was typed meanwhile stays";
    EXPECT_EQ(model->post()->comments.size(), 1u);
    EXPECT_EQ(model->post()->commentCount, 1);

    // An ordinary send empties the field; a failure keeps the draft with the message.
    input->setPlainText("Second");
    // Calls the model directly because its callback tells when the send has ended, which a click
    // does not.
    ASSERT_TRUE(await([&](auto done) { model->submitComment(model->commentDraft(), done); }));
    EXPECT_EQ(input->toPlainText(), "");
    input->setPlainText("Third");
    // An exception that is not a BackendError has no text meant for users, so the page shows its
    // own general message.
    service->failNext("addComment", std::runtime_error("socket"));
    ASSERT_TRUE(await([&](auto done) { model->submitComment(model->commentDraft(), done); }));
    EXPECT_EQ(input->toPlainText(), "Third");
    EXPECT_EQ(label("post-detail-error"), "Couldn't add your comment.");

    // Signed out: "You" and "You".
    profiles.assignProfile(std::nullopt);
    // Without a profile there is neither a name nor initials to take, and both fields are sent as
    // "You".
    ASSERT_TRUE(await([&](auto done) { model->submitComment("Anonymous", done); }));
    EXPECT_EQ(service->calls("addComment").back().authorName, "You");
    EXPECT_EQ(service->calls("addComment").back().authorInitials, "You");
    EXPECT_FALSE(model->errorMessage().has_value()) << "a sent comment clears the message";
}

TEST_F(PostDetailTest, ACommentGoesOnlyAfterConfirmationAndTheServersSuccess) {
    const Uuid id = storePost("ann@x.io", 1);
    open(id);
    const DiscussionComment first = model->post()->comments[0];
    const Uuid commentId = first.id;
    auto* row = view->commentRow(commentId);
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->showsDelete()) << "Ann's own comment";

    confirmations.answer = false;
    row->findChild<QAbstractButton*>("comment-delete-" + QString::fromStdString(commentId.toString()))
        ->click();
    ASSERT_EQ(confirmations.requests.size(), 1u);
    EXPECT_EQ(confirmations.requests[0].title, "Delete your comment?");
    // Everything pending has to run before the absence of a call means anything; a request still
    // on its way would be missed.
    settleAll();
    EXPECT_TRUE(service->calls("deleteComment").empty()) << "Cancel asks nothing";

    service->failNext("deleteComment", BackendError::server(403, "Not yours"));
    confirmations.answer = true;
    // The row is looked up again by its comment's id, so the test does not depend on the first row
    // widget still being there.
    view->commentRow(commentId)
        ->findChild<QAbstractButton*>("comment-delete-" + QString::fromStdString(commentId.toString()))
        ->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->errorMessage().has_value(); }));
    EXPECT_EQ(model->post()->comments.size(), 1u) << "unchanged until the server agreed";

    // The failure was set for one call only, so this one succeeds. Going through the model skips
    // the confirmation.
    ASSERT_TRUE(await([&](auto done) { model->deleteComment(model->post()->comments[0], done); }));
    EXPECT_TRUE(model->post()->comments.empty());
    EXPECT_EQ(model->post()->commentCount, 0);
    EXPECT_TRUE(visible("post-detail-no-comments"));
    // first is a copy taken before the deletion, so the same comment can be deleted a second time.
    // With the count already at 0, taking one more off would give -1.
    ASSERT_TRUE(await([&](auto done) { model->deleteComment(first, done); }));
    EXPECT_EQ(model->post()->commentCount, 0) << "never below 0";
}

TEST_F(PostDetailTest, DeletingThePostAsksReloadsTheFeedThenCloses) {
    // Differs from the profile's e-mail only in case, so the visible delete button shows that the
    // view ignores case as well.
    const Uuid id = storePost("Ann@X.io");
    open(id);
    ASSERT_TRUE(visible("post-detail-delete"));

    confirmations.answer = false;
    // Cancel: nothing sent, the page stays.
    view->findChild<PlatformButton*>("post-detail-delete")->click();
    settleAll();
    EXPECT_TRUE(service->calls("deletePost").empty());
    EXPECT_TRUE(router.postDetail().has_value());

    service->failNext("deletePost", BackendError::server(500, "down"));
    // Straight through the model, which does not ask. That is why a single confirmation is
    // expected at the end, the one from the cancelled click.
    ASSERT_TRUE(await([&](auto done) { model->deletePost(done); }));
    EXPECT_TRUE(router.postDetail().has_value()) << "a failure keeps the page";
    EXPECT_EQ(model->errorMessage(), BackendError::server(500, "down").userMessage());

    // The post is deleted, but the feed's reload waits at the gate. This makes the order visible:
    // the page must still be open now and close only afterwards.
    auto feedGate = service->holdNext("fetchFeed");
    bool finished = false;
    model->deletePost([&] { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->calls("fetchFeed").size() == 1; }));
    // Gives a page that closed too early the chance to do so before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(router.postDetail().has_value()) << "the feed is read again before the page closes";
    feedGate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }));
    EXPECT_FALSE(router.postDetail().has_value());
    ASSERT_EQ(confirmations.requests.size(), 1u);
    EXPECT_EQ(confirmations.requests[0].title, "Delete this discussion?");
    EXPECT_EQ(confirmations.requests[0].message,
              "This removes your post and its comments. This can't be undone.");
}

TEST_F(PostDetailTest, TheHighlightedCommentEndsCentred) {
    const Uuid id = storePost("ann@x.io", 40);
    auto comments = service->store.fetchPostDetail(id)->comments;
    // Far down a long list: the rows between the top and the comment are never made, so the
    // comment's place starts as an estimate.
    const Uuid longId = storePost("ann@x.io", 3000);
    // Comment 2400 of 3000, so its position depends on the estimated heights of a great many rows
    // above it.
    const auto far = service->store.fetchPostDetail(longId)->comments[2400].id;
    // Under a long body whose blocks are made only near the view: the place starts as an estimate
    // of the body as well.
    std::string body;
    // Adds sections until the body reaches 50 KiB, mixing headings, text with links, lists and
    // code so that the heights of the blocks differ.
    for (int section = 1; body.size() < 50 * 1024; ++section)
        body += "## Section " + std::to_string(section) +
                "\n\nWater is **densest** near 4 °C, so ice floats. [More](https://example.com/" +
                std::to_string(section) +
                ")\n\n- one point\n- another point\n\n```\ndensity(ice) < density(water)\n```\n\n";
    const Uuid underBodyId = storePost("ann@x.io", 300, body);
    const auto underBody = service->store.fetchPostDetail(underBodyId)->comments[150].id;
    struct Row {
        const char* name;
        Uuid post;
        std::optional<Uuid> highlight;
        bool reduceMotion;
        bool scrolls;
    };
    for (const Row& row :
         {Row{"animated", id, comments[30].id, false, true},
          Row{"reduce motion", id, comments[30].id, true, true},
          Row{"far in a long list, animated", longId, far, false, true},
          Row{"far in a long list, reduce motion", longId, far, true, true},
          Row{"under a long body, animated", underBodyId, underBody, false, true},
          Row{"under a long body, reduce motion", underBodyId, underBody, true, true},
          Row{"unknown id", id, Uuid::random(), false, false}, Row{"none", id, std::nullopt, false, false}}) {
        SCOPED_TRACE(row.name);
        design.accessibility().setReduceMotion(row.reduceMotion);
        open(row.post, row.highlight);
        settleAll();
        QScrollBar* bar = view->scrollArea()->verticalScrollBar();
        // With an unknown comment or none at all there is nothing to scroll to, and the page stays
        // at the top.
        if (!row.scrolls) {
            EXPECT_EQ(bar->value(), 0);
            continue;
        }
        auto* animation = view->highlightScroll();
        ASSERT_TRUE(animation);
        if (row.reduceMotion) {
            EXPECT_NE(animation->state(), QAbstractAnimation::Running) << "it jumps";
        } else {
            EXPECT_EQ(animation->duration(), 250);
            EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::InOutQuad);
            // The animation is moved by hand and not by the clock, so the result does not depend
            // on the machine's speed. The stops on the way matter: rows made there replace
            // estimated heights with real ones while the scroll is still under way.
            for (int t : {60, 125, 190}) animation->setCurrentTime(t);  // frames on the way make rows
            animation->setCurrentTime(250);
        }
        settleAll();
        auto* target = view->commentRow(*row.highlight);
        ASSERT_TRUE(target);
        EXPECT_TRUE(target->isHighlight());
        // The middle of the row in viewport coordinates. The tolerance of 2 pixels leaves room for
        // rounding.
        const int centre = target->mapTo(view->scrollArea()->viewport(), QPoint(0, target->height() / 2)).y();
        EXPECT_NEAR(centre, view->scrollArea()->viewport()->height() / 2, 2);
        view.reset();
    }
}

// A notification about a comment of the post already open hands the page the same post with that
// comment: one the page does not hold yet is fetched with the post, shown and highlighted; one it
// holds is highlighted and brought into view without a request.
TEST_F(PostDetailTest, ANewTargetOnTheOpenPostFetchesItAgainOnlyForACommentItDoesNotHold) {
    const Uuid id = storePost("ann@x.io", 30);
    // Comment 25 of 30 lies well down the list, so bringing it into view takes a scroll.
    const auto held = service->store.fetchPostDetail(id)->comments[25].id;
    open(id);
    settleAll();
    ASSERT_TRUE(model->post());
    struct Row {
        const char* name;
        bool newComment;
        bool fetches;
    };
    for (const Row& row : {Row{"a comment the page holds", false, false},
                           Row{"a comment written since the page loaded", true, true}}) {
        SCOPED_TRACE(row.name);
        // The new comment goes straight into the store and not through the service's addComment,
        // so the page knows nothing of it until it fetches the post again.
        const Uuid comment = row.newComment ? service->store.addComment(id, "Just now", "Ben", "B").id : held;
        const auto before = service->calls("fetchPostDetail").size();
        view->setTarget({id, comment});  // as the router hands it on
        settleAll();
        // There may be no scroll animation at all. If there is one, it is taken to its end at
        // once.
        if (view->highlightScroll()) view->highlightScroll()->setCurrentTime(250);
        settleAll();
        EXPECT_EQ(service->calls("fetchPostDetail").size() - before, row.fetches ? 1u : 0u);
        ASSERT_TRUE(model->holdsComment(comment));
        auto* target = view->commentRow(comment);
        ASSERT_TRUE(target) << "brought into view";
        EXPECT_TRUE(target->isHighlight());
        // It is enough that part of the row is in view; the exact centring has its own test.
        const QRect inView(target->mapTo(view->scrollArea()->viewport(), QPoint(0, 0)), target->size());
        EXPECT_TRUE(view->scrollArea()->viewport()->rect().intersects(inView));
    }
    // The same target again asks for nothing more.
    const auto before = service->calls("fetchPostDetail").size();
    view->setTarget(model->target());
    settleAll();
    EXPECT_EQ(service->calls("fetchPostDetail").size(), before);
}

// The page takes the keyboard when it opens; Escape goes back, but not out of a comment being
// written.
TEST_F(PostDetailTest, OpeningFocusesBackAndEscapeClosesUnlessACommentIsBeingWritten) {
    const Uuid id = storePost("ann@x.io", 2);
    open(id);
    view->activateWindow();
    // Qt reports a focus widget only for the active window, so the check of the focus would fail
    // before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    settleAll();
    auto* back = find("post-detail-back");
    EXPECT_EQ(QApplication::focusWidget(), back);

    auto* input = find<QPlainTextEdit>("post-detail-comment-input");
    input->setFocus();
    QTest::keyClicks(input, "half a thought");
    // Sent to the input itself, where the draft decides: with text in it Escape does nothing to
    // the page, and with the field empty the same key closes it.
    QTest::keyClick(input, Qt::Key_Escape);
    EXPECT_TRUE(router.postDetail().has_value()) << "the draft stays";
    input->clear();
    QTest::keyClick(input, Qt::Key_Escape);
    EXPECT_FALSE(router.postDetail().has_value());

    // The Escape above emptied the route while the view stayed alive. The route is set again so
    // that a second closing, this time from the back button, can be seen.
    router.setPostDetail(model->target());
    back->setFocus();
    QTest::keyClick(back, Qt::Key_Escape);
    EXPECT_FALSE(router.postDetail().has_value());
}

TEST_F(PostDetailTest, ALongDiscussionMakesOnlyTheCommentsNearTheView) {
    const Uuid id = storePost("ann@x.io", 5000);
    open(id);
    settleAll();
    auto* column = view->commentColumn();
    QScrollArea* scroll = view->scrollArea();
    QScrollBar* bar = scroll->verticalScrollBar();
    const auto& comments = model->post()->comments;
    ASSERT_EQ(column->count(), 5000u);
    // The top, a third of the way down, a short step of 37 from there, close to the end, and the
    // end itself. This covers long jumps, where a new set of rows is needed, as well as a small
    // move where many can stay.
    for (int value : {0, bar->maximum() / 3, bar->maximum() / 3 + 37, bar->maximum() - 500, bar->maximum()}) {
        SCOPED_TRACE(value);
        bar->setValue(value);
        settleAll();
        // Every comment reaching into the view has its row; the rest are not made.
        std::size_t inView = 0;
        for (const auto& [index, row] : column->liveRows()) {
            const QRect onScreen(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size());
            if (onScreen.intersects(scroll->viewport()->rect())) ++inView;
            // Rows are made and dropped while scrolling, so each has to carry the comment of its
            // own index.
            EXPECT_EQ(static_cast<DiscussionCommentRow*>(row)->comment().id, comments[index].id);
            EXPECT_EQ(row->height(), row->heightForWidth(row->width())) << "no gap under comment " << index;
        }
        EXPECT_GT(inView, 0u);
        // Keeps the number of live rows tied to what is visible and not to the 5000 comments: with
        // 5 rows in view, at most 12 may exist.
        EXPECT_LE(column->liveRowCount(), 2 * inView + 2);
    }
    EXPECT_TRUE(view->commentRow(comments.back().id)) << "the last comment at the end";
    EXPECT_FALSE(view->commentRow(comments.front().id));

    // A like on a row made late goes to its own comment.
    auto* last = view->commentRow(comments.back().id);
    last->findChild<CommentLikeButton*>("comment-like")->click();
    EXPECT_TRUE(model->post()->comments.back().likedByMe);
    // Looked up again by id, so the count is read from whichever row now stands for the comment.
    EXPECT_EQ(view->commentRow(comments.back().id)->comment().likeCount, 1);
}

TEST_F(PostDetailTest, ALongBodyMakesOnlyTheBlocksNearTheViewAndShowsTheLastWhenScrolledTo) {
    std::string body;
    for (int i = 0; i < 400; ++i)
        body += "Paragraph " + std::to_string(i) + ": water is densest near four degrees.\n\n";
    // The last of 401 blocks, 400 paragraphs and this one, so its index is 400. Its link is there
    // for the click further down.
    body += "The end, [with a link](https://example.com/end).";
    const Uuid id = storePost("ann@x.io", 2, body);
    open(id);
    settleAll();
    auto* text = find<MarkdownText>("post-detail-body");
    ASSERT_TRUE(text->isLazy());
    ASSERT_EQ(text->blocks().size(), 401u);
    EXPECT_LT(text->findChildren<InlineTextView*>().size(), 40);
    EXPECT_TRUE(text->blockWidget(0));
    // The last block does not exist yet; only scrolling towards it makes it.
    EXPECT_FALSE(text->blockWidget(400));

    // The body's end, then the comments under it.
    QScrollArea* scroll = view->scrollArea();
    // The body's lower edge in the coordinates of the scrolled content, less half the viewport's
    // height, puts the end of the body in the middle of the view.
    scroll->verticalScrollBar()->setValue(text->mapTo(scroll->widget(), QPoint(0, text->height())).y() -
                                          scroll->viewport()->height() / 2);
    settleAll();
    auto* last = qobject_cast<InlineTextView*>(text->blockWidget(400));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->toPlainText(), "The end, with a link.");
    EXPECT_TRUE(QRect(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size())
                    .intersects(scroll->viewport()->rect()));
    QList<QUrl> opened;
    // Collects the address instead of opening it, so the click can be checked without leaving the
    // test.
    last->setLinkHandler([&](const QUrl& url) { opened << url; });
    // In "The end, with a link." the link covers characters 9 to 19. Character 12 is the "h" of
    // "with", so the click lands inside it.
    QTest::mouseClick(last, Qt::LeftButton, {}, last->pointOfCharacter(12));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.com/end")});
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settleAll();
    auto* firstComment = view->commentRow(model->post()->comments[0].id);
    ASSERT_TRUE(firstComment);
    // Both positions are in the coordinates of the scrolled content, so they can be compared
    // wherever the view is scrolled to.
    EXPECT_GE(firstComment->mapTo(scroll->widget(), QPoint(0, 0)).y(),
              text->mapTo(scroll->widget(), QPoint(0, text->height())).y())
        << "the comments stand under the body";
}

TEST_F(PostDetailTest, AHugeBodyAndACommentWithoutSpacesStayInsideTheCard) {
    // 1 MB: long paragraphs of prose, and one word of 64 KB.
    std::string body = "# Big\n\n" + std::string(64 * 1024, 'w') + "\n\n";
    while (body.size() < (1u << 20)) {
        // 400 times 35 characters makes paragraphs of about 14 KB, repeated until the body reaches
        // 1,048,576 bytes.
        for (int i = 0; i < 400; ++i) body += "water is densest near four degrees ";
        body += "\n\n";
    }
    const Uuid id = storePost("ann@x.io", 0, body);
    // 10,000 letters without a space: unless the word is broken across lines, it would push the
    // row wider than the card.
    const auto word = service->store.addComment(id, std::string(10000, 'z'), "Ben", "B");
    service->store.addComment(id, "after it", "Ben", "B");
    open(id);
    settleAll();
    ASSERT_TRUE(model->post());
    auto* card = find("post-detail-card");
    EXPECT_LE(card->width(), 720);
    EXPECT_LE(card->mapTo(view.get(), QPoint(card->width(), 0)).x(), view->width());
    // Down to the comments, past the body: the body's blocks met there take their real heights
    // and move the comments, so the place is looked up again until it holds.
    for (int pass = 0; pass < 4; ++pass) {
        const int top = view->commentColumn()->mapTo(view->scrollArea()->widget(), QPoint(0, 0)).y();
        if (view->scrollArea()->verticalScrollBar()->value() == top) break;
        view->scrollArea()->verticalScrollBar()->setValue(top);
        settleAll();
    }
    auto* row = view->commentRow(word.id);
    ASSERT_TRUE(row);
    EXPECT_LE(row->mapTo(card, QPoint(row->width(), 0)).x(), card->width()) << "no wider than the card";
    const int line = QFontMetrics(design.font(TypographyToken::caption)).lineSpacing();
    // Ten lines of the caption font is a low bound. It tells a wrapped word from one cut off on a
    // single line without fixing the exact number of lines.
    EXPECT_GT(row->height(), 10 * line) << "the word wraps onto many lines";
    auto* column = view->commentColumn();
    // The column places the rows below by the height it keeps for this one, so that height has to
    // match the real widget's.
    EXPECT_EQ(column->rowHeight(0), row->height());
    view->scrollArea()->verticalScrollBar()->setValue(view->scrollArea()->verticalScrollBar()->maximum());
    settleAll();
    auto* next = view->commentRow(model->post()->comments[1].id);
    ASSERT_TRUE(next);
    EXPECT_GE(next->y(), column->rowTop(0) + column->rowHeight(0)) << "the next comment stands below it";
}

TEST_F(PostDetailTest, OtherUsersMarkdownShowsMarkupAsTextAndFetchesNoImage) {
    // A local server that counts its requests. The address in the body points to it, so an attempt
    // to load the picture would show in requestCount().
    FakeHttpServer images;
    const std::string remote = images.baseUrl() + "/tracker.png";
    const auto local = files::tempDirectory() / "secret.png";
    // Four cases in one body: raw HTML, a remote image with a description, a local file without
    // one, and an ordinary link.
    const Uuid id = storePost("ann@x.io", 0,
                              "<img src=x onerror=alert(1)> and <b>bold</b>\n\n![tracker](" + remote +
                                  ")\n\n![](file://" + local.string() + ")\n\n[site](https://example.com)");
    open(id);
    settleAll();
    QString shown;
    // Joins the text of the body's text blocks as a reader sees it, so the tags are looked for in
    // what is shown and not in the source.
    for (auto* text : find<MarkdownText>("post-detail-body")->findChildren<InlineTextView*>())
        shown += text->styledText().plainText() + "\n";
    EXPECT_TRUE(shown.contains("<img src=x onerror=alert(1)>")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("<b>bold</b>"));
    EXPECT_TRUE(shown.contains("tracker")) << "the image shows as its link";
    EXPECT_TRUE(view->findChildren<QWidget*>("markdown-image").isEmpty());
    EXPECT_EQ(images.requestCount(), 0u);
    EXPECT_EQ(PostDetailView::bodyWithImagesAsLinks("a ![d](http://h/i.png) ![](file:///x.png) !x [y](z)"),
              "a [d](http://h/i.png) [file:///x.png](file:///x.png) !x [y](z)");
}

}  // namespace
}  // namespace kelvra::test

namespace kelvra::test {
namespace {

TEST_F(PostDetailTest, ThePageInBothAppearancesAtBothTextScalesAndNarrow) {
    const std::string body =
        "# Why ice floats\n\nWater is **densest** near 4 °C.\n\n## What happens\n\n- molecules bond\n- a "
        "lattice "
        "forms\n- it takes more room\n\n```\ndensity(ice) < density(water)\n```\n\nSee [the "
        "notes](https://example.com).";
    const Uuid id = storePost("ann@x.io", 3, body);
    const auto comments = service->store.fetchPostDetail(id)->comments;
    // Two scales and two widths give four rounds, each grabbed in both appearances. The scale and
    // the width are part of the picture's name, so no round overwrites another's.
    for (double scale : {1.0, 1.5}) {
        design.accessibility().setTextScale(scale);
        for (int width : {760, 420}) {
            // The second comment is highlighted, so the pictures show a highlighted row next to
            // ordinary ones.
            open(id, comments[1].id);
            service->failNext("fetchPostDetail", BackendError::network());
            ASSERT_TRUE(await([&](auto done) { model->load(done); }));  // the error line under the composer
            // Tall enough to take in much more of the page than the 560 that open() sets. The
            // layout then has to settle at the new width before the grab.
            view->resize(width, 1100);
            settleAll();
            ASSERT_TRUE(visible("post-detail-delete"));
            grabInBothAppearances(design, view.get(), QString("post-detail-%1-%2").arg(scale).arg(width));
            // The view goes before the next open() replaces the model it was built on.
            view.reset();
        }
    }
}

}  // namespace
}  // namespace kelvra::test
