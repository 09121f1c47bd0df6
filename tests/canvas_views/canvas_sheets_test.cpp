/*
 * Tests the two dialogs of the canvas, the one that asks for a new node's title and the one that
 * picks a merge target, first alone and then as the canvas content opens them. In the stand-alone
 * tests each sheet gets a callback that stores what was sent together with the function that
 * answers it. A test can therefore look at a sheet while it waits, then call the stored function
 * to let it go on. The last two tests start from the content's requests instead and read the calls
 * recorded in `editing`, whose `done` functions play the part of the stored answers.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "canvas_views/canvas_content_fixture.h"
#include "presentation/design/design_environment.h"
#include "presentation/views/canvas/canvas_sheets.h"

namespace kelvra::test::canvas {
namespace {

// An add sheet whose answers wait until the test gives them.
class AddNodeSheetTest : public ::testing::Test {
protected:
    AddNodeSheetTest() {
        sheet = new AddNodeSheet(
            design, QStringLiteral("Add Child"),
            [this](const QString& title, AddNodeSheet::Reply reply) {
                // The title and its reply are pushed together, so the same index in both vectors
                // belongs to one submission.
                titles.push_back(title);
                replies.push_back(std::move(reply));
            },
            &window);
        window.show();
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
    }
    // The sheet goes first, while the vectors its callback writes to still exist; left to its
    // parent window, it would outlive them. If a test has already deleted it, the QPointer is null
    // and this does nothing.
    ~AddNodeSheetTest() override { delete sheet.data(); }

    // Sets the text directly instead of by key events, so the line edit emits textChanged but not
    // textEdited.
    void type(const QString& text) {
        sheet->field()->clear();
        sheet->field()->setText(text);
    }
    void pressReturn() { QTest::keyClick(sheet->field(), Qt::Key_Return); }

    DesignEnvironment design;
    QWidget window;
    QPointer<AddNodeSheet> sheet;
    std::vector<QString> titles;
    std::vector<AddNodeSheet::Reply> replies;
};

TEST_F(AddNodeSheetTest, OpensWithTheFieldFocusedAndSendsTheTrimmedTitle) {
    // Focus arrives through the event loop after the window is shown, so it is waited for instead
    // of read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->field()->hasFocus(); }, 2000));
    EXPECT_EQ(sheet->field()->objectName(), QStringLiteral("add-node-field"));
    EXPECT_EQ(sheet->addButton()->objectName(), QStringLiteral("add-node-confirm"));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

    // Each blank text is tried by Return and by a direct submit(). The disabled button covers
    // neither route, so the check for blank text has to hold in the submission itself.
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral(" \t ")}) {
        type(blank);
        EXPECT_FALSE(sheet->addButton()->isEnabled()) << '"' << blank.toStdString() << '"';
        pressReturn();
        sheet->submit();
    }
    EXPECT_TRUE(titles.empty()) << "nothing blank is sent";
    EXPECT_TRUE(sheet->isVisible());

    type(QStringLiteral("  Photosynthesis \t"));
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    pressReturn();
    // Spaces and the tab are cut from both ends before the callback sees the title. The exact
    // comparison also proves that none of the six blank attempts above left an entry.
    ASSERT_EQ(titles, std::vector<QString>{QStringLiteral("Photosynthesis")});
}

TEST_F(AddNodeSheetTest, ASecondReturnOrClickWhileWaitingSendsNothing) {
    type(QStringLiteral("Cells"));
    pressReturn();
    // The first reply has not been called yet, so the sheet is still waiting. This Return, the
    // click and the direct submit() must all be dropped, which leaves one title.
    pressReturn();
    EXPECT_FALSE(sheet->addButton()->isEnabled()) << "while the answer is awaited";
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    sheet->submit();
    EXPECT_EQ(titles.size(), 1u);

    // An empty optional means the title was accepted; a string would be the refusal to show.
    replies.front()(std::nullopt);
    EXPECT_FALSE(sheet->isVisible()) << "added: the sheet closes";
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_FALSE(sheet->error());
}

TEST_F(AddNodeSheetTest, ARefusalStaysUnderTheFieldUntilTheNextOne) {
    type(QStringLiteral("Cells"));
    pressReturn();
    // A refusal ends the wait but not the dialog: the button is enabled again and the text is
    // kept, so the user can correct it and send it again.
    replies.back()(QStringLiteral("A concept with this title already exists at this level."));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->field()->text(), QStringLiteral("Cells")) << "the text stays as typed";
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    auto* shown = sheet->findChild<QLabel*>(QStringLiteral("add-node-error"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->text(), QStringLiteral("A concept with this title already exists at this level."));

    type(QStringLiteral("Cells again"));
    EXPECT_EQ(shown->text(), QStringLiteral("A concept with this title already exists at this level."))
        << "editing alone keeps the message";
    pressReturn();
    EXPECT_EQ(shown->text(), QStringLiteral("A concept with this title already exists at this level."))
        << "a new submission too, until its answer comes";
    // The second Return pushed a second reply, so back() is now the answer to "Cells again" and
    // replaces the first message.
    replies.back()(QStringLiteral("Titles are at most 200 characters."));
    EXPECT_EQ(shown->text(), QStringLiteral("Titles are at most 200 characters."));
    EXPECT_EQ(titles.size(), 2u);
}

TEST_F(AddNodeSheetTest, EscapeClosesAndALateAnswerIsHarmless) {
    type(QStringLiteral("Cells"));
    pressReturn();
    QTest::keyClick(sheet->field(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    // The reply stays alive in `replies` after the sheet is deleted, so calling it must not reach
    // into the destroyed sheet.
    delete sheet.data();
    replies.front()(QStringLiteral("too late"));  // the sheet has gone: nothing happens
}

// Holds a merge sheet with four candidates, three of which contain "cell" in differing case and
// position, while "Mitochondria" does not. The sheet is made by open() and not by the constructor,
// because the tests start from different lists.
class MergeIntoSheetTest : public ::testing::Test {
protected:
    MergeIntoSheetTest() {
        const char* names[] = {"Cell membrane", "Mitochondria", "Eukaryotic cells", "Cellular respiration"};
        for (const char* name : names) {
            NodeInfo n;
            n.id = Uuid::random();
            n.title = name;
            candidates.push_back(n);
        }
        source.id = Uuid::random();
        source.title = "Cells";
    }
    ~MergeIntoSheetTest() override { delete sheet.data(); }

    void open(std::vector<NodeInfo> list) {
        sheet = new MergeIntoSheet(
            design, source, std::move(list),
            [this](const Uuid& target, std::function<void()> done) {
                // As in the add sheet's fixture, the pick and its completion are stored side by
                // side, and the merge counts as running until the test calls the completion.
                picks.push_back(target);
                dones.push_back(std::move(done));
            },
            &window);
        window.show();
        sheet->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    }

    // Lists the rows the filter has left, by object name. isVisibleTo() asks whether a row would
    // show if the sheet were shown, so the result does not depend on the window being on screen.
    std::vector<std::string> rowNames() const {
        std::vector<std::string> out;
        for (QAbstractButton* b : sheet->findChildren<QAbstractButton*>()) {
            if (b->objectName().startsWith(QStringLiteral("merge-into-row-")) && b->isVisibleTo(sheet)) {
                out.push_back(b->objectName().toStdString());
            }
        }
        return out;
    }

    DesignEnvironment design;
    QWidget window;
    NodeInfo source;
    std::vector<NodeInfo> candidates;
    QPointer<MergeIntoSheet> sheet;
    std::vector<Uuid> picks;
    std::vector<std::function<void()>> dones;
};

TEST_F(MergeIntoSheetTest, SearchFiltersTheRowsByTitle) {
    open(candidates);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Merge \u201CCells\u201D into\u2026"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->searchField()->hasFocus(); }, 2000));
    EXPECT_EQ(sheet->searchField()->objectName(), QStringLiteral("merge-into-search"));
    EXPECT_EQ(rowNames(), (std::vector<std::string>{
                              "merge-into-row-Cell membrane", "merge-into-row-Mitochondria",
                              "merge-into-row-Eukaryotic cells", "merge-into-row-Cellular respiration"}));
    EXPECT_FALSE(sheet->emptyNote()->isVisibleTo(sheet));

    // The search ignores case and outer spaces and matches anywhere in a title: " CELL " finds
    // "Eukaryotic cells" as well as "Cell membrane".
    QTest::keyClicks(sheet->searchField(), QStringLiteral(" CELL "));
    EXPECT_EQ(rowNames(),
              (std::vector<std::string>{"merge-into-row-Cell membrane", "merge-into-row-Eukaryotic cells",
                                        "merge-into-row-Cellular respiration"}));
    sheet->searchField()->setText(QStringLiteral("zebra"));
    EXPECT_TRUE(rowNames().empty());
    EXPECT_TRUE(sheet->emptyNote()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->emptyNote()->text(), QStringLiteral("No matching concepts."));
}

TEST_F(MergeIntoSheetTest, NoCandidatesShowsTheNoteFromTheStart) {
    open({});
    EXPECT_TRUE(rowNames().empty());
    EXPECT_TRUE(sheet->emptyNote()->isVisibleTo(sheet));
}

TEST_F(MergeIntoSheetTest, FastClicksMergeOnceAndTheSheetClosesWhenTheMergeReturns) {
    open(candidates);
    auto row = [&](const QString& title) {
        return sheet->findChild<QAbstractButton*>(QStringLiteral("merge-into-row-") + title);
    };
    QTest::mouseClick(row(QStringLiteral("Mitochondria")), Qt::LeftButton);
    QTest::mouseClick(row(QStringLiteral("Mitochondria")), Qt::LeftButton);
    QTest::mouseClick(row(QStringLiteral("Cell membrane")), Qt::LeftButton);
    // The first click settles the target, candidates[1]. The repeat on the same row and the click
    // on another row are both ignored while that merge is running.
    ASSERT_EQ(picks, std::vector<Uuid>{candidates[1].id});
    EXPECT_TRUE(sheet->isVisible()) << "open until the merge has returned";
    dones.front()();
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(CanvasContentTest, AddRequestsGoUnderTheRightParent) {
    Board board = storeSmallBoard();
    loadAndWait(board.graph.id);
    // Opens the add sheet for a named node and submits "New" without answering, so an add that
    // reached `editing` stays open. Returning the sheet lets the caller check its error and
    // whether it is still visible.
    auto addThrough = [&](const std::string& name, bool sibling) {
        content->requestAdd(nodeNamed(board, name), sibling);
        AddNodeSheet* sheet = content->addSheet();
        EXPECT_NE(sheet, nullptr);
        sheet->field()->setText(QStringLiteral("New"));
        sheet->submit();
        return sheet;
    };
    addThrough("Biology", false);
    addThrough("Genetics", true);
    addThrough("Nucleus", false);
    ASSERT_EQ(editing.adds.size(), 3u);
    EXPECT_EQ(editing.adds[0].parent, board["Biology"]) << "a child of the root";
    // Genetics lies under Biology, so a sibling of Genetics is sent with Biology as its parent.
    EXPECT_EQ(editing.adds[1].parent, board["Biology"]) << "a sibling: a child of the parent";
    EXPECT_EQ(editing.adds[2].parent, board["Nucleus"]);
    EXPECT_EQ(editing.adds[2].title, "New");

    AddNodeSheet* sheet = addThrough("Biology", true);
    EXPECT_EQ(editing.adds.size(), 3u) << "the root has no sibling: nothing is asked";
    EXPECT_EQ(sheet->error(), QStringLiteral("This concept can't have a sibling."));
    EXPECT_TRUE(sheet->isVisible());

    // A refusal of the detail model reaches the sheet; an acceptance closes it and clears the
    // request.
    sheet = addThrough("Genetics", false);
    editing.adds.back().done(std::string("Refused."));
    EXPECT_EQ(sheet->error(), QStringLiteral("Refused."));
    // Submitting again after the refusal records another add with its own `done`, so back() on the
    // next line is the new request and not the refused one.
    sheet->submit();
    editing.adds.back().done(std::nullopt);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(content->pendingAdd());
}

TEST_F(CanvasContentTest, MergeSheetOffersTheBoardOutsideTheSourceAndClosesOnAnyOutcome) {
    Board board = storeSmallBoard();
    loadAndWait(board.graph.id);
    content->requestMerge(nodeNamed(board, "Biology"));
    ASSERT_NE(content->mergeSheet(), nullptr);
    EXPECT_TRUE(content->mergeSheet()->filtered().empty()) << "the root has nothing outside its subtree";
    // Closes the first sheet before the next request, so the sheet read below is the one for
    // Cells.
    content->mergeSheet()->reject();

    content->requestMerge(nodeNamed(board, "Biology: Cells"));
    MergeIntoSheet* sheet = content->mergeSheet();
    std::vector<std::string> offered;
    for (const NodeInfo& n : sheet->filtered()) offered.push_back(n.title);
    // The root remains a possible target; the source itself is left out.
    EXPECT_EQ(offered, (std::vector<std::string>{"Biology", "Genetics"}));

    // The target goes away before the pick: the detail model reports the failure, the sheet
    // closes all the same.
    storeNodes->deleteNode(board["Genetics"]);
    reloadAndWait();
    // The sheet opened before the reload still passes the deleted node on as the target. It does
    // not check the pick against the current board.
    sheet->pick(board["Genetics"]);
    ASSERT_EQ(editing.merges.size(), 1u);
    EXPECT_EQ(editing.merges[0].source, board["Biology: Cells"]);
    EXPECT_EQ(editing.merges[0].target, board["Genetics"]);
    // The completion carries no result, so the sheet cannot tell success from failure and closes
    // either way.
    editing.merges[0].done();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(content->mergingFrom());
}

}  // namespace
}  // namespace kelvra::test::canvas
