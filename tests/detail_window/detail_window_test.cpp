/*
 * Drives the undocked detail window over the real store and detail model, while recorders stand in
 * for its outward edges: the exports, the question for a format and the selection on the canvas. A
 * test stores a concept, loads it into the shared selection with loadAndSettle, and then acts on
 * the window or on the actions it hands to a panel. What comes back is read from the recorders,
 * the window's children and the model. Waits and settle calls sit between act and check wherever
 * the window or the model finishes its work later.
 */
#include <QAbstractButton>
#include <QAccessible>

#include "detail_window_fixture.h"
#include "presentation/viewmodels/share/share_image_model.h"
#include "presentation/viewmodels/workspace/board_exports.h"
#include "presentation/views/detail/detail_panel.h"
#include "presentation/views/detail/more_tab.h"
#include "presentation/views/detail_window/detail_panel_window.h"
#include "presentation/views/share/share_card_renderer.h"
#include "support/png_grab.h"

namespace kelvra::test {
namespace {

// One recorded export. The defaulted equality compares all three fields, so a whole list of calls
// can be held against the expected one, which also catches an extra call or a wrong order.
struct ExportCall {
    std::string kind;
    Uuid board;
    // Empty means the whole board, not an unknown start.
    std::optional<Uuid> from;
    friend bool operator==(const ExportCall&, const ExportCall&) = default;
};

class RecordingExports : public BoardExports {
public:
    void exportMapPDF(const Uuid& g, const std::optional<Uuid>& n) override {
        calls.push_back({"pdf", g, n});
    }
    void exportMapMarkdown(const Uuid& g, const std::optional<Uuid>& n) override {
        calls.push_back({"md", g, n});
    }
    // The JSON export has no start node, so its call is recorded with an empty `from`.
    void exportBoardJSON(const Uuid& g) override { calls.push_back({"json", g, std::nullopt}); }
    std::vector<ExportCall> calls;
};

// Answers at once from `answer` instead of opening a dialog that would block the test. An empty
// answer is a cancelled choice.
class ScriptedChooser : public MapExportChooser {
public:
    std::optional<MapExportFormat> choose(QWidget*) override {
        ++asked;
        return answer;
    }
    std::optional<MapExportFormat> answer;
    // Tells a question that was asked and cancelled from one that was never asked, as both leave
    // the exports empty.
    int asked = 0;
};

class DetailWindowTest : public DetailWindowFixture {
protected:
    // Holds pointers to the fixture's members and lambdas that capture `this`, so a window must
    // not outlive the fixture. The tests keep their windows as locals for that reason. `history`
    // and `share` start out empty; a test that needs them fills them in before it builds the
    // window.
    DetailPanelWindowServices services(bool uiTesting = false) {
        return {.selection = &selection,
                .notes = notes.get(),
                .activeBoard = [this] { return activeBoard; },
                .selectNode = [this](const Uuid& id) { selected.push_back(id); },
                .exports = &exports,
                .exportChooser = &chooser,
                .history = {},
                .share = nullptr,
                .shareServices = {},
                .uiTesting = uiTesting};
    }

    // Read through the lambda at each call, so a test may change it after the window is built. It
    // starts with no board active.
    std::optional<Uuid> activeBoard;
    std::vector<Uuid> selected;
    RecordingExports exports;
    ScriptedChooser chooser;
};

// The window is built and shown before a concept exists, so the later titles can come only from
// following the model.
TEST_F(DetailWindowTest, TheTitleFollowsTheShownConcept) {
    DetailPanelWindow window(design, services());
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kelvra"));
    EXPECT_EQ(window.size(), QSize(800, 600));
    // The minimum size is asked of the inner panel widget, not of the window itself.
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("undocked-detail-panel"))->minimumSize(),
              QSize(400, 500));

    const NodeInfo topic = storeConcept();
    loadAndSettle(topic.id);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kelvra: Mitochondria"));
    // Heard as a window named as it is titled.
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(&window);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->role(), QAccessible::Window);
    EXPECT_EQ(frame->text(QAccessible::Name), QStringLiteral("Kelvra: Mitochondria"));
    // An empty title keeps the colon and the space, which sets an untitled concept apart from no
    // concept at all.
    const NodeInfo untitled = addNode("");
    loadAndSettle(untitled.id);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kelvra: "));
    model->clear();
    settle();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kelvra"));
}

