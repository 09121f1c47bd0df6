// The find highlight of the text element: drawn over the laid-out text, so a new term neither
// rebuilds the document nor changes its size; the marks stand under the matched characters.

#include <gtest/gtest.h>

#include <QImage>

#include "presentation/design/design_environment.h"
#include "presentation/richtext/markdown_inline.h"
#include "presentation/views/richtext/inline_text_view.h"
#include "richtext/richtext_test_support.h"

namespace kelvra {
namespace {

using test::describe;

class HighlightMarksTest : public ::testing::Test {
protected:
    HighlightMarksTest() {
        InlineTextView::Look look;
        look.token = TypographyToken::body;
        view = std::make_unique<InlineTextView>(design, look);
        view->resize(400, 60);
    }
    // Whether the space around character `i` (its line's middle) is marked yellow: the mark
    // raises red and green over blue in some pixel near it.
    bool marked(int i) {
        const QImage image = view->grab().toImage();
        const QPoint at = view->pointOfCharacter(i);
        for (int dy = -6; dy <= 6; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const QColor c = image.pixelColor(at.x() + dx, at.y() + dy);
                if (c.red() - c.blue() > 40 && c.green() - c.blue() > 20) return true;
            }
        }
        return false;
    }

    DesignEnvironment design;
    std::unique_ptr<InlineTextView> view;
};

TEST_F(HighlightMarksTest, ANewTermIsDrawnWithoutRebuildingTheText) {
    view->setMarkdown(QStringLiteral("Cells and **cellars**"));
    const int revision = view->document()->revision();
    const int height = view->heightForWidth(400);
    EXPECT_FALSE(marked(1));

    view->setHighlight(QStringLiteral(" CELL "));
    EXPECT_EQ(describe(view->styledText()), "<mark>Cell</mark>s and <b><mark>cell</mark></b><b>ars</b>");
    EXPECT_EQ(view->document()->revision(), revision) << "the document was built again";
    EXPECT_EQ(view->heightForWidth(400), height);
    EXPECT_TRUE(marked(1));
    EXPECT_FALSE(marked(6)) << "\"and\" is not marked";
    EXPECT_TRUE(marked(11));

    view->setHighlight(QStringLiteral("c"));
    EXPECT_FALSE(marked(1)) << "one letter marks nothing";
    EXPECT_EQ(view->document()->revision(), revision);
}

TEST_F(HighlightMarksTest, PlainTextKeepsItsMarkupAndTakesTheHighlight) {
    view->setPlainText(QStringLiteral("**a** cell"), QStringLiteral("cell"));
    EXPECT_EQ(view->toPlainText(), "**a** cell");
    EXPECT_EQ(describe(view->styledText()), "**a** <mark>cell</mark>");
    EXPECT_TRUE(marked(7));
    view->setHighlight({});
    EXPECT_EQ(describe(view->styledText()), "**a** cell");
    EXPECT_FALSE(marked(7));

    // Verbatim and styled content never take a term.
    view->setVerbatim(QStringLiteral("cell"));
    view->setHighlight(QStringLiteral("cell"));
    EXPECT_EQ(describe(view->styledText()), "<code>cell</code>");
}

}  // namespace
}  // namespace kelvra
