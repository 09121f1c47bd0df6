/*
 * Drives the skill picker in a shown window with key and mouse events, and checks both the widget
 * and the model behind it. Text typed in the field becomes the model's query; after the pause the
 * model asks the fake search, and the answer comes back as suggestion rows. Picked skills go into
 * the model's selection and show as chips with remove buttons. Because the search ends later than
 * the keystroke, type() waits for it, and a test reads the rows only after that.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "components/component_fakes.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/components/skill_autocomplete_model.h"
#include "presentation/views/components/skill_autocomplete.h"
#include "support/png_grab.h"
#include "support/task_waits.h"

namespace kelvra {
namespace {

using namespace std::chrono_literals;
using test::namesOf;
using test::skillNamed;

// The picker is a child of the window and refers to the model and the design. Members are
// destroyed in reverse order, so the window takes the picker with it while both still exist; keep
// the window declared after them.
class SkillAutocompleteTest : public ::testing::Test {
protected:
    DesignEnvironment design;
    // The test keeps its own handle to the search, to add answers and read the recorded queries
    // while the model uses it.
    std::shared_ptr<test::FakeSkillSearch> search = std::make_shared<test::FakeSkillSearch>();
    // A pause of 30 ms in place of the default 0.3 s, since every call of type() waits it out. The
    // initializer uses the search, which therefore has to be declared above.
    SkillAutocompleteModel model{search, nullptr, 30ms};
    QWidget window;
    SkillAutocomplete* picker;

    SkillAutocompleteTest() {
        // Any other query gets an empty answer from the fake, which the tests use for "nothing
        // found".
        search->answer(
            "py", {skillNamed("python-style"), skillNamed("pytest-helper"), skillNamed("pydantic-models")});
        applyThemePalette(design, &window, &SVTheme::sidebarBackground);
        auto* layout = new QVBoxLayout(&window);
        picker = new SkillAutocomplete(design, model, "Type to add a skill\u2026", &window);
        layout->addWidget(picker);
        window.resize(320, 360);
        window.show();
        window.activateWindow();
        // Keyboard focus needs an active window, and the list is shown only while the field has
        // focus. This is an EXPECT because the ASSERT macros return from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Types `text` over the field's text and waits for the suggestions of the pause.
    void type(const QString& text) {
        picker->searchField()->setFocus();
        // The first key then replaces the old text. Without the selection, type("x") after
        // type("py") would search for "pyx".
        picker->searchField()->selectAll();
        QTest::keyClicks(picker->searchField(), text);
        // The end of the pause only means that the search has started; the settling that follows
        // waits for its answer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isSearchPending(); }));
        test::settle();
        QCoreApplication::processEvents();  // the layout of the new suggestions
    }
};

TEST_F(SkillAutocompleteTest, TypingSearchesOnceForThePauseAndShowsTheList) {
    EXPECT_FALSE(picker->chipsRow()->isVisible());  // no chosen skills: the field comes first
    EXPECT_FALSE(picker->suggestionList()->isVisible());
    type("py");
    // Two keystrokes, one query: "p" alone is not searched, as "y" comes before the pause has run
    // out.
    EXPECT_EQ(search->queries(), std::vector<std::string>{"py"});
    EXPECT_EQ(model.query(), QStringLiteral("py"));
    ASSERT_TRUE(picker->suggestionList()->isVisible());
    EXPECT_EQ(picker->suggestionRows().size(), 3u);

    // Nothing found: no list frame at all.
    type("x");
    EXPECT_TRUE(model.suggestions().empty());
    EXPECT_FALSE(picker->suggestionList()->isVisible());
}

TEST_F(SkillAutocompleteTest, EscapeHidesTheListAndKeepsTheText) {
    type("py");
    ASSERT_TRUE(picker->suggestionList()->isVisible());
    QTest::keyClick(picker->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(picker->fieldHasFocus());
    EXPECT_FALSE(picker->suggestionList()->isVisible());
    EXPECT_EQ(picker->searchField()->text(), QStringLiteral("py"));
    // The list is back with the focus alone, with no wait for a search: Escape hid the suggestions
    // but left them in the model.
    picker->searchField()->setFocus();
    EXPECT_TRUE(picker->suggestionList()->isVisible());
}

TEST_F(SkillAutocompleteTest, ClickingASuggestionChoosesItAndKeepsTheFocus) {
    type("py");
    // Rows stand in the order of the answer, so row 1 is pytest-helper.
    QTest::mouseClick(picker->suggestionRows()[1], Qt::LeftButton);
    EXPECT_EQ(namesOf(model.selected()), std::vector<std::string>{"pytest-helper"});
    EXPECT_EQ(picker->searchField()->text(), QString());
    // Read without any wait, so the list goes with the pick itself and not with the answer to the
    // emptied query.
    EXPECT_FALSE(picker->suggestionList()->isVisible());
    EXPECT_TRUE(picker->searchField()->hasFocus());
    EXPECT_TRUE(picker->chipsRow()->isVisible());
    ASSERT_EQ(picker->chipRemoveButtons().size(), 1u);
    EXPECT_EQ(picker->chipRemoveButtons()[0]->accessibleName(), QStringLiteral("Remove skill pytest-helper"));
}

TEST_F(SkillAutocompleteTest, UpDownAndReturnChooseFromTheKeyboard) {
    type("py");
    QLineEdit* field = picker->searchField();
    QTest::keyClick(field, Qt::Key_Return);  // no current suggestion: nothing happens
    EXPECT_TRUE(model.selected().empty());
    EXPECT_EQ(field->text(), QStringLiteral("py"));

    // With no current row the first Down goes to row 0. The fourth Down stays on row 2, the last,
    // instead of wrapping to 0, and Up then leads to row 1, the one Return picks below.
    for (auto [key, current] : {std::pair{Qt::Key_Down, 0},
                                {Qt::Key_Down, 1},
                                {Qt::Key_Down, 2},
                                {Qt::Key_Down, 2},
                                {Qt::Key_Up, 1}}) {
        QTest::keyClick(field, key);
        EXPECT_EQ(picker->currentRow(), current);
        for (std::size_t i = 0; i < picker->suggestionRows().size(); ++i)
            EXPECT_EQ(picker->suggestionRows()[i]->isCurrent(), static_cast<int>(i) == current);
    }
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(namesOf(model.selected()), std::vector<std::string>{"pytest-helper"});
    EXPECT_EQ(field->text(), QString());
}

TEST_F(SkillAutocompleteTest, AChipsRemoveButtonDropsEverySkillOfItsName) {
    model.setSelected({skillNamed("tone"), skillNamed("pytest-helper"), skillNamed("tone", "again")});
    model.setQuery("keep");
    ASSERT_EQ(picker->chipRemoveButtons().size(), 3u);
    // The third chip is the second "tone", with another description. Removal goes by name, so the
    // first "tone" leaves too and one chip of three remains.
    QTest::mouseClick(picker->chipRemoveButtons()[2], Qt::LeftButton);
    EXPECT_EQ(namesOf(model.selected()), std::vector<std::string>{"pytest-helper"});
    EXPECT_EQ(picker->chipRemoveButtons().size(), 1u);
    EXPECT_EQ(picker->searchField()->text(), QStringLiteral("keep"));
}

TEST_F(SkillAutocompleteTest, ALongListScrollsInside240PixelsWithADividerUnderTheLastRow) {
    std::vector<Skill> many;
    for (int i = 0; i < 30; ++i) many.push_back(skillNamed("skill-" + std::to_string(i)));
    search->answer("sk", many);
    type("sk");
    ASSERT_TRUE(picker->suggestionList()->isVisible());
    EXPECT_LE(picker->suggestionList()->height(), SkillAutocomplete::kListMaxHeight);
    // A scroll range above 0 shows that the 30 rows really exceed the capped height, so the limit
    // is put to the test.
    EXPECT_GT(picker->suggestionScroll()->verticalScrollBar()->maximum(), 0);
    const QLayout* column = picker->suggestionScroll()->widget()->layout();
    EXPECT_TRUE(qobject_cast<Divider*>(column->itemAt(column->count() - 1)->widget()));

    // A short list takes its own height.
    type("py");
    // The new height comes with a later layout pass, so it is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker->suggestionList()->height() < 100; }));
    EXPECT_EQ(picker->suggestionScroll()->verticalScrollBar()->maximum(), 0);
}

TEST_F(SkillAutocompleteTest, RowsSpeakTheSkillsNameAndWhatPressingDoes) {
    type("py");
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(picker->suggestionRows()[0]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("python-style"));
    EXPECT_EQ(row->text(QAccessible::Description), QStringLiteral("Add this skill"));
    EXPECT_EQ(row->role(), QAccessible::Button);
    // A row that took the focus when clicked would take it from the field, and the list hides when
    // the field loses it.
    EXPECT_EQ(picker->suggestionRows()[0]->focusPolicy(), Qt::NoFocus);
}

TEST_F(SkillAutocompleteTest, Picture) {
    model.setSelected({skillNamed("concise-tone"), skillNamed("socratic-questions")});
    type("py");
    ASSERT_TRUE(picker->suggestionList()->isVisible());
    QTest::keyClick(picker->searchField(), Qt::Key_Down);
    // The height is worked out only now, with chips and suggestions in place, so that the picture
    // holds them at a width of 320.
    window.resize(320, window.layout()->totalHeightForWidth(320));
    QCoreApplication::processEvents();
    test::grabInBothAppearances(design, &window, "skill-autocomplete");
}

}  // namespace
}  // namespace kelvra