// The name is given on show and not in the constructor, so a caller has until then to set another
// one.
TEST_F(DetailWindowTest, ItIsNamedDetailPanelUnlessItHadAName) {
    DetailPanelWindow unnamed(design, services());
    EXPECT_EQ(unnamed.objectName(), QString());
    unnamed.show();
    EXPECT_EQ(unnamed.objectName(), QStringLiteral("detail-panel"));

    DetailPanelWindow named(design, services());
    named.setObjectName(QStringLiteral("second-detail"));
    named.show();
    EXPECT_EQ(named.objectName(), QStringLiteral("second-detail"));
}

// Three windows cover the flag with no concept, the flag with a concept, and no flag with no
// concept.
TEST_F(DetailWindowTest, UnderUiTestingItHidesWithoutAConceptAndStaysWithOne) {
    EXPECT_TRUE(DetailPanelWindow::uiTestingRequested({"kelvra", "--ui-testing"}));
    // The argument has to match whole: a value after it or missing dashes do not count.
    EXPECT_FALSE(DetailPanelWindow::uiTestingRequested({"kelvra", "--ui-testing=1", "ui-testing"}));

    DetailPanelWindow empty(design, services(/*uiTesting=*/true));
    empty.show();
    // The wait allows for a window that hides itself after show() has returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !empty.isVisible(); }));
    EXPECT_FALSE(empty.followsActivation());

    const NodeInfo topic = storeConcept();
    loadAndSettle(topic.id);
    DetailPanelWindow shown(design, services(/*uiTesting=*/true));
    shown.show();
    // Gives a hide that was put off its chance to run; without this the next check could pass too
    // early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.isVisible());
    EXPECT_TRUE(shown.followsActivation());

    DetailPanelWindow normal(design, services());
    // Back to no concept, so this window differs from the first one by the flag alone.
    model->clear();
    settle();
    normal.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(normal.isVisible()) << "a normal run keeps the empty window";
}

TEST_F(DetailWindowTest, ExportChoiceStartsAtTheShownConceptOfTheActiveBoard) {
    DetailPanelWindow window(design, services());
    window.show();
    const Uuid board = Uuid::random();
    const NodeInfo topic = storeConcept();

    struct Case {
        const char* scene;
        std::optional<MapExportFormat> answer;
        bool boardActive;
        bool conceptShown;
        std::vector<ExportCall> expected;
    };
    // A choice turns into an export when there is both an answer and an active board. The concept
    // shown then decides the start: with it the call is {"pdf", board, topic.id}, without it
    // {"md", board, nullopt}.
    const Case cases[] = {
        {"Cancel", std::nullopt, true, true, {}},
        {"Markdown without an active board", MapExportFormat::markdown, false, true, {}},
        {"PDF from the shown concept", MapExportFormat::pdf, true, true, {{"pdf", board, topic.id}}},
        {"Markdown of the whole board",
         MapExportFormat::markdown,
         true,
         false,
         {{"md", board, std::nullopt}}},
    };
    // One window serves all the cases, so the recorders are reset on each turn; calls left from
    // the case before would spoil the comparison.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        exports.calls.clear();
        chooser.asked = 0;
        chooser.answer = c.answer;
        activeBoard = c.boardActive ? std::optional<Uuid>(board) : std::nullopt;
        // Loading an empty id leaves no concept shown.
        loadAndSettle(c.conceptShown ? std::optional<Uuid>(topic.id) : std::nullopt);
        window.chooseExport();
        // Asked once in each case, also without an active board, where the answer leads to no
        // export.
        EXPECT_EQ(chooser.asked, 1);
        EXPECT_EQ(exports.calls, c.expected);
    }
}

