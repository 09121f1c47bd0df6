/*
 * Checks that NodeDetailPanelModel gives a view one place to read and change the concept, quiz,
 * notes and edits models, and that it passes their changes on as DetailField values. The models
 * beneath are real ones sharing an in-memory store. Loads and added children finish later through
 * the event loop, so each test starts the work, waits with qWaitFor until the result can be seen,
 * and only then compares. Reported fields gather in one list, which a test clears before it asks
 * for an exact set.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "domain/usecases/add_manual_child_use_case.h"
#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/node_detail/concept_notes_model.h"
#include "presentation/viewmodels/node_detail/concept_quiz_model.h"
#include "presentation/viewmodels/node_detail/node_detail_view_model.h"
#include "presentation/views/detail/node_detail_panel_model.h"

namespace kelvra {
namespace {

// The panel's model over a real concept model on an in-memory store.
class NodeDetailPanelModelTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, and the initializers below use this
    // controller and the repository over it, so both have to come first.
    std::shared_ptr<PersistenceController> controller = std::make_shared<PersistenceController>(true);
    std::shared_ptr<SqliteNodeRepository> nodes = std::make_shared<SqliteNodeRepository>(controller);
    NodeDetailViewModel model{[this] {
        NodeDetailDependencies deps;
        deps.nodes = nodes;
        deps.chats = std::make_shared<SqliteChatRepository>(controller);
        deps.notes = std::make_shared<SqliteNoteRepository>(controller);
        deps.versions = std::make_shared<SqliteNodeVersionRepository>(controller);
        return deps;
    }()};
    // Only the switch for quizzes is supplied, which is enough for quizAvailable() to be true for
    // an expanded concept.
    ConceptQuizModel quiz{model.selection(), [] {
                              ConceptQuizDependencies deps;
                              deps.quizzesEnabled = [] { return true; };
                              return deps;
                          }()};
    ConceptNotesModel notes{model.selection(), {}};
    // Adding a child writes through the same repository the concept model reads, so a new child
    // can turn up in panel.children().
    ConceptEditsModel edits{model.selection(), [this] {
                                ConceptEditsDependencies deps;
                                deps.addManualChild = std::make_shared<AddManualChildUseCase>(nodes);
                                return deps;
                            }()};
    // Declared after the four models it is built on, so it is destroyed before them.
    NodeDetailPanelModel panel{model, quiz, notes, edits};
    std::vector<DetailField> changes;

    void SetUp() override {
        // Connected only after everything is built, so the list starts empty and holds nothing
        // reported during construction.
        QObject::connect(&panel, &DetailPanelModel::changed, &panel,
                         [this](DetailField f) { changes.push_back(f); });
    }
    // Writes to the repository only; the panel knows nothing of the concept until a test loads it.
    NodeInfo stored(const std::string& title) {
        NodeInfo node;
        node.id = Uuid::random();
        node.title = title;
        node.state = NodeState::expanded;
        nodes->create(node);
        return node;
    }
    // True if the field was reported at least once since the list was last cleared; order and
    // repeats do not matter.
    bool saw(DetailField field) const {
        return std::find(changes.begin(), changes.end(), field) != changes.end();
    }
};

TEST_F(NodeDetailPanelModelTest, ReadsThroughAndPassesChangesOn) {
    const NodeInfo root = stored("Photosynthesis");
    model.load(root.id);
    // load() returns before the concept is there, so the wait runs the event loop until it
    // arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.node().has_value(); }));
    EXPECT_EQ(panel.node()->title, "Photosynthesis");
    EXPECT_EQ(panel.titleDraft(), "Photosynthesis");
    EXPECT_TRUE(saw(DetailField::node));
    EXPECT_TRUE(saw(DetailField::nodeId));
    EXPECT_TRUE(panel.quizAvailable());

    changes.clear();
    panel.setSelectedTab(DetailTab::notes);
    EXPECT_EQ(model.selectedTab(), DetailTab::notes);
    // The list was cleared just before, so equality means one report for the tab and none for any
    // other field.
    EXPECT_EQ(changes, std::vector<DetailField>{DetailField::selectedTab});
    panel.setNoteDraft("Chlorophyll");
    EXPECT_EQ(notes.noteDraft(), "Chlorophyll");
    EXPECT_TRUE(saw(DetailField::noteDraft));
}

// The callback receives the reason for a refusal, or no value when the child was added. The panel
// keeps the last refusal until an addition succeeds or another concept is loaded.
TEST_F(NodeDetailPanelModelTest, AnAddedChildReportsItsOutcomeAndKeepsTheRefusal) {
    const NodeInfo root = stored("Photosynthesis");
    model.load(root.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.node().has_value(); }));

    std::vector<std::optional<std::string>> outcomes;
    // A title of spaces alone counts as empty and is refused.
    panel.addManualChild("   ", [&](std::optional<std::string> r) { outcomes.push_back(std::move(r)); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 1; }));
    EXPECT_EQ(outcomes[0], std::optional<std::string>("Please enter a concept title."));
    EXPECT_EQ(panel.manualChildError(), outcomes[0]);
    EXPECT_TRUE(saw(DetailField::manualChildError));

    panel.addManualChild("Stomata", [&](std::optional<std::string> r) { outcomes.push_back(std::move(r)); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes[1], std::nullopt);
    // The success also removes the refusal left by the first attempt.
    EXPECT_EQ(panel.manualChildError(), std::nullopt);
    // The list of children is waited for separately, as the callback does not promise that it has
    // been read again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.children().size() == 1; }));
    EXPECT_EQ(panel.children()[0].title, "Stomata");

    // A refusal under one concept is gone once another is loaded.
    panel.addManualChild("", {});
    // No callback was given this time, so the kept refusal is the only sign that the attempt has
    // ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.manualChildError().has_value(); }));
    const NodeInfo other = stored("Cells");
    model.load(other.id);
    // Waits for the new id, because the previous concept may still be loaded and a check for any
    // concept would pass too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.node() && panel.node()->id == other.id; }));
    EXPECT_EQ(panel.manualChildError(), std::nullopt);
}

}  // namespace
}  // namespace kelvra
