/*
 * Drives a real NodeDetailPanel over the fixture's models and checks both what the panel shows and
 * what reaches the models, the store and the host's callbacks. A test stores or shows a concept,
 * makes a panel, then acts through controls found by object name or through the models, and reads
 * back visibility, text or stored state. The switches of the test class must be set before the
 * panel is made, because some are read only at that moment. Work that passes through the store or
 * the fake service needs settle() before its result is read. The Markdown and breadcrumb tests
 * work without a panel.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>

#include "detail_panel/detail_panel_fixture.h"
#include "presentation/design/sv_tab_bar.h"
#include "presentation/design/text_link_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/detail/breadcrumb_view.h"
#include "presentation/views/detail/detail_panel.h"
#include "presentation/views/detail/detail_widgets.h"
#include "presentation/views/detail/markdown_copy.h"
#include "presentation/views/detail/more_tab.h"
#include "presentation/views/detail/node_options_menu.h"
#include "support/png_grab.h"

namespace kelvra {
namespace {

using test::DetailPanelFixture;

// The callbacks handed to a panel capture the test object, so a panel must not outlive it. The
// tests keep each panel in a local variable, which ends before the test object does.
class DetailPanelTest : public DetailPanelFixture {
protected:
    // The callbacks add to these records and nothing resets them, so panels made in the same test
    // share one tally.
    std::vector<Uuid> navigations;
    int histories = 0;
    int exports = 0;
    int shares = 0;
    std::vector<std::pair<std::string, std::string>> reviews;
    // Counts over all panels of a test, so an expected count of 1 holds only where a single panel
    // is made.
    int conceptTabsMade = 0;
    // The submit action given to the Concept tab of the panel made last; empty until a panel has
    // asked for its tab.
    std::function<void()> conceptSubmit;
    // Read through a callback whenever the panel asks, unlike offerReview.
    bool iconSetting = true;
    // Read once, inside makePanel(); changing it later does not affect a panel that already
    // exists.
    bool offerReview = true;

    // Builds and shows a panel whose actions only record their calls and whose Concept tab is a
    // plain label. Models come from the fixture, so whatever was loaded before the call is what
    // the panel starts with.
    std::unique_ptr<NodeDetailPanel> makePanel() {
        DetailPanelActions actions{
            .onNavigate = [this](const Uuid& id) { navigations.push_back(id); },
            .onShowHistory = [this] { ++histories; },
            .onExport = [this] { ++exports; },
            .onShareImage = [this] { ++shares; },
            .onRequestReview = {},
        };
        // Without this step the callback stays an empty std::function, which is how a host says
        // that it offers no review.
        if (offerReview)
            actions.onRequestReview = [this](const std::string& t, const std::string& b) {
                reviews.emplace_back(t, b);
            };
        // No clipboard is passed in, and the menu test then finds the copied text on the
        // application's clipboard.
        DetailPanelParts parts{
            .makeConceptTab =
                [this](std::function<void()> onSubmit) {
                    ++conceptTabsMade;
                    conceptSubmit = std::move(onSubmit);
                    // The label is made without a parent. The tests look it up beneath the panel,
                    // so the panel has to take it into its own widget tree.
                    auto* tab = new QLabel(QStringLiteral("The concept's explanation"));
                    tab->setObjectName(QStringLiteral("concept-tab"));
                    return tab;
                },
            .conceptIconsEnabled = [this] { return iconSetting; },
            .clipboard = nullptr,
        };
        auto panel =
            std::make_unique<NodeDetailPanel>(design, models(), std::move(actions), std::move(parts));
        panel->resize(420, 640);
        panel->show();
        return panel;
    }
    // Keeps the order of the bar, so comparing the result checks the order of the tabs as well as
    // which ones are there.
    static QStringList tabIds(const NodeDetailPanel& panel) {
        QStringList ids;
        for (const SVTab& tab : panel.tabBar()->tabs()) ids << tab.id;
        return ids;
    }
};

// The panel is made before any concept is loaded and kept throughout, so the later checks cover
// the change from empty to filled and back on a live panel.
TEST_F(DetailPanelTest, WithoutAConceptOnlyTheEmptyStateShows) {
    auto panel = makePanel();
    EXPECT_TRUE(shows(panel.get(), "detail-empty"));
    EXPECT_EQ(find<QLabel>(panel.get(), "detail-empty-title")->text(), QStringLiteral("Select a concept"));
    EXPECT_EQ(find<QLabel>(panel.get(), "detail-empty-text")->text(),
              QStringLiteral("Click a node on the canvas to see its explanation, chat, and notes."));
    EXPECT_FALSE(shows(panel.get(), "detail-title"));
    EXPECT_FALSE(shows(panel.get(), "detail-tabs"));
    EXPECT_FALSE(shows(panel.get(), "node-options-menu"));

    showConcept("Photosynthesis");
    EXPECT_FALSE(shows(panel.get(), "detail-empty"));
    EXPECT_TRUE(shows(panel.get(), "detail-title"));
    // Loading no id is how a concept is deselected.
    loadAndSettle(std::nullopt);
    EXPECT_TRUE(shows(panel.get(), "detail-empty"));
}

// The tab needs both conditions: quizzes switched on, and a concept that is expanded or flagged.
// An expanded concept with quizzes off has no tab, nor has a preview with quizzes on.
TEST_F(DetailPanelTest, TheQuizTabIsListedOnlyWhileAQuizCanBeHad) {
    struct Row {
        const char* name;
        bool quizzesOn;
        NodeState state;
        bool listed;
    };
    const Row rows[] = {
        {"quizzes off", false, NodeState::expanded, false}, {"preview", true, NodeState::preview, false},
        {"generating", true, NodeState::generating, false}, {"expanded", true, NodeState::expanded, true},
        {"flagged", true, NodeState::flagged, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set before the concept is loaded and the panel made, so both work with this row's
        // setting.
        quizzesOn = row.quizzesOn;
        showConcept(row.name, row.state);
        auto panel = makePanel();
        const QStringList expected = row.listed ? QStringList{"concept", "more", "notes", "quiz"}
                                                : QStringList{"concept", "more", "notes"};
        EXPECT_EQ(tabIds(*panel), expected);
        // Index 1 is the More tab in both expected lists, since the quiz tab is added at the end.
        EXPECT_EQ(panel->tabBar()->tabs()[1].title, QStringLiteral("More…"));
        // Each tab button carries its id and "-tab".
        for (const QString& id : expected)
            EXPECT_NE(find(panel.get(), id + "-tab"), nullptr) << id.toStdString();
    }
}

TEST_F(DetailPanelTest, TheQuizTabCarriesTheBadgeAndAnUnofferedQuizShowsTheConceptTab) {
    const NodeInfo node = storeConcept("Photosynthesis");
    // The attempt is padded to five entries, so two questions are answered and three are open. The
    // right option is at position 1, which makes the first answer right and the second wrong. The
    // badge of 2/5 therefore counts answered questions, as the number of right ones would give
    // 1/5.
    storeQuiz(node.id, 5, {1, 0});
    // The load comes after the quiz is stored, so that the models read the quiz along with the
    // concept.
    loadAndSettle(node.id);
    auto panel = makePanel();
    EXPECT_EQ(panel->tabBar()->tabs().back().badge, std::optional<QString>(QStringLiteral("2/5")));

    click(find<QAbstractButton>(panel.get(), "quiz-tab"));
    // The model holds the tab that was chosen and the panel the tab it displays. They agree here,
    // but can part once the chosen tab is no longer offered.
    EXPECT_EQ(model->selectedTab(), DetailTab::quiz);
    EXPECT_EQ(panel->shownTab(), DetailTab::quiz);
    EXPECT_TRUE(shows(panel.get(), "quiz-score"));

    // The concept turns into a preview: no Quiz tab, nothing marked selected, the Concept tab shows.
    changeStored(node.id, [](NodeInfo& n) { n.state = NodeState::preview; });
    EXPECT_EQ(tabIds(*panel), (QStringList{"concept", "more", "notes"}));
    // The Concept page stands in for the missing quiz without its tab being underlined as if the
    // user had chosen it.
    EXPECT_TRUE(panel->tabBar()->underlineGeometry().isEmpty());
    EXPECT_EQ(panel->shownTab(), DetailTab::concept_);
    EXPECT_TRUE(shows(panel.get(), "concept-tab"));
}

TEST_F(DetailPanelTest, TabsSwitchThroughTheModelAndTheConceptTabIsMadeOnce) {
    showConcept("Photosynthesis");
    auto panel = makePanel();
    EXPECT_EQ(conceptTabsMade, 1);
    EXPECT_TRUE(shows(panel.get(), "concept-tab"));
    // The round returns to the Concept tab once, so the count after the loop also shows that
    // coming back reuses the widget made at the start.
    for (const char* id : {"more", "notes", "concept", "more"}) {
        click(find<QAbstractButton>(panel.get(), QString::fromLatin1(id) + "-tab"));
        // A click must reach the model as well as the page on display; checking only one would
        // miss a panel that switches by itself.
        EXPECT_EQ(NodeDetailPanel::tabId(model->selectedTab()), QString::fromLatin1(id));
        EXPECT_EQ(NodeDetailPanel::tabId(panel->shownTab()), QString::fromLatin1(id));
    }
    EXPECT_EQ(conceptTabsMade, 1);
    // An unknown id gives no value rather than a default tab, so a caller must check the result
    // unless it knows the id to be listed.
    EXPECT_EQ(NodeDetailPanel::tabFromId("nothing"), std::nullopt);
}

// The steps run on one panel and build on each other: each starts from the stored title, the draft
// and the open or closed edit that the step before left behind. Moving or removing one changes
// what the later ones expect.
TEST_F(DetailPanelTest, TitleEditingKeys) {
    const NodeInfo node = showConcept("Photosynthesis");
    // Reads the store anew each time, because the NodeInfo values held by the test are copies that
    // keep their old title after a rename.
    const auto storedTitle = [this](const NodeInfo& n) { return store->fetch(n.id)->title; };
    auto panel = makePanel();
    auto* title = find(panel.get(), "detail-title");
    // The title is a control that renames, and the tab bar has a name.
    QAccessibleInterface* titleAccessible = QAccessible::queryAccessibleInterface(title);
    // The same interface is asked again after the rename further down, so its name has to follow
    // the title.
    ASSERT_TRUE(titleAccessible);
    EXPECT_EQ(titleAccessible->role(), QAccessible::Button);
    EXPECT_EQ(titleAccessible->text(QAccessible::Name), QStringLiteral("Photosynthesis"));
    EXPECT_EQ(titleAccessible->text(QAccessible::Description), QStringLiteral("Rename this concept"));
    EXPECT_EQ(find(panel.get(), "detail-tabs")->accessibleName(), QStringLiteral("Concept sections"));
    QTest::mouseDClick(title, Qt::LeftButton);
    ASSERT_TRUE(panel->isEditingTitle());
    QLineEdit* field = panel->titleField();
    EXPECT_TRUE(shows(panel.get(), "detail-title-edit"));
    EXPECT_EQ(field->text(), QStringLiteral("Photosynthesis"));

    // Escape ends the edit, renames nothing, and keeps the typed draft for the next edit.
    field->selectAll();
    // With all the text selected, the first key replaces the old title, so the draft becomes
    // exactly "Light reactions".
    QTest::keyClicks(field, "Light reactions");
    QTest::keyClick(field, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(panel->isEditingTitle());
    EXPECT_EQ(storedTitle(node), "Photosynthesis");
    // An undo is on offer after a rename, so its absence shows that none was carried out, which an
    // unchanged title alone would not.
    EXPECT_FALSE(edits->pendingRenameUndo());
    EXPECT_EQ(model->titleDraft(), "Light reactions");
    QTest::mouseDClick(title, Qt::LeftButton);
    // The field opens with the kept draft, although the stored title is still "Photosynthesis".
    EXPECT_EQ(field->text(), QStringLiteral("Light reactions"));

    // Return renames with the draft as it stands (the rename trims it); an empty draft renames
    // nothing.
    QTest::keyClicks(field, "  ");
    // The draft now carries two extra spaces, while the title stored below comes out as "Light
    // reactions" without them.
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_FALSE(panel->isEditingTitle());
    EXPECT_EQ(storedTitle(node), "Light reactions");
    ASSERT_TRUE(edits->pendingRenameUndo());
    EXPECT_EQ(titleAccessible->text(QAccessible::Name), QStringLiteral("Light reactions"));
    panel->beginTitleEdit();
    field->clear();
    // QLineEdit::clear() emits textChanged but not textEdited. Emptying the draft in the model as
    // well makes the step independent of which signal the panel follows.
    model->setTitleDraft("");
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(storedTitle(node), "Light reactions");

    // The keyboard reaches the rename from the focused title.
    title->setFocus();
    QTest::keyClick(title, Qt::Key_F2);
    // This edit stays open and is the one the next step carries on under another concept.
    EXPECT_TRUE(panel->isEditingTitle());

    // An edit left open shows the next concept's draft and renames whichever concept is loaded.
    const NodeInfo other = showConcept("Cell biology");
    EXPECT_EQ(field->text(), QStringLiteral("Cell biology"));
    // The keys are added after the loaded title, which gives "Cell biology basics".
    QTest::keyClicks(field, " basics");
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(storedTitle(other), "Cell biology basics");
    // The edit was begun while this concept was loaded, so it is the one a rename bound to the
    // start of the edit would have changed.
    EXPECT_EQ(storedTitle(node), "Light reactions");

    // Without a concept a commit only ends the edit.
    panel->beginTitleEdit();
    QTest::keyClicks(field, " again");
    // The concept goes away between typing and Return, so the commit finds a draft but nothing to
    // rename. Both stored titles are checked afterwards, as either could be hit by mistake.
    loadAndSettle(std::nullopt);
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_FALSE(panel->isEditingTitle());
    EXPECT_EQ(storedTitle(other), "Cell biology basics");
    EXPECT_EQ(storedTitle(node), "Light reactions");
}

TEST_F(DetailPanelTest, FlaggedConceptsShowTheMarkAndOfferToUnmark) {
    const NodeInfo node = showConcept("Photosynthesis", NodeState::flagged);
    auto panel = makePanel();
    EXPECT_TRUE(shows(panel.get(), "detail-flag-mark"));
    QMenu menu;
    // buildMenu() fills a menu supplied by the caller, so items can be read and triggered without
    // opening a popup, which would wait for input.
    panel->optionsMenu()->buildMenu(menu);
    EXPECT_EQ(menu.findChild<QAction*>("option-toggle-flag")->text(), QStringLiteral("Unmark incorrect"));
    menu.findChild<QAction*>("option-toggle-flag")->trigger();
    settle();
    // Unmarking takes the concept back to expanded, the state that the Quiz tab also accepts.
    EXPECT_EQ(store->fetch(node.id)->state, NodeState::expanded);
    EXPECT_FALSE(shows(panel.get(), "detail-flag-mark"));
    QMenu again;
    // Labels are fixed when a menu is built, so the new wording is looked for in a second menu
    // built after the change.
    panel->optionsMenu()->buildMenu(again);
    EXPECT_EQ(again.findChild<QAction*>("option-toggle-flag")->text(), QStringLiteral("Mark incorrect"));
}

// An icon shows only when the setting is on and the name is a symbol that can be drawn. A missing,
// empty or unknown name leaves the icon hidden instead of an empty space or a placeholder.
TEST_F(DetailPanelTest, TheIconNeedsTheSettingAndAKnownSymbol) {
    struct Row {
        const char* name;
        bool setting;
        std::optional<std::string> icon;
        bool shown;
    };
    const Row rows[] = {
        {"known symbol", true, "sparkles", true},
        {"setting off", false, "sparkles", false},
        {"no icon", true, std::nullopt, false},
        {"empty name", true, "", false},
        {"unknown symbol", true, "no.such.symbol", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        iconSetting = row.setting;
        const NodeInfo node = storeConcept("Photosynthesis");
        // storeConcept() takes no icon, so it is written in a second step; each row uses a concept
        // of its own, and no icon carries over from the row before.
        changeStored(node.id, [&](NodeInfo& n) { n.iconName = row.icon; });
        // Storing a concept does not show it; without this load the panel would still have the
        // previous row's concept or none.
        loadAndSettle(node.id);
        auto panel = makePanel();
        EXPECT_EQ(shows(panel.get(), "detail-icon"), row.shown);
    }
}

TEST_F(DetailPanelTest, MenuItemsInOrderAndWhatTheyCall) {
    showConcept("Photosynthesis", NodeState::expanded, nullptr, "Plants turn light into sugar.");
    for (bool review : {true, false}) {
        SCOPED_TRACE(review ? "with review" : "without review");
        offerReview = review;
        // Each round needs a new panel, because whether a review is offered is settled when the
        // panel is made.
        auto panel = makePanel();
        QMenu menu;
        panel->optionsMenu()->buildMenu(menu);
        QStringList items;
        // Folds each entry into one string, "objectName=text" or "|" for a separator, so a single
        // comparison covers order, ids and labels.
        for (QAction* action : menu.actions())
            items << (action->isSeparator() ? QStringLiteral("|")
                                            : action->objectName() + "=" + action->text());
        QStringList expected{"option-regenerate=Regenerate", "option-toggle-flag=Mark incorrect",
                             "option-history=History", "|"};
        // The review entry comes directly after the separator; without it the separator stays and
        // Copy follows.
        if (review) expected << QStringLiteral("option-submit-review=Submit for Review… ($7.99)");
        expected << "option-copy=Copy as Markdown"
                 << "option-share-image=Share as Image…"
                 << "option-export=Export…";
        EXPECT_EQ(items, expected);
        for (QAction* action : menu.actions()) EXPECT_TRUE(action->isEnabled());
        EXPECT_EQ(panel->optionsMenu()->accessibleName(), QStringLiteral("More actions"));
    }

    // The loop ended with the review switched off, so it is switched on again for the panel whose
    // items are triggered.
    offerReview = true;
    auto panel = makePanel();
    QMenu menu;
    panel->optionsMenu()->buildMenu(menu);
    for (const char* id : {"option-regenerate", "option-history", "option-share-image", "option-export",
                           "option-submit-review", "option-copy"})
        menu.findChild<QAction*>(id)->trigger();
    // Triggering only starts the generation. This has to be checked before settle(), which lets
    // the work finish.
    EXPECT_TRUE(generation->isGenerating()) << "a new explanation is being written";
    settle();
    EXPECT_EQ(service.streamedCount(), 1u);
    EXPECT_EQ(histories, 1);
    EXPECT_EQ(shares, 1);
    EXPECT_EQ(exports, 1);
    ASSERT_EQ(reviews.size(), 1u);
    // The review and the copy were triggered before settle() let the new explanation finish, and
    // both are expected to carry the content the concept was stored with.
    EXPECT_EQ(reviews[0],
              std::make_pair(std::string("Photosynthesis"), std::string("Plants turn light into sugar.")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("# Photosynthesis\n\nPlants turn light into sugar."));

    // The Concept tab's own review action opens the same request; without content the body is empty.
    showConcept("Chlorophyll");
    // Holds the action of the panel made last. Calling it after another concept is shown checks
    // that it takes the concept loaded at the time of the call, not the one present when the tab
    // was made.
    ASSERT_TRUE(conceptSubmit);
    conceptSubmit();
    EXPECT_EQ(reviews.back(), std::make_pair(std::string("Chlorophyll"), std::string()));
}

// The document is "# " and the title, followed by a blank line and the content if there is any.
// Missing and empty content give the same result, an empty title still leaves "# ", and nothing is
// trimmed or escaped.
TEST(MarkdownCopyTest, Documents) {
    struct Row {
        const char* name;
        std::string title;
        std::optional<std::string> content;
        const char* expected;
    };
    const Row rows[] = {
        {"title and content", "Photosynthesis", "Light to sugar.\nIn leaves.",
         "# Photosynthesis\n\nLight to sugar.\nIn leaves."},
        {"no content", "Photosynthesis", std::nullopt, "# Photosynthesis"},
        {"empty content", "Photosynthesis", "", "# Photosynthesis"},
        {"empty title", "", "Body", "# \n\nBody"},
        {"markdown kept as typed", "*Cells* # 2\nline", "  spaced  \n",
         "# *Cells* # 2\nline\n\n  spaced  \n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MarkdownCopy::document(row.title, row.content), QString::fromUtf8(row.expected));
    }
    // Copying replaces every format the clipboard held.
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard takes ownership of this object in setMimeData(), so the test must not delete
    // it.
    auto* held = new QMimeData;
    held->setHtml(QStringLiteral("<b>old</b>"));
    held->setText(QStringLiteral("old"));
    clipboard->setMimeData(held);
    MarkdownCopy::copy(*clipboard, "Cells", std::nullopt);
    EXPECT_EQ(clipboard->text(), QStringLiteral("# Cells"));
    EXPECT_FALSE(clipboard->mimeData()->hasHtml());
}

// Tests the view by itself with made-up segments. Every segment but the last becomes a link named
// after its node id, and the last is plain text under a fixed name.
TEST_F(DetailPanelTest, BreadcrumbLinksAncestorsAndEndsWithTheConcept) {
    const std::vector<BreadcrumbSegment> path{
        {Uuid::random(), "Biology"}, {Uuid::random(), "Plants"}, {Uuid::random(), "Photosynthesis"}};
    std::vector<Uuid> taps;
    BreadcrumbView view(design, path, [&](const Uuid& id) { taps.push_back(id); });
    view.resize(400, 40);
    view.show();
    const QString first = QStringLiteral("breadcrumb-") + QString::fromStdString(path[0].nodeId.toString());
    const QString second = QStringLiteral("breadcrumb-") + QString::fromStdString(path[1].nodeId.toString());
    // Pins the written form of an id within an object name: 36 characters, hexadecimal digits in
    // upper case, and hyphens.
    EXPECT_TRUE(first.contains(QRegularExpression("^breadcrumb-[0-9A-F-]{36}$")));
    // Link, chevron, link, chevron, plain text, in that order.
    QStringList order;
    // Walks the layout because its order is what the reader sees. Each item is taken to hold a
    // widget; a spacer would give a null pointer here.
    for (int i = 0; i < view.layout()->count(); ++i) {
        QWidget* w = view.layout()->itemAt(i)->widget();
        // Chevrons are told apart by type and listed by symbol name, the other parts by object
        // name.
        if (auto* symbol = qobject_cast<SymbolView*>(w))
            order << symbol->symbolName();
        else
            order << w->objectName();
    }
    EXPECT_EQ(order, (QStringList{first, "chevron.right", second, "chevron.right", "breadcrumb-current"}));
    EXPECT_EQ(find<QLabel>(&view, "breadcrumb-current")->text(), QStringLiteral("Photosynthesis"));
    click(find<QAbstractButton>(&view, second));
    EXPECT_EQ(taps, std::vector<Uuid>{path[1].nodeId});

    // A root alone: its title, no chevron, no link.
    view.setSegments({path[0]});
    QApplication::processEvents();
    // findChildren() also returns hidden widgets, so the old links and chevrons must be gone from
    // the view, not merely out of sight.
    EXPECT_EQ(view.findChildren<QAbstractButton*>().size(), 0);
    EXPECT_EQ(view.findChildren<SymbolView*>().size(), 0);

    // A long path wraps onto a second line 2 below the first, keeping its order.
    std::vector<BreadcrumbSegment> longPath;
    for (int i = 0; i < 8; ++i) longPath.push_back({Uuid::random(), "Ancestor number " + std::to_string(i)});
    view.setSegments(longPath);
    // The height is asked for the new width first, so the view is tall enough for the wrapped
    // lines when it is laid out.
    view.resize(260, view.heightForWidth(260));
    QApplication::processEvents();
    const auto links = view.findChildren<TextLinkButton*>();
    // Eight segments give seven links, as the last segment is the concept itself.
    ASSERT_EQ(links.size(), 7);
    // More than two link heights cannot be reached by a single line.
    EXPECT_GT(view.heightForWidth(260), links[0]->height() * 2);
    int tops = 0;
    // Counts how often a link sits lower than the one before it. The links come in the order of
    // the path, so each step down is a line break, and one is enough to prove wrapping.
    for (int i = 1; i < static_cast<int>(links.size()); ++i)
        tops += links[i]->y() > links[i - 1]->y() ? 1 : 0;
    EXPECT_GE(tops, 1);

    // A root title far longer than the panel is wide wraps inside the panel, link and concept alike.
    std::string longTitle;
    // Sixty repeats of 22 characters make a title of 1320 characters, far too long for one line at
    // a width of 800.
    for (int i = 0; i < 60; ++i) longTitle += "Distributed consensus ";
    view.setSegments({{Uuid::random(), longTitle}, {Uuid::random(), longTitle}});
    EXPECT_LE(view.minimumSizeHint().width(), 800) << "the path never makes the window wider";
    view.resize(800, view.heightForWidth(800));
    QApplication::processEvents();
    int shown = 0;
    for (QWidget* part : view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Hidden children are passed over, so only the parts of the path now on display are
        // measured and counted.
        if (part->isHidden()) continue;
        ++shown;
        // QRect::right() is left plus width minus one, so a part that reaches the edge of an 800
        // wide view ends at 799.
        EXPECT_LE(part->geometry().right(), 799) << part->objectName().toStdString() << " runs past the edge";
    }
    // The link, the chevron and the concept's own title.
    EXPECT_EQ(shown, 3);
    TextLinkButton* rootLink = nullptr;
    // A path of two segments has one visible link, so the loop ends with exactly that one.
    for (auto* link : view.findChildren<TextLinkButton*>())
        if (!link->isHidden()) rootLink = link;
    ASSERT_TRUE(rootLink);
    EXPECT_GT(rootLink->height(), 3 * rootLink->fontMetrics().height()) << "the long title wraps onto lines";
}

TEST_F(DetailPanelTest, ThePathEndsWithTheConceptAndItsLinksNavigate) {
    const NodeInfo root = showConcept("Biology");
    // The same panel stays open when the child is shown below, so the path has to be rebuilt in
    // place.
    auto panel = makePanel();
    // A root's path is its own title alone: no link.
    EXPECT_TRUE(shows(panel.get(), "breadcrumb"));
    EXPECT_EQ(find<QLabel>(panel.get(), "breadcrumb-current")->text(), QStringLiteral("Biology"));
    EXPECT_TRUE(find(panel.get(), "breadcrumb")->findChildren<QAbstractButton*>().empty());

    showConcept("Photosynthesis", NodeState::expanded, &root);
    EXPECT_EQ(find<QLabel>(panel.get(), "breadcrumb-current")->text(), QStringLiteral("Photosynthesis"));
    // The link is found by the root's id, not its title, so two concepts with the same title would
    // stay distinct.
    click(find<QAbstractButton>(panel.get(),
                                QStringLiteral("breadcrumb-") + QString::fromStdString(root.id.toString())));
    // The callback in this test only records the id; loading the target is left to the host.
    EXPECT_EQ(navigations, std::vector<Uuid>{root.id});
}

// Fills one concept with something for each part of the panel: two ancestors, a flag, an icon, a
// note, a started quiz and four children in differing states. The pictures are taken tab by tab,
// in normal and enlarged text, and last without a concept.
TEST_F(DetailPanelTest, Screenshots) {
    const NodeInfo biology = storeConcept("Biology");
    const NodeInfo plants = storeConcept("Plants", NodeState::expanded, &biology);
    const NodeInfo node = storeConcept("Photosynthesis", NodeState::flagged, &plants);
    changeStored(node.id, [](NodeInfo& n) { n.iconName = "sparkles"; });
    noteStore->upsert(node.id, "Chlorophyll absorbs red and blue light.\nAsk about C4 plants in class.");
    // One answer is given, at position 2 where 1 is right, so the picture has one wrong answer and
    // four open questions.
    storeQuiz(node.id, 5, {2});
    storeConcept("Light-dependent reactions", NodeState::expanded, &node);
    storeConcept("Calvin cycle", NodeState::preview, &node);
    storeConcept("Chlorophyll and accessory pigments in the thylakoid membrane", NodeState::flagged, &node);
    storeConcept("C4 and CAM plants", NodeState::preview, &node);
    // One load after everything is stored, so the models read the note, the quiz and the children
    // together.
    loadAndSettle(node.id);
    design.accessibility().setReduceMotion(true);  // the tab underline stands at its place at once
    auto panel = makePanel();
    panel->resize(520, 720);
    for (const char* id : {"quiz", "notes", "more"}) {
        // The result is used without a check, which holds because every id in the list names a
        // tab.
        model->setSelectedTab(*NodeDetailPanel::tabFromId(QString::fromLatin1(id)));
        // Lets the panel handle the tab change and its new layout before it is drawn.
        QApplication::processEvents();
        test::grabInBothAppearances(design, panel.get(),
                                    QStringLiteral("detail-panel-") + QString::fromLatin1(id));
    }
    // The loop ended on the More tab, and each stored child has a card there, whatever its state.
    EXPECT_EQ(panel->findChildren<ChildConceptCard*>().size(), 4);
    // Text at one and a half times its size.
    design.accessibility().setTextScale(1.5);
    for (const char* id : {"quiz", "more"}) {
        model->setSelectedTab(*NodeDetailPanel::tabFromId(QString::fromLatin1(id)));
        QApplication::processEvents();
        test::grabInBothAppearances(design, panel.get(),
                                    QStringLiteral("detail-panel-large-") + QString::fromLatin1(id));
    }
    // Back to normal size, since the panel is used once more for the empty picture.
    design.accessibility().setTextScale(1.0);
    loadAndSettle(std::nullopt);
    test::grabInBothAppearances(design, panel.get(), QStringLiteral("detail-panel-empty"));
}

}  // namespace
}  // namespace kelvra