TEST_F(DetailWindowTest, TheBreadcrumbSelectsOnTheCanvasAndHistoryOpensOnce) {
    DetailPanelWindow window(design, services());
    window.show();
    // This id belongs to no stored node, so navigate() has to pass it on as it is.
    const Uuid ancestor = Uuid::random();
    window.navigate(ancestor);
    EXPECT_EQ(selected, std::vector<Uuid>{ancestor});

    window.showHistory();
    VersionHistoryPanel* first = window.historyPanel();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    window.showHistory();
    EXPECT_EQ(window.historyPanel(), first) << "one history sheet at a time";
    QTest::keyClick(first, Qt::Key_Escape);
    // The window lets go of the sheet after it closes; `first` must not be used from here on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.historyPanel() == nullptr; }));
}

// The panel's requests reach the window; pin and restore go through the real detail model.
TEST_F(DetailWindowTest, ThePanelsRequestsAndTheHistoryOverTheModel) {
    // The current text differs from the stored version's, so the restore further down shows in the
    // selection's content.
    const NodeInfo topic = storeConcept(0, std::string("Now this."));
    storeVersion(topic, 1, "Back then.", ChangeReason::aiGeneration);
    loadAndSettle(topic.id);
    ShareImageModel share(selection, [](const ShareCard& c) { return ShareCardRenderer::render(c); });
    DetailPanelWindowServices s = services();
    s.share = &share;
    // The real pin and restore actions replace the empty ones from services().
    s.history = DetailPanelWindow::versionActions(*notes, model->selection());
    DetailPanelWindow window(design, s);
    window.show();
    const DetailPanelActions actions = window.panelActions();

    actions.onNavigate(topic.id);
    EXPECT_EQ(selected, std::vector<Uuid>{topic.id});
    chooser.answer = std::nullopt;
    actions.onExport();
    EXPECT_EQ(chooser.asked, 1);
    actions.onShareImage();
    ASSERT_TRUE(window.sharePresenter()->preview());
    // Rejecting the preview has to clear the pending picture as well, not just close the sheet.
    window.sharePresenter()->preview()->reject();
    EXPECT_FALSE(share.pendingShareImage());

    actions.onShowHistory();
    VersionHistoryPanel* history = window.historyPanel();
    ASSERT_TRUE(history);
    history->findChild<QAbstractButton*>(QStringLiteral("version-pin-1"))->click();
    settle();
    // Pinning changes the stored version in place, so there is still one and not a second.
    ASSERT_EQ(notes->versions().size(), 1u);
    EXPECT_TRUE(notes->versions().front().isPinned);
    EXPECT_TRUE(history->findChild<QWidget*>(QStringLiteral("version-pinned-1")));

    history->findChild<QAbstractButton*>(QStringLiteral("version-restore-1"))->click();
    settle();
    EXPECT_EQ(selection.content(), std::optional<std::string>("Back then."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.historyPanel() == nullptr; })) << "closed once restored";
}

TEST_F(DetailWindowTest, PicturesWithAConceptAndItsSharePreview) {
    const NodeInfo topic = storeConcept(2);
    loadAndSettle(topic.id);
    ShareImageModel share(selection, [](const ShareCard& c) { return ShareCardRenderer::render(c); });
    DetailPanelWindowServices s = services();
    s.share = &share;
    DetailPanelWindow window(design, s);
    // The detail panel over the concept's models, on its More tab with the concept's children.
    model->setSelectedTab(DetailTab::more);
    window.setPanel(new NodeDetailPanel(design,
                                        {.selection = selection,
                                         .loader = *model,
                                         .generation = *generation,
                                         .quiz = *quiz,
                                         .notes = *notes,
                                         .edits = *edits},
                                        window.panelActions(), {}));
    window.show();
    // The two cards are the children Cristae and Matrix. Without this check a picture of an empty
    // tab could pass unnoticed.
    ASSERT_EQ(window.findChildren<ChildConceptCard*>().size(), 2);
    settleLayouts();
    grabInBothAppearances(design, &window, QStringLiteral("detail-window"));

    share.prepareShareImage();
    ASSERT_TRUE(window.sharePresenter()->preview());
    // The window is the parent, so the preview belongs to it and not to the panel inside.
    EXPECT_EQ(window.sharePresenter()->preview()->parentWidget(), &window);
    settleLayouts();
    grabInBothAppearances(design, window.sharePresenter()->preview(), QStringLiteral("detail-window-share"));
}

}  // namespace
}  // namespace kelvra::test
