/*
 * Exercises the Markdown editor the way a user and a calling program would: key events, paste and
 * undo on one side, setText on the other. The fixture records the editor's signals in lists, so a
 * test can check both which ones fired and in what order. Typing must report a write and then a
 * change, while text set from outside must report neither. Colours are read back from the text
 * layout, where the highlighter puts them, and compared with the light and dark syntax themes. The
 * remaining tests cover the find bar, colour contrast and screenshots.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/richtext/markdown_syntax_highlighter.h"
#include "presentation/views/richtext/markdown_editor_view.h"
#include "support/contrast.h"
#include "support/png_grab.h"

namespace kelvra {
namespace {

// The view is built from the design, so design has to stay declared before it. The constructor
// connects the signals before showing the view, so whatever a test does is recorded from its first
// step.
class MarkdownEditorTest : public ::testing::Test {
protected:
    MarkdownEditorTest() {
        // Both handlers append to the same events list, which is what lets a test check that the
        // write comes before the change.
        QObject::connect(&view, &MarkdownEditorView::textEdited, [this](const QString& text) {
            events << "write";
            written << text;
        });
        QObject::connect(&view, &MarkdownEditorView::changed, [this] { events << "change"; });
        QObject::connect(&view, &MarkdownEditorView::selectionChanged,
                         [this](int location, int length) { selections.emplace_back(location, length); });
        view.resize(520, 320);
        view.show();
    }

    QPlainTextEdit* edit() const { return view.editor(); }
    MarkdownSyntaxHighlighter* highlighter() const { return view.highlighter(); }

    // Puts the caret at `position` without a signal reaching the lists.
    void caretAt(int position) {
        // textCursor returns a copy, so the move takes effect only through setTextCursor. That
        // move may itself be reported, hence the clearing afterwards, which also drops any earlier
        // selections.
        QTextCursor c = edit()->textCursor();
        c.setPosition(position);
        edit()->setTextCursor(c);
        selections.clear();
    }

    // The colour the highlighter gives the character at `position` of line `line`.
    QColor colourAt(int line, int position) const {
        // A syntax highlighter stores its formats in the block's layout, not in the document's
        // character formats, so they have to be read from there. Lines count from zero, and a
        // range covers start up to but not including start + length.
        const QTextBlock block = edit()->document()->findBlockByNumber(line);
        for (const auto& range : block.layout()->formats())
            if (position >= range.start && position < range.start + range.length)
                return range.format.foreground().color();
        // An invalid colour means that no highlighted range covers the position; the table below
        // expects exactly this for plain text.
        return {};
    }
    // The same lookup as colourAt, but with the whole format, for properties such as italics.
    QTextCharFormat formatAt(int line, int position) const {
        const QTextBlock block = edit()->document()->findBlockByNumber(line);
        for (const auto& range : block.layout()->formats())
            if (position >= range.start && position < range.start + range.length) return range.format;
        return {};
    }

    DesignEnvironment design;
    MarkdownEditorView view{design};
    QStringList events;
    QStringList written;
    std::vector<std::pair<int, int>> selections;
};

TEST_F(MarkdownEditorTest, OneTypedCharacterIsOneWriteOneChangeAndOneLineRecoloured) {
    QString text;
    // A long text makes a full recolouring show up clearly: it would add about 200 to the line
    // counter instead of 1.
    for (int i = 0; i < 200; ++i) text += QString("Line %1 with *emphasis* and `code`\n").arg(i);
    view.setText(text);
    EXPECT_TRUE(events.isEmpty());
    caretAt(edit()->document()->findBlockByNumber(10).position());
    // The counter is cumulative and already includes the colouring caused by setText, so only the
    // difference counts.
    const long long before = highlighter()->linesHighlighted();

    QTest::keyClick(edit(), Qt::Key_X);
    EXPECT_EQ(events, (QStringList{"write", "change"}));
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(written[0].contains("xLine 10 with"));
    EXPECT_EQ(written[0], view.text());
    EXPECT_EQ(highlighter()->linesHighlighted() - before, 1) << "only the edited line is coloured again";
}

TEST_F(MarkdownEditorTest, OutsideTextsReplaceOnlyWhenDifferent) {
    view.setText("# Title\nbody");
    QTest::keyClick(edit(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(edit(), "!");
    // The typed exclamation mark was an edit and left entries behind; they are dropped so that the
    // checks below see only the effect of setText.
    events.clear();
    const long long before = highlighter()->linesHighlighted();

    view.setText("# Title\nbody!");  // what the editor already shows
    EXPECT_TRUE(events.isEmpty());
    // Setting identical text must return without touching the document. Replacing it anyway would
    // colour the lines again.
    EXPECT_EQ(highlighter()->linesHighlighted(), before);

    view.setText("## Other\n*new*");  // a formatting command of the caller, say
    EXPECT_TRUE(events.isEmpty()) << "an outside change is no edit";
    EXPECT_EQ(view.text(), "## Other\n*new*");
    // Character 3 is the O of Other, the heading's text and not its marker.
    EXPECT_EQ(colourAt(0, 3), MarkdownSyntaxTheme::light().heading);
    EXPECT_TRUE(formatAt(1, 1).fontItalic());
    // The replacement is one step of the undo history.
    edit()->undo();
    EXPECT_EQ(view.text(), "# Title\nbody!");
}

TEST_F(MarkdownEditorTest, UndoSurvivesRecolouring) {
    view.setText("# Notes\n");
    QTest::keyClick(edit(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(edit(), "**typed**");
    ASSERT_EQ(view.text(), "# Notes\n**typed**");
    design.setDarkAppearance(true);  // every line coloured again
    EXPECT_TRUE(highlighter()->dark());
    EXPECT_EQ(colourAt(0, 2), MarkdownSyntaxTheme::dark().heading);
    // Recolouring changes only layout formats. If it edited the document, it would add undo steps
    // of its own and the next undo would not remove the typing.
    EXPECT_TRUE(edit()->document()->isUndoAvailable());
    // Characters typed in a row merge into one undo step, so a single undo removes all of
    // **typed**.
    edit()->undo();
    EXPECT_EQ(view.text(), "# Notes\n");
    design.setDarkAppearance(false);
}

TEST_F(MarkdownEditorTest, PastedRichTextArrivesPlainAndTypingIsNotSubstituted) {
    auto* rich = new QMimeData;
    // Offering both forms makes the editor choose; it must take the plain text and drop the
    // markup.
    rich->setHtml("<b style='color:red'>bold</b> <i>text</i>");
    rich->setText("bold text");
    // The clipboard takes ownership of the data, so the test does not delete it.
    QApplication::clipboard()->setMimeData(rich);
    edit()->setFocus();
    edit()->paste();
    EXPECT_EQ(view.text(), "bold text");
    // Matching text alone would not prove a plain paste, since bold or italic could survive as
    // character formats. Each fragment of the first line is therefore checked.
    for (auto it = edit()->document()->firstBlock().begin(); !it.atEnd(); ++it) {
        EXPECT_NE(it.fragment().charFormat().fontWeight(), QFont::Bold);
        EXPECT_FALSE(it.fragment().charFormat().fontItalic());
    }

    view.setText(QString());
    // Quotes, double hyphens, dots and (c) are what typographic substitution usually rewrites;
    // they have to stay as typed.
    QTest::keyClicks(edit(), "\"quoted\" -- 'single' ... (c)");
    EXPECT_EQ(view.text(), "\"quoted\" -- 'single' ... (c)");
}

TEST_F(MarkdownEditorTest, EveryCaretMoveReportsTheSelectionInUtf16Units) {
    // In UTF-16 units h is 0, é is 1, the space is 2, the emoji takes 3 and 4, and the next space
    // is 5. Four steps to the right therefore stop at 1, 2, 3 and 5, and the shifted step selects
    // one unit from 5.
    view.setText(QStringLiteral("h\u00E9 \U0001F44D word"));
    caretAt(0);
    QTest::keyClick(edit(), Qt::Key_Right);
    QTest::keyClick(edit(), Qt::Key_Right);
    QTest::keyClick(edit(), Qt::Key_Right);
    QTest::keyClick(edit(), Qt::Key_Right);  // over the emoji: two units
    QTest::keyClick(edit(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(selections, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 0}, {5, 0}, {5, 1}}));
}

// The window around the editor has shortcuts of its own on Ctrl+F and Escape (as the detail
// window has the application's Search and its close): in the editor the keys are the find bar's.
TEST_F(MarkdownEditorTest, FindBarFindsWrapsAndCloses) {
    int windowKeys = 0;
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Find), QKeySequence(Qt::Key_Escape)}) {
        // A shortcut's default context is its whole window, so without the editor claiming the
        // keys these would fire while the text or the find field has focus.
        auto* shortcut = new QShortcut(keys, &view);
        QObject::connect(shortcut, &QShortcut::activated, [&] { ++windowKeys; });
    }
    view.setText("cat one\ndog\ncat two");
    caretAt(0);
    view.activateWindow();
    // Keyboard focus and window shortcuts work only in an active window, so the test cannot go on
    // before activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    edit()->setFocus();
    QTest::keyClick(edit(), Qt::Key_F, Qt::ControlModifier);
    auto* field = view.findChild<QLineEdit*>("markdown-editor-find-field");
    ASSERT_TRUE(view.findBar()->isVisible());
    EXPECT_TRUE(field->hasFocus());

    // Searching happens while typing: the match at the caret is selected without pressing Return.
    QTest::keyClicks(field, "cat");
    EXPECT_EQ(edit()->textCursor().selectionStart(), 0);
    QTest::keyClick(field, Qt::Key_Return);
    // The second cat starts at 12, after the 8 characters of the first line and the 4 of dog, line
    // breaks included.
    EXPECT_EQ(edit()->textCursor().selectionStart(), 12);
    QTest::keyClick(field, Qt::Key_Return);  // wraps to the first
    EXPECT_EQ(edit()->textCursor().selectionStart(), 0);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);  // backwards, wrapping to the last
    EXPECT_EQ(edit()->textCursor().selectionStart(), 12);

    field->clear();
    QTest::keyClicks(field, "bird");
    EXPECT_TRUE(view.findChild<QLabel*>("markdown-editor-find-status")->isVisible());
    // A search without a hit shows the status label but leaves the selection alone, so the user
    // keeps their place.
    EXPECT_EQ(edit()->textCursor().selectedText(), "cat") << "the last match stays selected";

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(view.findBar()->isVisible());
    EXPECT_TRUE(edit()->hasFocus());
    EXPECT_TRUE(events.isEmpty()) << "finding edits nothing";
    EXPECT_EQ(windowKeys, 0) << "the window's shortcuts never saw the editor's keys";
}

struct ColourCase {
    const char* name;
    QString text;
    int line;
    int position;
    // A pointer to member names the role rather than a fixed colour, so one case can be checked
    // against both themes.
    QColor MarkdownSyntaxTheme::*colour;  // none: no colour of the highlighter
};
void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkdownColours : public MarkdownEditorTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(MarkdownColours, EachConstructHasItsColourInBothThemes) {
    const ColourCase& c = GetParam();
    view.setText(c.text);
    for (bool dark : {false, true}) {
        // The text stays as it is; switching the appearance alone has to colour it again.
        design.setDarkAppearance(dark);
        const MarkdownSyntaxTheme& theme = dark ? MarkdownSyntaxTheme::dark() : MarkdownSyntaxTheme::light();
        // A null member pointer must not be applied to the theme, so plain text compares with the
        // invalid colour that colourAt returns for uncovered characters.
        EXPECT_EQ(colourAt(c.line, c.position), c.colour ? theme.*c.colour : QColor())
            << (dark ? "dark" : "light");
    }
    design.setDarkAppearance(false);
}

// Line and position pick one telling character per construct. In the link text, 6 is the i of site
// and 14 lies within the address; in the fence case, the line that looks like a heading must be
// coloured as code, and the line after the closing fence must be plain again.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkdownColours,
    ::testing::Values(
        ColourCase{"heading", "## Title", 0, 4, &MarkdownSyntaxTheme::heading},
        ColourCase{"bullet_marker", "- item", 0, 0, &MarkdownSyntaxTheme::marker},
        ColourCase{"ordered_marker", "12. item", 0, 1, &MarkdownSyntaxTheme::marker},
        ColourCase{"list_item_text_plain", "- item", 0, 3, nullptr},
        ColourCase{"quote", "> said", 0, 3, &MarkdownSyntaxTheme::quote},
        ColourCase{"thematic_break", "- - -", 0, 2, &MarkdownSyntaxTheme::marker},
        ColourCase{"code_span", "a `x` b", 0, 3, &MarkdownSyntaxTheme::code},
        ColourCase{"emphasis_marker", "an *em* word", 0, 3, &MarkdownSyntaxTheme::marker},
        ColourCase{"link_text", "see [site](https://x.org)", 0, 6, &MarkdownSyntaxTheme::link},
        ColourCase{"link_address", "see [site](https://x.org)", 0, 14, &MarkdownSyntaxTheme::address},
        ColourCase{"bare_address", "at https://x.org/a now", 0, 8, &MarkdownSyntaxTheme::address},
        ColourCase{"inside_fence", "```\n# not a heading\n```\nafter", 1, 3, &MarkdownSyntaxTheme::code},
        ColourCase{"after_fence_plain", "```\ncode\n```\nafter", 3, 1, nullptr},
        ColourCase{"indented_code", "    code", 0, 5, &MarkdownSyntaxTheme::code},
        ColourCase{"plain_paragraph", "just words", 0, 2, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MarkdownEditorTest, OpeningAFenceRecoloursTheLinesAfterIt) {
    view.setText("one\n# two\nthree");
    caretAt(0);
    QTest::keyClicks(edit(), "```");
    QTest::keyClick(edit(), Qt::Key_Return);
    EXPECT_EQ(colourAt(2, 2), MarkdownSyntaxTheme::light().code) << "the heading below is now code";
    EXPECT_EQ(colourAt(3, 1), MarkdownSyntaxTheme::light().code);
}

// The syntax theme depends only on dark or light, so one set of colours has to work on both the
// normal and the high-contrast palette. Six colours on three backgrounds in four palettes make 72
// checks against 4.5, the WCAG AA minimum for normal text.
TEST(MarkdownSyntaxTheme, EveryColourReadsOnTheBackgroundsOfItsAppearance) {
    for (bool dark : {false, true}) {
        const MarkdownSyntaxTheme& t = dark ? MarkdownSyntaxTheme::dark() : MarkdownSyntaxTheme::light();
        for (bool contrast : {false, true}) {
            const SVTheme& palette = SVTheme::palette(dark, contrast);
            for (const QColor& background :
                 {palette.solvarineBackground, palette.inputBackground, palette.sidebarBackground})
                for (const QColor& colour : {t.heading, t.marker, t.code, t.link, t.address, t.quote})
                    EXPECT_GE(test::contrastRatio(colour, background), 4.5)
                        << (dark ? "dark " : "light ") << colour.name().toStdString() << " on "
                        << background.name().toStdString();
        }
    }
}

TEST_F(MarkdownEditorTest, EditorScreenshots) {
    QWidget page;
    applyThemePalette(design, &page, &SVTheme::inputBackground);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    // The page becomes the parent of a view that is a fixture member and not a heap object; the
    // end of the test has to undo this.
    view.setParent(&page);
    layout->addWidget(&view);
    view.setText(
        "# Photosynthesis\n\nPlants turn **light** into *chemical energy*. See [the "
        "overview](https://example.org).\n\n"
        "## Steps\n1. Light is absorbed by `chlorophyll`.\n2. Water is split.\n\n- Needs sunlight\n\n> "
        "Nearly all life "
        "depends on it.\n\n```python\ndef rate(light):\n    return light * 2\n```\n\n---\n");
    view.showFindBar();
    QTest::keyClicks(view.findChild<QLineEdit*>("markdown-editor-find-field"), "light");
    page.resize(560, 460);
    page.show();
    QApplication::processEvents();
    // The find bar's "next" button has the keyboard focus: its ring shows in both appearances.
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    auto* next = view.findChild<QAbstractButton*>("markdown-editor-find-next");
    ASSERT_NE(next, nullptr);
    // The tab reason marks the focus as coming from the keyboard, the case in which a focus ring
    // is expected.
    next->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(next->hasFocus());
    EXPECT_TRUE(
        test::grabInBothAppearances(design, &page, QStringLiteral("markdown-editor")).focusRingChecked);
    // The page is destroyed before the fixture and would delete its children, so the view is
    // detached first.
    view.setParent(nullptr);
}

}  // namespace
}  // namespace kelvra
