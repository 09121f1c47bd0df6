#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "components/component_fakes.h"
#include "presentation/viewmodels/components/skill_autocomplete_model.h"
#include "support/task_waits.h"

namespace kelvra {
namespace {

using namespace std::chrono_literals;
using test::namesOf;
using test::skillNamed;
using Queries = std::vector<std::string>;

class SkillAutocompleteModelTest : public ::testing::Test {
protected:
    // A short wait keeps the tests quick; the debounce is the same at any length.
    static constexpr auto kDelay = 40ms;

    std::shared_ptr<test::FakeSkillSearch> search = std::make_shared<test::FakeSkillSearch>();
    SkillAutocompleteModel model{search, nullptr, kDelay};

    // Waits out the pause and every search it started.
    void pause() {
        QTest::qWait(static_cast<int>(kDelay.count()) * 3);
        test::settle();
    }
};

TEST_F(SkillAutocompleteModelTest, TheWaitIsThreeTenthsOfASecondByDefault) {
    SkillAutocompleteModel standard(search);
    EXPECT_EQ(standard.searchDelay(), 300ms);
}

// Typing two letters quickly searches once, with both letters, after the pause; showing the
// picker searches once with what the query holds then.
TEST_F(SkillAutocompleteModelTest, OneSearchPerPauseInTyping) {
    model.start();
    model.setQuery("p");
    model.setQuery("py");
    EXPECT_TRUE(search->queries().empty());
    EXPECT_TRUE(model.isSearchPending());
    pause();
    EXPECT_EQ(search->queries(), Queries{"py"});

    // A query typed while the picker is away is searched only once it shows again.
    model.stop();
    model.setQuery("pyt");
    pause();
    EXPECT_EQ(search->queries(), Queries{"py"});
    model.start();
    pause();
    EXPECT_EQ(search->queries(), (Queries{"py", "pyt"}));
}

TEST_F(SkillAutocompleteModelTest, ShowingWithAnEmptyQuerySearchesTheEmptyTextOnce) {
    model.start();
    pause();
    EXPECT_EQ(search->queries(), Queries{""});
}

TEST_F(SkillAutocompleteModelTest, OnlyTheNewestSearchDecidesTheSuggestions) {
    search->answer("py", {skillNamed("python-style")});
    search->answer("pyt", {skillNamed("pytest-helper")});
    search->hold("py");
    model.start();
    model.setQuery("py");
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->queries() == Queries{"py"}; }));
    model.setQuery("pyt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.suggestions().empty(); }));
    search->release("py");  // the older search ends last; its answer is dropped
    test::settle();
    EXPECT_EQ(namesOf(model.suggestions()), std::vector<std::string>{"pytest-helper"});
}

TEST_F(SkillAutocompleteModelTest, AFailedSearchOffersNothing) {
    search->answer("py", {skillNamed("python-style")});
    search->failWith("pyx");
    model.start();
    model.setQuery("py");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.suggestions().empty(); }));
    model.setQuery("pyx");
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.suggestions().empty(); }));
}

TEST_F(SkillAutocompleteModelTest, PickingAppendsEmptiesTheQueryAndSearchesAtOnceAndAfterThePause) {
    search->answer("py", {skillNamed("python-style"), skillNamed("pytest-helper")});
    model.setSelected({skillNamed("tone")});
    model.start();
    model.setQuery("py");
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.suggestions().size() == 2; }));
    QSignalSpy selectedChanges(&model, &SkillAutocompleteModel::selectedChanged);

    model.add(model.suggestions()[1]);
    EXPECT_EQ(namesOf(model.selected()), (std::vector<std::string>{"tone", "pytest-helper"}));
    EXPECT_EQ(selectedChanges.count(), 1);
    EXPECT_TRUE(model.query().isEmpty());
    test::settle();  // runs the search started at once, but no timer
    EXPECT_EQ(search->queries(), (Queries{"py", ""}));
    EXPECT_TRUE(model.suggestions().empty());
    EXPECT_TRUE(model.isSearchPending());
    pause();
    EXPECT_EQ(search->queries(), (Queries{"py", "", ""}));
}

// A skill counts as chosen by its name alone, also in another Unicode form of the same name.
TEST_F(SkillAutocompleteModelTest, PickingAChosenNameChangesNothing) {
    model.setSelected({skillNamed("caf\u00e9", "first")});
    model.start();
    model.setQuery("caf");
    pause();
    const auto before = search->queries();
    QSignalSpy changes(&model, &SkillAutocompleteModel::selectedChanged);

    model.add(skillNamed("cafe\u0301", "another description"));
    test::settle();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(model.selected().size(), 1u);
    EXPECT_EQ(model.query(), QStringLiteral("caf"));
    EXPECT_EQ(search->queries(), before);
    EXPECT_FALSE(model.isSearchPending());
}

TEST_F(SkillAutocompleteModelTest, RemovingDropsEveryEntryOfThatNameAndKeepsTheRest) {
    model.setSelected({skillNamed("a"), skillNamed("tone", "1"), skillNamed("b"), skillNamed("tone", "2")});
    model.setQuery("keep");
    model.remove(skillNamed("tone"));
    EXPECT_EQ(namesOf(model.selected()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(model.query(), QStringLiteral("keep"));
    test::settle();
    EXPECT_TRUE(search->queries().empty());
}

TEST_F(SkillAutocompleteModelTest, StoppingDropsThePendingAndTheRunningSearch) {
    search->answer("py", {skillNamed("python-style")});
    search->hold("py");
    model.start();
    model.setQuery("py");
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->queries() == Queries{"py"}; }));
    model.stop();
    search->release("py");
    model.setQuery("pyt");
    pause();
    EXPECT_TRUE(model.suggestions().empty());
    EXPECT_EQ(search->queries(), Queries{"py"});
}

}  // namespace
}  // namespace kelvra
