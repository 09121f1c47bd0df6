// The comment row, offscreen: the like button's looks and label, one press one call, the delete
// button's presence, identifiers, other people's text shown as typed and wrapping, the age, and
// the rows in both appearances at both text scales.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>

#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/community/discussion_comment_row.h"
#include "presentation/views/community/selectable_text.h"
#include "support/png_grab.h"

namespace kelvra::test {
namespace {

// Builds comment rows from a made-up comment and checks them through the widgets inside. Each test
// changes the fields it cares about, passes the comment to a row with its callbacks and flags,
// then finds child widgets by object name, so those names are part of what is tested. A press is
// seen only as a counter raised by the callback. Tests about wrapping and pictures put the rows in
// a shown window first, because sizes are settled only by a real layout.
DiscussionComment comment(std::string content = "Ice is less dense than water.") {
    DiscussionComment c;
    // The id is written in lower case here, while the object names expected below carry it in
    // upper case.
    c.id = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    c.authorName = "Ben Okafor";
    c.authorInitials = "BO";
    c.authorId = "user-7";
    c.content = std::move(content);
    c.createdAt = std::chrono::system_clock::now() - std::chrono::minutes(5);
    return c;
}

class CommentRowTest : public ::testing::Test {
protected:
    // Must stay above the context, whose initialiser uses it: members are initialised in the order
    // they are declared.
    DesignEnvironment design;
    CommunityViewContext context{.design = design, .fetchSummary = {}, .pool = nullptr};
};

TEST_F(CommentRowTest, TheLikeButtonShowsTheHeartTheCountFromOneAndItsLabel) {
    struct Row {
        const char* name;
        std::int64_t count;
        bool liked;
        QString symbol;
        // The expected text; the underscore only keeps it apart from the number above. Counts
        // below one expect an empty text, and 1234 is expected without a thousands separator.
        QString count_;
        QString label;
    };
    const std::vector<Row> rows = {
        {"none", 0, false, "heart", "", "Like comment"},
        {"negative", -3, false, "heart", "", "Like comment"},
        {"one, liked", 1, true, "heart.fill", "1", "Unlike comment"},
        {"many", 1234, false, "heart", "1234", "Like comment"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto c = comment();
        c.likeCount = row.count;
        c.likedByMe = row.liked;
        int toggles = 0;
        // The callback holds a reference to the counter, so the counter is declared before the
        // view and outlives it.
        DiscussionCommentRow view(context, c, [&] { ++toggles; });
        auto* like = view.findChild<CommentLikeButton*>("comment-like");
        ASSERT_TRUE(like);
        EXPECT_EQ(like->symbolName(), row.symbol);
        EXPECT_EQ(like->countText(), row.count_);
        EXPECT_EQ(like->accessibleName(), row.label);
        like->click();
        EXPECT_EQ(toggles, 1);
        // The row only reports the press. Its heart and count still come from the comment it was
        // built with, so the one-like row stays at "1" and filled after the click.
        EXPECT_EQ(like->symbolName(), row.symbol) << "a press changes nothing by itself";
        EXPECT_EQ(like->countText(), row.count_);
    }
}

TEST_F(CommentRowTest, TheDeleteButtonNeedsBothPermissionAndAnAction) {
    struct Row {
        const char* name;
        bool canDelete;
        bool withAction;
        bool shown;
    };
    for (const Row& row : {Row{"both", true, true, true}, Row{"no action", true, false, false},
                           Row{"not allowed", false, true, false}, Row{"neither", false, false, false}}) {
        SCOPED_TRACE(row.name);
        int deletes = 0;
        DiscussionCommentRow view(context, comment(), {}, false, row.canDelete,
                                  row.withAction ? DiscussionCommentRow::Action([&] { ++deletes; })
                                                 : DiscussionCommentRow::Action());
        // The button is found in all four cases, so a row without delete hides it rather than
        // leaving it out.
        auto* remove =
            view.findChild<QAbstractButton*>("comment-delete-0F8FAD5B-D9CB-469F-A165-70867728950E");
        ASSERT_TRUE(remove);
        // The view itself is never shown, so isVisible() would be false for each child. isHidden()
        // tells whether the button itself is hidden.
        EXPECT_EQ(!remove->isHidden(), row.shown);
        EXPECT_EQ(view.showsDelete(), row.shown);
        EXPECT_EQ(remove->accessibleName(), "Delete your comment");
        if (row.shown) {
            remove->click();
            EXPECT_EQ(deletes, 1);
        }
    }
    DiscussionCommentRow view(context, comment(), {});
    EXPECT_EQ(view.objectName(), "comment-row-0F8FAD5B-D9CB-469F-A165-70867728950E");
}

TEST_F(CommentRowTest, OtherPeoplesTextShowsAsTypedAndWraps) {
    QWidget window;
    window.resize(360, 400);
    auto* column = new QVBoxLayout(&window);
    auto markup = comment("<b>bold</b> <img src=\"file:///etc/passwd\"> <a href=\"https://x.io\">link</a>");
    markup.authorName = "<i>Mallory</i>";
    // Two hours ahead, as when clocks disagree; the age must then read "just now" rather than a
    // negative time.
    markup.createdAt = std::chrono::system_clock::now() + std::chrono::hours(2);
    // Made without a parent; adding the rows to the layout hands them to the window, which deletes
    // them at the end of the test.
    auto* tags = new DiscussionCommentRow(context, markup, {});
    auto* longLine = new DiscussionCommentRow(context, comment(std::string(10000, 'w')), {});
    column->addWidget(tags);
    column->addWidget(longLine);
    column->addStretch(1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* text = tags->findChild<SelectableText*>("comment-content");
    // Had the content been read as HTML, the plain text would have lost its tags and differed from
    // the source.
    EXPECT_EQ(text->toPlainText(), QString::fromStdString(markup.content));
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(tags->findChild<QLabel*>("comment-author")->text(), "<i>Mallory</i>");
    // text() gives back the string whatever the format, so the format is checked too: a QLabel
    // left on its automatic setting would render this name in italics.
    EXPECT_EQ(tags->findChild<QLabel*>("comment-author")->textFormat(), Qt::PlainText);
    EXPECT_EQ(tags->findChild<QLabel*>("comment-age")->text(), "just now") << "a future date";

    auto* wrapped = longLine->findChild<SelectableText*>("comment-content");
    EXPECT_LE(longLine->width(), 360);
    // Ten thousand letters without a space offer no word boundary, so only breaks inside the word
    // can keep the row within 360 pixels and make it more than ten lines tall.
    EXPECT_GT(wrapped->height(), wrapped->fontMetrics().lineSpacing() * 10)
        << "the line wraps inside the word";
    // The document's height is that of the whole laid-out text, so a widget at least as tall shows
    // its last line without scrolling.
    EXPECT_GE(wrapped->height(), static_cast<int>(wrapped->document()->size().height())) << "never cut";
}

TEST_F(CommentRowTest, TheHighlightInsetsTheRowOnATintedFrame) {
    DiscussionCommentRow plain(context, comment(), {});
    DiscussionCommentRow marked(context, comment(), {}, true);
    EXPECT_EQ(plain.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(marked.layout()->contentsMargins(), QMargins(8, 8, 8, 8));
    // Turning the highlight off later must also take back the margins of 8, not just the tint.
    marked.setHighlight(false);
    EXPECT_EQ(marked.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
}

TEST_F(CommentRowTest, RowsInBothAppearancesAtBothTextScales) {
    for (double scale : {1.0, 1.5}) {
        // Set before the rows are built, so they are made at this scale.
        design.accessibility().setTextScale(scale);
        QWidget page;
        page.resize(420, 10);
        applyThemePalette(design, &page, &SVTheme::inputBackground);
        page.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&page);
        column->setSpacing(12);
        auto liked = comment("Liked: the hydrogen bonds hold the molecules apart in a lattice. 🧊💧");
        liked.likeCount = 3;
        liked.likedByMe = true;
        auto highlighted = comment(
            "Highlighted: this is the comment the notification pointed at, and it wraps onto "
            "a second line at this width.");
        highlighted.likeCount = 1;
        column->addWidget(new DiscussionCommentRow(context, comment("Plain: no likes yet."), {}));
        column->addWidget(new DiscussionCommentRow(context, liked, {}));
        column->addWidget(new DiscussionCommentRow(context, highlighted, {}, true));
        column->addWidget(new DiscussionCommentRow(context, comment("Own: with its delete button."), {},
                                                   false, true, [] {}));
        column->addStretch(1);
        page.adjustSize();
        // adjustSize() may also change the width, so it is put back to 420 and only the height is
        // taken from the size hint.
        page.resize(420, page.sizeHint().height());
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        // The scale becomes part of the name, "comment-rows-1" and "comment-rows-1.5", which keeps
        // the two rounds apart.
        grabInBothAppearances(design, &page, QString("comment-rows-%1").arg(scale));
    }
}

}  // namespace
}  // namespace kelvra::test
