#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "detail_panel/detail_panel_fixture.h"
#include "presentation/design/error_banner.h"
#include "presentation/views/detail/detail_panel.h"
#include "presentation/views/detail/more_tab.h"
#include "presentation/views/detail/notes_tab.h"

namespace kelvra {
namespace {

using test::DetailPanelFixture;

using NotesTabTest = DetailPanelFixture;

TEST_F(NotesTabTest, BadgeAndAnEditorOverTheDraft) {
    NotesTab tab(design, model);
    tab.resize(400, 400);
    tab.show();
    auto* badge = find(&tab, "notes-privacy-badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->accessibleName(), QStringLiteral("Notes are private — AI never sees them."));
    EXPECT_EQ(find<QLabel>(&tab, "notes-privacy-text")->text(),
              QStringLiteral("Notes are private — AI never sees them."));
    QPlainTextEdit* editor = tab.editor();
    EXPECT_EQ(editor->objectName(), QStringLiteral("notes-editor"));
    EXPECT_TRUE(editor->toPlainText().isEmpty());
    EXPECT_TRUE(editor->placeholderText().isEmpty());
    EXPECT_GE(editor->height(), NotesTab::kEditorMinimumHeight);
    // The draft present when the tab opens goes to nobody.
    EXPECT_TRUE(model.noteUpdates.empty());

    editor->setFocus();
    QTest::keyClicks(editor, "C4");
    EXPECT_EQ(model.noteDraft_, "C4");
    EXPECT_EQ(model.noteUpdates, (std::vector<std::string>{"C", "C4"}));

    // Another concept's note loaded by the model shows and is handed on once.
    model.setNoteDraft("Stomata close at noon.");
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Stomata close at noon."));
    EXPECT_EQ(model.noteUpdates.back(), "Stomata close at noon.");
    EXPECT_EQ(model.noteUpdates.size(), 3u);
}

TEST_F(NotesTabTest, TheDraftOutlastsASwitchOfTabs) {
    model.showNode(concept_("Photosynthesis"));
    NodeDetailPanel panel(design, model, {}, {});
    panel.resize(420, 600);
    panel.show();
    model.setSelectedTab(DetailTab::notes);
    auto* editor = find<QPlainTextEdit>(&panel, "notes-editor");
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    QTest::keyClicks(editor, "Unsaved thought");
    model.setSelectedTab(DetailTab::more);
    QApplication::processEvents();
    model.setSelectedTab(DetailTab::notes);
    QApplication::processEvents();
    editor = find<QPlainTextEdit>(&panel, "notes-editor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Unsaved thought"));
}

class MoreTabTest : public DetailPanelFixture {
protected:
    std::vector<Uuid> taps;
    std::unique_ptr<MoreTab> makeTab(int width = 420) {
        auto tab =
            std::make_unique<MoreTab>(design, model, width, [this](const Uuid& id) { taps.push_back(id); });
        tab->resize(width, 600);
        tab->show();
        QApplication::processEvents();
        return tab;
    }
};

TEST_F(MoreTabTest, ColumnsFollowThePanelWidth) {
    const std::pair<double, int> rows[] = {{0, 1},   {449, 1}, {449.5, 1}, {450, 2},
                                           {899, 2}, {900, 3}, {1600, 3}};
    for (auto [width, columns] : rows) EXPECT_EQ(MoreTab::columnCount(width), columns) << width;

    for (int i = 0; i < 5; ++i) model.children_.push_back(concept_("Child " + std::to_string(i)));
    auto tab = makeTab(449);
    EXPECT_EQ(tab->columns(), 1);
    tab->setPanelWidth(900);
    tab->resize(900, 600);
    QApplication::processEvents();
    EXPECT_EQ(tab->columns(), 3);
    // Three cards share the first row, in the children's order.
    const auto id = [&](int i) {
        return QStringLiteral("child-card-") + QString::fromStdString(model.children_[i].id.toString());
    };
    EXPECT_EQ(find(tab.get(), id(0))->y(), find(tab.get(), id(2))->y());
    EXPECT_LT(find(tab.get(), id(0))->x(), find(tab.get(), id(1))->x());
    EXPECT_GT(find(tab.get(), id(3))->y(), find(tab.get(), id(0))->y());
}

TEST_F(MoreTabTest, CardsByStateAndWhatAClickDoes) {
    auto flagged = concept_("Chlorophyll", NodeState::flagged);
    auto preview = concept_("Calvin cycle", NodeState::preview);
    auto expanded = concept_("Light reactions", NodeState::expanded);
    model.children_ = {flagged, preview, expanded};
    auto tab = makeTab();
    const auto card = [&](const NodeInfo& n) {
        return find<ChildConceptCard>(
            tab.get(), QStringLiteral("child-card-") + QString::fromStdString(n.id.toString()));
    };
    EXPECT_EQ(card(flagged)->accessibleName(), QStringLiteral("Flagged incorrect, Chlorophyll"));
    EXPECT_NE(card(flagged)->findChild<QWidget*>("child-card-flag"), nullptr);
    EXPECT_EQ(card(flagged)->findChild<QWidget*>("child-card-chevron"), nullptr);
    EXPECT_EQ(card(preview)->accessibleName(), QStringLiteral("Calvin cycle"));
    EXPECT_NE(card(preview)->findChild<QWidget*>("child-card-chevron"), nullptr);
    EXPECT_EQ(card(expanded)->findChild<QWidget*>("child-card-chevron"), nullptr);
    EXPECT_EQ(card(expanded)->findChild<QWidget*>("child-card-flag"), nullptr);
    click(card(preview));
    EXPECT_EQ(taps, std::vector<Uuid>{preview.id});
}

TEST_F(MoreTabTest, PlaceholdersWhileGeneratingAndAHintWithoutChildren) {
    auto tab = makeTab();
    EXPECT_TRUE(shows(tab.get(), "more-empty"));
    EXPECT_EQ(find<QLabel>(tab.get(), "more-empty")->text(),
              QStringLiteral("No sub-concepts yet. Click “Expand” to generate them."));
    model.set(model.generating_, true, DetailField::generating);
    EXPECT_EQ(tab->findChildren<QWidget*>("child-card-loading").size(), 3);
    EXPECT_FALSE(shows(tab.get(), "more-empty"));
    model.set(model.children_, std::vector<NodeInfo>{concept_("Calvin cycle")}, DetailField::children);
    QApplication::processEvents();
    EXPECT_EQ(tab->findChildren<ChildConceptCard*>().size(), 1);
    int loading = 0;
    for (QWidget* w : tab->findChildren<QWidget*>("child-card-loading"))
        loading += w->isVisibleTo(tab.get()) ? 1 : 0;
    EXPECT_EQ(loading, 0);
}

TEST_F(MoreTabTest, TheAddFieldSubmitsAndShowsTheRefusal) {
    auto tab = makeTab();
    QLineEdit* field = tab->field();
    auto* add = find<QAbstractButton>(tab.get(), "add-concept-button");
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Add a concept…"));
    EXPECT_FALSE(add->isEnabled());
    field->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(add->isEnabled());

    // Return submits even a blank title; the refusal shows under the field, which keeps its text.
    model.refusal = "Please enter a concept title.";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(model.addedTitles, std::vector<std::string>{" \t "});
    EXPECT_TRUE(shows(tab.get(), "add-concept-error"));
    EXPECT_EQ(find<QLabel>(tab.get(), "add-concept-error")->text(),
              QStringLiteral("Please enter a concept title."));
    EXPECT_EQ(field->text(), QStringLiteral(" \t "));

    // An accepted title empties the field and the refusal goes.
    field->clear();
    QTest::keyClicks(field, "  Stomata ");
    EXPECT_TRUE(add->isEnabled());
    model.refusal.reset();
    click(add);
    EXPECT_EQ(model.addedTitles.back(), "  Stomata ");
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(shows(tab.get(), "add-concept-error"));
}

TEST_F(MoreTabTest, TheModelsErrorShowsAtTheBottomWithoutButtons) {
    auto tab = makeTab();
    EXPECT_EQ(tab->findChild<ErrorBanner*>(), nullptr);
    model.set(model.errorMessage_, std::optional<std::string>("The concept could not be saved."),
              DetailField::errorMessage);
    auto* banner = find<ErrorBanner>(tab.get(), "error-banner");
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->message(), QStringLiteral("The concept could not be saved."));
    EXPECT_TRUE(banner->isStaticText());
    EXPECT_EQ(banner->findChild<QWidget*>("error-banner-dismiss"), nullptr);
    model.set(model.errorMessage_, std::optional<std::string>(), DetailField::errorMessage);
    QApplication::processEvents();
    EXPECT_EQ(tab->findChild<ErrorBanner*>(), nullptr);
}

}  // namespace
}  // namespace kelvra
