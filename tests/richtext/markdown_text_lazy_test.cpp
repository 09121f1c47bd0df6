// The Markdown text view making its blocks only near the visible part of a scroll area: which
// blocks exist while scrolling, their places and heights against the same text made whole, links,
// selection and the highlight in blocks made late, and a new text size.

#include <gtest/gtest.h>

#include <optional>

#include <QApplication>
#include <QClipboard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "presentation/design/design_environment.h"
#include "presentation/views/richtext/markdown_text.h"
#include "richtext/richtext_test_support.h"
#include "support/task_waits.h"

namespace kelvra {
namespace {

using test::describe;

constexpr int kWidth = 520;
constexpr int kSections = 120;

// Headings, paragraphs of differing lengths with emphasis and links, lists, code, quotes and
// breaks; the last block is a paragraph with a link.
QString longText() {
    QString text;
    for (int i = 0; i < kSections; ++i) {
        text += QStringLiteral("## Section %1\n\n").arg(i);
        text += QStringLiteral("Water is **densest** near four degrees, ") +
                QStringLiteral("so the ice above it floats and the lake freezes from the top down. ")
                    .repeated(1 + i % 4) +
                QStringLiteral("See [notes %1](https://example.org/%1).\n\n").arg(i);
        if (i % 3 == 0)
            text += QStringLiteral("- one point\n- another, longer point about the lattice of ice\n\n");
        if (i % 5 == 0) text += QStringLiteral("```\ndensity(ice) < density(water)\nfloats = true\n```\n\n");
        if (i % 7 == 0) text += QStringLiteral("> A quote that runs over a line or two of the page.\n\n");
        if (i % 11 == 0) text += QStringLiteral("---\n\n");
    }
    text += QStringLiteral("The last words, with [the end](https://example.org/end).");
    return text;
}

class LazyMarkdownTextTest : public ::testing::Test {
protected:
    // A scroll area 400 pixels high whose content is the lazy text with a line under it.
    void open(const QString& text) {
        scroll = std::make_unique<QScrollArea>();
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        view = new MarkdownText(design, nullptr, content);
        column->addWidget(view);
        column->addStretch(1);
        scroll->setWidget(content);
        view->setLazyIn(*scroll);
        view->setText(text);
        scroll->resize(kWidth + scroll->verticalScrollBar()->sizeHint().width(), 400);
        scroll->show();
        settle();
        // A shown window hands its focus to the first text with a link; no block holds it here.
        if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    }
    void settle() {
        test::settle();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
    void scrollTo(int value) {
        scroll->verticalScrollBar()->setValue(value);
        settle();
    }
    QScrollBar* bar() const { return scroll->verticalScrollBar(); }
    // The made blocks' indices, in order, but for `kept`.
    std::vector<std::size_t> made(std::optional<std::size_t> kept = std::nullopt) const {
        std::vector<std::size_t> indices;
        for (std::size_t i = 0; i < view->blocks().size(); ++i)
            if (view->blockWidget(i) && i != kept) indices.push_back(i);
        return indices;
    }
    int topInViewport(QWidget* w) const { return w->mapTo(scroll->viewport(), QPoint(0, 0)).y(); }
    // The height the text takes when every block is made, at the view's width.
    int wholeHeight(const QString& text) const {
        MarkdownText whole(design, nullptr);
        whole.setText(text);
        return whole.heightForWidth(view->width());
    }
    // Every block reaching into the view is made, the made ones (but for `kept`, a block holding
    // the focus) are one run of blocks 12 pixels apart, each as tall as its content at the view's
    // width.
    void expectViewCovered(std::optional<std::size_t> kept = std::nullopt) const {
        const auto indices = made(kept);
        ASSERT_FALSE(indices.empty());
        for (std::size_t k = 0; k < indices.size(); ++k) {
            QWidget* w = view->blockWidget(indices[k]);
            const int own = w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->sizeHint().height();
            EXPECT_EQ(w->height(), own) << "block " << indices[k];
            EXPECT_EQ(w->width(), view->width());
            if (k == 0) continue;
            ASSERT_EQ(indices[k], indices[k - 1] + 1) << "no block missing between the made ones";
            QWidget* before = view->blockWidget(indices[k - 1]);
            EXPECT_EQ(w->y(), before->y() + before->height() + 12) << "block " << indices[k];
        }
        const int visibleTop = std::max(0, -topInViewport(view));
        const int visibleBottom = std::min(view->height(), visibleTop + scroll->viewport()->height());
        if (visibleBottom <= visibleTop) return;  // the text is out of view
        QWidget* first = view->blockWidget(indices.front());
        QWidget* last = view->blockWidget(indices.back());
        EXPECT_TRUE(indices.front() == 0 || first->mapTo(view, QPoint(0, 0)).y() <= visibleTop);
        EXPECT_TRUE(indices.back() + 1 == view->blocks().size() ||
                    last->mapTo(view, QPoint(0, last->height())).y() >= visibleBottom);
    }

    DesignEnvironment design;
    std::unique_ptr<QScrollArea> scroll;
    MarkdownText* view = nullptr;
};

TEST_F(LazyMarkdownTextTest, OnlyBlocksNearTheViewAreMadeAndTheWholeTextEndsAsTallAsMadeWhole) {
    const QString text = longText();
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        design.accessibility().setTextScale(scale);
        open(text);
        ASSERT_TRUE(view->isLazy());
        const std::size_t blocks = view->blocks().size();
        ASSERT_GT(blocks, 300u);
        EXPECT_LT(made().size(), 40u) << "about a screen of blocks at first";
        const int whole = wholeHeight(text);
        // Most blocks are estimated: the scroll range is near the real one from the start.
        EXPECT_NEAR(view->height(), whole, whole * 0.15);

        for (int value : {bar()->maximum() / 3, bar()->maximum() / 2 + 37, bar()->maximum(), 0}) {
            SCOPED_TRACE(value);
            scrollTo(value);
            expectViewCovered();
            EXPECT_LT(made().size(), 60u);
        }
        // Down to the end: the last block is there, in view, with its own text.
        scrollTo(bar()->maximum());
        QWidget* last = view->blockWidget(blocks - 1);
        ASSERT_TRUE(last);
        EXPECT_TRUE(
            QRect(QPoint(0, topInViewport(last)), last->size()).intersects(scroll->viewport()->rect()));
        auto* lastText = qobject_cast<InlineTextView*>(last);
        ASSERT_TRUE(lastText);
        EXPECT_EQ(lastText->toPlainText(), "The last words, with the end.");

        // Every block seen once, top to bottom: each has had its own height, so the text is as
        // tall as the same text made whole.
        scrollTo(0);
        while (bar()->value() < bar()->maximum()) scrollTo(bar()->value() + scroll->viewport()->height());
        EXPECT_EQ(view->height(), whole);
        expectViewCovered();
        scroll.reset();
    }
    design.accessibility().setTextScale(1.0);
}

TEST_F(LazyMarkdownTextTest, ABlockMadeLateFollowsLinksKeepsItsSelectionAndShowsTheHighlight) {
    open(longText());
    QList<QUrl> clicked;
    view->setLinkHandler([&](const QUrl& url) { clicked << url; });
    view->setHighlight(QStringLiteral("last"));
    const std::size_t lastIndex = view->blocks().size() - 1;
    ASSERT_FALSE(view->blockWidget(lastIndex));

    scrollTo(bar()->maximum());
    auto* last = qobject_cast<InlineTextView*>(view->blockWidget(lastIndex));
    ASSERT_TRUE(last);
    const QString shown = last->toPlainText();
    QTest::mouseClick(last, Qt::LeftButton, {},
                      last->pointOfCharacter(static_cast<int>(shown.indexOf("end")) + 1));
    EXPECT_EQ(clicked, QList<QUrl>{QUrl("https://example.org/end")});
    EXPECT_NE(describe(last->styledText()).find("<mark>last</mark>"), std::string::npos);

    // Selected and copied; the block holding the keyboard focus stays while the text scrolls away.
    scroll->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scroll.get()));
    last->setFocus(Qt::MouseFocusReason);
    last->selectAll();
    QTest::keyClick(last, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), shown);
    scrollTo(0);
    EXPECT_EQ(view->blockWidget(lastIndex), last) << "the focused block is kept";
    EXPECT_EQ(last->selectedStrings(), QStringList{shown});
    expectViewCovered(lastIndex);
}

TEST_F(LazyMarkdownTextTest, ANewTextSizeKeepsTheBlockInViewInPlace) {
    const QString text = longText();
    open(text);
    scrollTo(bar()->maximum() / 2);
    const auto before = made();
    // The first block reaching into the view.
    std::size_t anchor = before.front();
    while (topInViewport(view->blockWidget(anchor)) + view->blockWidget(anchor)->height() <= 0) ++anchor;
    QWidget* anchored = view->blockWidget(anchor);
    const int onScreen = topInViewport(anchored);
    const int heightBefore = view->height();

    design.accessibility().setTextScale(1.5);
    settle();
    ASSERT_EQ(view->blockWidget(anchor), anchored);
    EXPECT_NEAR(topInViewport(anchored), onScreen, 2)
        << "the block looked at stays where it was; block " << anchor << " of " << before.front() << "-"
        << before.back();
    expectViewCovered();
    // The blocks not made are estimated at the new size as well.
    EXPECT_GT(view->height(), heightBefore * 1.3);
    EXPECT_NEAR(view->height(), wholeHeight(text), wholeHeight(text) * 0.15);
    design.accessibility().setTextScale(1.0);
}

}  // namespace
}  // namespace kelvra
