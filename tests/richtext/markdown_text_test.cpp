/*
 * Tests the Markdown text view from source text to widgets: which block becomes which widget, with
 * what fonts, labels, images, highlight, menus and links. Most tests build the view through the
 * fixture's show helper, which sizes it and waits for image loads, then look widgets up by object
 * name or block index. The fake image store is shared between the view and the test, so a test can
 * count the loads the view asked for. Later tests change the text or the streaming state of a
 * living view and check what is kept and what is made anew.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/richtext/async_image_view.h"
#include "presentation/views/richtext/markdown_text.h"
#include "richtext/richtext_test_support.h"
#include "support/png_grab.h"
#include "support/task_waits.h"

namespace kelvra {
namespace {

using test::describe;

// The blocks of this text are listed in order in EachBlockBecomesItsWidget, which also takes the
// quote by its index 5, so adding or moving a block means changing that test. The paragraph with
// the leaf picture is there because an image inside text gives a stack of widgets instead of a
// single text.
const QString kReply = QStringLiteral(
    "# Photosynthesis\n"
    "Plants turn **light** into *chemical energy*. Read [the overview](https://example.org/photosynthesis) "
    "for the whole story.\n"
    "\n"
    "## The steps\n"
    "1. Light is absorbed by `chlorophyll`.\n"
    "2. Water is split into oxygen and hydrogen.\n"
    "3. Sugar is built from carbon dioxide.\n"
    "\n"
    "- Needs sunlight\n"
    "- Needs water and air\n"
    "\n"
    "> Nearly all life on Earth depends on it,\n"
    "> directly or indirectly.\n"
    "\n"
    "```python\n"
    "def rate(light, co2):\n"
    "    return light * co2  # a very long line that does not wrap but scrolls sideways in its panel\n"
    "```\n"
    "\n"
    "A leaf seen up close: ![leaf](https://images.example/leaf.png) and its cells.\n"
    "\n"
    "---\n"
    "### Summary\n"
    "Energy from light ends up in sugar.");

// GoogleTest makes a new fixture for each test, so request counts start at zero. Views made in a
// test body are destroyed before the fixture's members, so the design they refer to outlives them.
class MarkdownTextTest : public ::testing::Test {
protected:
    MarkdownTextTest() {
        // The member initialisers have run by now, so the store exists. The picture is registered
        // before a view can ask for it.
        images->set(ImageSource::remote("https://images.example/leaf.png"), test::pictureBytes(240, 120));
    }

    // A view of `text`, `width` wide, shown and with its image loads finished.
    std::unique_ptr<MarkdownText> show(const QString& text, int width = 520) {
        auto view = std::make_unique<MarkdownText>(design, images);
        view->setText(text);
        view->resize(width, view->heightForWidth(width));
        view->show();
        test::settle();
        // Measured a second time because the first height was taken before the image loads
        // finished, and a loaded picture can change it.
        view->resize(width, view->heightForWidth(width));
        return view;
    }

    template <class T = QWidget>
    static QList<T*> named(QWidget* root, const char* id) {
        // Searches descendants at any depth but not root itself, so a block widget is not found
        // when it is passed as the root.
        return root->findChildren<T*>(QString::fromLatin1(id));
    }

    DesignEnvironment design;
    std::shared_ptr<test::FakeImageStore> images = std::make_shared<test::FakeImageStore>();
};

// Makes pictures of the whole reply at two text scales, with the highlight on, and states no
// expectations in its own body.
TEST_F(MarkdownTextTest, ReplyScreenshotsInBothAppearances) {
    QWidget page;
    applyThemePalette(design, &page, &SVTheme::solvarineBackground);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* view = new MarkdownText(design, images, &page);
    view->setText(kReply);
    view->setHighlight(QStringLiteral("light"));
    layout->addWidget(view);
    layout->addStretch();
    page.resize(560, 900);
    page.show();
    test::settle();
    QApplication::processEvents();
    // The height is asked for only after the events have run, then the page is made exactly that
    // tall, so that the grab holds the reply from top to bottom and not just the first 900 pixels.
    page.resize(560, layout->totalHeightForWidth(560));
    QApplication::processEvents();
    test::grabInBothAppearances(design, &page, QStringLiteral("markdown-reply"));
    // The larger text needs more room, so events are processed and the page is measured again
    // before the second grab.
    design.accessibility().setTextScale(1.5);
    QApplication::processEvents();
    page.resize(560, layout->totalHeightForWidth(560));
    QApplication::processEvents();
    test::grabInBothAppearances(design, &page, QStringLiteral("markdown-reply-scale-1.5"));
}

// The kinds of the block widgets, in order.
std::vector<QString> blockNames(const MarkdownText& view) {
    std::vector<QString> names;
    // Dereferences the widget of each block, so this works only on a view that has made all its
    // blocks; a lazy view returns null for those it has not made.
    for (std::size_t i = 0; i < view.blocks().size(); ++i) names.push_back(view.blockWidget(i)->objectName());
    return names;
}

TEST_F(MarkdownTextTest, EachBlockBecomesItsWidget) {
    // Empty text makes no child widgets at all, not even an empty paragraph.
    auto empty = show(QString());
    EXPECT_TRUE(empty->findChildren<QWidget*>().isEmpty());

    auto view = show(kReply);
    // The numbered and the bulleted list are two blocks, though both have the same object name.
    EXPECT_EQ(blockNames(*view),
              (std::vector<QString>{"markdown-heading", "markdown-paragraph", "markdown-heading",
                                    "markdown-list", "markdown-list", "markdown-blockquote",
                                    "markdown-code-panel", "markdown-paragraph-stack", "markdown-break",
                                    "markdown-heading", "markdown-paragraph"}));
    // A quote of two source lines is one text beside one bar.
    auto* quote = view->blockWidget(5);
    EXPECT_EQ(named(quote, "markdown-quote-bar").size(), 1);
    ASSERT_EQ(named<InlineTextView>(quote, "markdown-quote").size(), 1);
    // The line break inside the quote's source becomes a single space.
    EXPECT_EQ(named<InlineTextView>(quote, "markdown-quote")[0]->toPlainText(),
              "Nearly all life on Earth depends on it, directly or indirectly.");
    // Code is shown verbatim, monospaced and unwrapped.
    auto* code = named<InlineTextView>(view.get(), "markdown-code")[0];
    EXPECT_TRUE(code->isVerbatim());
    EXPECT_FALSE(code->wraps());
    // Unlike in the quote, the line break and the indentation of the code survive.
    EXPECT_TRUE(code->toPlainText().startsWith("def rate(light, co2):\n    return"));
}

TEST_F(MarkdownTextTest, HeadingsListsAndLabels) {
    auto view = show("# 1\n## 2\n### 3\n#### 4\n##### 5\n###### 6\n\n3. three\n7. seven\n\n- dot");
    // Pixel size and weight for levels 1 to 6 at text scale 1. Levels 4 to 6 look the same.
    const std::pair<int, QFont::Weight> fonts[] = {{20, QFont::Bold},     {17, QFont::Bold},
                                                   {15, QFont::DemiBold}, {14, QFont::DemiBold},
                                                   {14, QFont::DemiBold}, {14, QFont::DemiBold}};
    for (int level = 1; level <= 6; ++level) {
        auto* heading = qobject_cast<InlineTextView*>(view->blockWidget(level - 1));
        ASSERT_TRUE(heading);
        // Reads the font from the first fragment of the document, which is what is drawn, and not
        // from the widget's own font. This needs a heading that has text.
        const QFont shown = heading->document()->firstBlock().begin().fragment().charFormat().font();
        EXPECT_EQ(shown.pixelSize(), fonts[level - 1].first) << "level " << level;
        EXPECT_EQ(shown.weight(), fonts[level - 1].second) << "level " << level;
    }
    // Headings grow with the text scale like the body text.
    design.accessibility().setTextScale(1.5);
    // Lets pending events run before the fonts are read again at the new scale.
    QApplication::processEvents();
    for (int level = 1; level <= 6; ++level) {
        auto* heading = qobject_cast<InlineTextView*>(view->blockWidget(level - 1));
        const QFont shown = heading->document()->firstBlock().begin().fragment().charFormat().font();
        // Sizes are rounded to whole pixels with halves going up: 17 * 1.5 = 25.5 gives 26, and 15
        // * 1.5 = 22.5 gives 23.
        EXPECT_EQ(shown.pixelSize(), std::lround(fonts[level - 1].first * 1.5)) << "level " << level;
    }
    design.accessibility().setTextScale(1.0);
    QApplication::processEvents();
    // Ordered labels count from 1 whatever the source numbers; bullets are "•".
    QStringList labels;
    for (auto* label : named<QLabel>(view.get(), "markdown-list-label")) labels << label->text();
    // The source numbers 3 and 7 come out as "1." and "2.".
    EXPECT_EQ(labels, (QStringList{"1.", "2.", QStringLiteral("\u2022")}));
    QStringList items;
    for (auto* item : named<InlineTextView>(view.get(), "markdown-list-item")) items << item->toPlainText();
    EXPECT_EQ(items, (QStringList{"three", "seven", "dot"}));
}

TEST_F(MarkdownTextTest, ParagraphImagesSitBetweenTheirTextPieces) {
    auto view = show(
        "Look  ![a leaf](https://images.example/leaf.png)  here\n\n![](https://images.example/leaf.png)");
    auto* stack = view->blockWidget(0);
    ASSERT_EQ(stack->objectName(), "markdown-paragraph-stack");
    auto* layout = qobject_cast<QVBoxLayout*>(stack->layout());
    EXPECT_EQ(layout->spacing(), 8);
    // The image splits the paragraph into three: text, image, text. The double spaces on both
    // sides of it belong to the text pieces and are not trimmed.
    ASSERT_EQ(layout->count(), 3);
    EXPECT_EQ(qobject_cast<InlineTextView*>(layout->itemAt(0)->widget())->toPlainText(), "Look  ");
    auto* image = qobject_cast<AsyncImageView*>(layout->itemAt(1)->widget());
    ASSERT_TRUE(image);
    EXPECT_EQ(qobject_cast<InlineTextView*>(layout->itemAt(2)->widget())->toPlainText(), "  here");
    // The alt text is not passed on; the limits are the view's.
    EXPECT_EQ(image->options().altText, std::nullopt);
    EXPECT_EQ(image->accessibleName(), "Image");
    EXPECT_EQ(image->options().maxWidth, std::nullopt);
    EXPECT_EQ(image->options().maxHeight, 400);
    EXPECT_EQ(image->options().cornerRadius, 8);
    // Already loaded because show waits for the image loads before it returns.
    EXPECT_EQ(image->phase(), AsyncImageView::LoadPhase::loaded);

    // A paragraph that is only an image is a stack of that one image.
    auto* lone = view->blockWidget(1);
    EXPECT_EQ(lone->objectName(), "markdown-paragraph-stack");
    EXPECT_EQ(lone->layout()->count(), 1);

    // Reaches the image views that already exist, in both paragraphs, without setting the text
    // again.
    view->setImageMaxWidth(300);
    for (auto* each : view->findChildren<AsyncImageView*>()) EXPECT_EQ(each->options().maxWidth, 300);
}

TEST_F(MarkdownTextTest, HighlightMarksTextButNeverCode) {
    auto view = show("# Cat\nA cat.\n\n- cat\n\n> cat\n\n```\ncat\n```\n\n    cat");
    // The term is trimmed and compared without regard to case, so it matches both "Cat" and "cat".
    view->setHighlight(" CAT ");
    int marked = 0;
    for (auto* text : view->findChildren<InlineTextView*>()) {
        const bool hasMark = describe(text->styledText()).find("<mark>") != std::string::npos;
        if (text->isVerbatim()) {
            EXPECT_FALSE(hasMark) << text->toPlainText().toStdString();
        } else {
            EXPECT_TRUE(hasMark) << text->toPlainText().toStdString();
            ++marked;
        }
    }
    // Heading, paragraph, list item and quote make four. The fenced and the indented code are
    // verbatim and must not be counted; the total also guards against the loop passing because it
    // found no texts.
    EXPECT_EQ(marked, 4);
    // One character is too short a term, so it also has to remove the marks the earlier term left.
    view->setHighlight("c");
    for (auto* text : view->findChildren<InlineTextView*>())
        EXPECT_EQ(describe(text->styledText()).find("<mark>"), std::string::npos);
}

TEST_F(MarkdownTextTest, SelectionMenuOnlyWhereTheBuilderReachesText) {
    const QString text = "# Head\nPara text.\n\n1. item\n\n> quote\n\n```\ncode\n```";
    auto view = show(text);
    // Without a builder no text has a menu of its own.
    for (auto* each : view->findChildren<InlineTextView*>()) EXPECT_FALSE(each->hasSelectionMenu());

    std::vector<QStringList> asked;
    // Set after the blocks were made, so it has to reach existing widgets. It records what it was
    // given, to be compared further down.
    view->setSelectionMenuBuilder([&](QMenu& menu, const QStringList& selected) {
        asked.push_back(selected);
        menu.addAction("Ask about it");
    });
    QStringList withMenu;
    for (auto* each : view->findChildren<InlineTextView*>())
        if (each->hasSelectionMenu()) withMenu << each->objectName();
    // Sorted so that the comparison does not depend on the order in which the children are found.
    // The code block is missing from the expected names because the builder does not reach it.
    withMenu.sort();
    EXPECT_EQ(withMenu, (QStringList{"markdown-heading", "markdown-list-item", "markdown-paragraph",
                                     "markdown-quote"}));

    // The builder gets the selected text; with nothing selected, an empty list.
    auto* paragraph = named<InlineTextView>(view.get(), "markdown-paragraph")[0];
    paragraph->selectAll();
    auto menu = paragraph->createContextMenuAt(QPoint(2, 2));
    // The one action is the builder's own, so the view adds no standard entries such as copy.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Ask about it");
    auto* item = named<InlineTextView>(view.get(), "markdown-list-item")[0];
    // The returned menu is dropped; only the builder's call matters here. Nothing is selected in
    // this item, which gives the second, empty entry in asked.
    item->createContextMenuAt(QPoint(2, 2));
    EXPECT_EQ(asked, (std::vector<QStringList>{{"Para text."}, {}}));

    // Blocks made later get the builder too.
    view->setText(text + "\n\nmore");
    EXPECT_TRUE(named<InlineTextView>(view.get(), "markdown-paragraph").back()->hasSelectionMenu());
}

TEST_F(MarkdownTextTest, ModelTextNeverBecomesMarkup) {
    const QString hostile = "<b>not bold</b> <img src=x onerror=alert(1)> <script>alert(2)</script> &amp;";
    auto view = show(hostile);
    auto* paragraph = named<InlineTextView>(view.get(), "markdown-paragraph")[0];
    // Tags stay visible as typed, and the entity stays as its five characters instead of turning
    // into an ampersand.
    EXPECT_EQ(paragraph->toPlainText(), hostile);
    // A fragment covers a stretch of text with one character format. If any tag had taken effect,
    // the first fragment would end early and differ from the whole string.
    const QTextFragment fragment = paragraph->document()->firstBlock().begin().fragment();
    EXPECT_EQ(fragment.text(), hostile) << "one run: nothing bold, no image";
    EXPECT_FALSE(fragment.charFormat().isImageFormat());
}

TEST_F(MarkdownTextTest, LinksGoToTheHandlerAndOnlyWebLinksOpen) {
    auto view = show("[web](https://example.org/a) and [file](file:///etc/passwd)");
    QList<QUrl> clicked;
    view->setLinkHandler([&](const QUrl& url) { clicked << url; });
    auto* paragraph = named<InlineTextView>(view.get(), "markdown-paragraph")[0];
    // The shown text is "web and file": characters 0 to 2 are the first link, 3 to 7 plain text
    // and 8 to 11 the second link.
    QTest::mouseClick(paragraph, Qt::LeftButton, {}, paragraph->pointOfCharacter(1));   // on "web"
    QTest::mouseClick(paragraph, Qt::LeftButton, {}, paragraph->pointOfCharacter(5));   // on " and "
    QTest::mouseClick(paragraph, Qt::LeftButton, {}, paragraph->pointOfCharacter(10));  // on "file"
    // The handler is given the file link as well, so the view does not filter by scheme; that is
    // done in openWebLink, tested below. The click at 5 adds nothing.
    EXPECT_EQ(clicked, (QList<QUrl>{QUrl("https://example.org/a"), QUrl("file:///etc/passwd")}));
    // A drag over a link selects its text and follows nothing.
    QTest::mousePress(paragraph, Qt::LeftButton, {}, paragraph->pointOfCharacter(0));
    QTest::mouseMove(paragraph, paragraph->pointOfCharacter(3));
    QTest::mouseRelease(paragraph, Qt::LeftButton, {}, paragraph->pointOfCharacter(3));
    EXPECT_EQ(paragraph->selectedStrings(), QStringList{"web"});
    // Still the two clicks from before: the release at the end of the drag did not count as a
    // click, although the press was on the link.
    EXPECT_EQ(clicked.size(), 2);

    // Takes the place of the system's URL handling, so nothing really opens. The file and ftp
    // schemes are registered too, because an opening that should not happen must show up in the
    // recorder.
    test::LinkOpenRecorder recorder;
    for (const char* scheme : {"https", "http", "file", "ftp"})
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    openWebLink(QUrl("https://example.org/a"));
    // The scheme is matched whatever its case, so this one opens, while the file and ftp links
    // below are dropped.
    openWebLink(QUrl("HTTP://example.org/b"));
    openWebLink(QUrl("file:///etc/passwd"));
    openWebLink(QUrl("ftp://example.org/c"));
    // Has to happen before the recorder goes out of scope, since the handlers are global and would
    // go on pointing at it.
    for (const char* scheme : {"https", "http", "file", "ftp"}) QDesktopServices::unsetUrlHandler(scheme);
    EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl("https://example.org/a"), QUrl("HTTP://example.org/b")}));
}

TEST_F(MarkdownTextTest, GrowingTextKeepsTheEarlierBlocks) {
    auto view = show("# Title\n\n![](https://images.example/leaf.png)\n\nFirst words");
    QWidget* heading = view->blockWidget(0);
    QWidget* image = view->blockWidget(1);
    // The baseline for the later check: one request so far, so a second one would mean the image
    // block was made again.
    ASSERT_EQ(images->requests(), 1);
    // Only the third block changes and a list is added, so the heading and the image must remain
    // the very same widgets, compared by pointer. Three blocks become four.
    view->setText("# Title\n\n![](https://images.example/leaf.png)\n\nFirst words and more\n\n- a list");
    test::settle();
    EXPECT_EQ(view->blockWidget(0), heading);
    EXPECT_EQ(view->blockWidget(1), image);
    EXPECT_EQ(images->requests(), 1) << "the image was not loaded again";
    EXPECT_EQ(view->blocks().size(), 4u);
}

TEST_F(MarkdownTextTest, StreamingShowsTextWithoutImagesOrHighlight) {
    auto view = show(QString());
    view->setHighlight("leaf");
    // Switched on before the text is set, so that no image view is made and no request goes out
    // for this text.
    view->setStreaming(true);
    view->setText("A leaf ![](https://images.example/leaf.png) grows");
    EXPECT_TRUE(view->findChildren<AsyncImageView*>().isEmpty());
    // A single text and not a stack: while streaming, the image does not split the paragraph.
    auto* text = qobject_cast<InlineTextView*>(view->blockWidget(0));
    ASSERT_TRUE(text);
    EXPECT_EQ(describe(text->styledText()).find("<mark>"), std::string::npos);
    EXPECT_EQ(images->requests(), 0);

    // The text is not set again. Leaving the streaming state is enough to rebuild the paragraph
    // with its image and to apply the highlight term given before streaming began.
    view->setStreaming(false);
    test::settle();
    EXPECT_EQ(view->findChildren<AsyncImageView*>().size(), 1);
    EXPECT_NE(describe(named<InlineTextView>(view.get(), "markdown-paragraph")[0]->styledText())
                  .find("<mark>leaf</mark>"),
              std::string::npos);
}

TEST_F(MarkdownTextTest, BadInputStillShows) {
    const QString longLine(100000, u'x');
    // The length is passed because the text holds a NUL: 6 + 1 + 5 = 12 bytes.
    const QString nul = QString::fromUtf8("before\0after", 12);
    // Four paragraphs: a line of 100000 characters, a NUL in the middle, markers that do not pair,
    // and 7000 characters of repeated link beginnings. The third has three backticks, three
    // asterisks and one underscore, and must still come out character for character.
    auto view = show(longLine + "\n\n" + nul + "\n\n`unbalanced ``ticks and *stars** _here\n\n" +
                     QString("http://").repeated(1000));
    ASSERT_EQ(view->blocks().size(), 4u);
    auto texts = named<InlineTextView>(view.get(), "markdown-paragraph");
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0]->toPlainText(), longLine);
    EXPECT_EQ(texts[1]->toPlainText(), nul);
    EXPECT_EQ(texts[2]->toPlainText(), "`unbalanced ``ticks and *stars** _here");
    // A width other than the 520 the view was shown at, so the long texts are measured afresh.
    EXPECT_GT(view->heightForWidth(400), 0);
}

}  // namespace
}  // namespace kelvra
