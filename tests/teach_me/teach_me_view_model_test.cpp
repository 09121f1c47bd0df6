// The Teach Me model: the source of a run and its new board, the run's events applied in order
// (root and canvas refresh rules), stopping and resetting, restoring an archived book, the
// library load and the texts of backend failures.

#include <gtest/gtest.h>

#include <algorithm>

#include <QSignalSpy>

#include "domain/entities/backend_error.h"
#include "shared/text.h"
#include "support/gate.h"
#include "teach_me_fixture.h"

namespace kelvra::test {
namespace {

using Kind = TeachMePhase::Kind;

class TeachMeModelTest : public TeachMeFixture {};

// ---- the source and the new board

struct SourceCase {
    // One way to choose a book, with the book id, board title and file name that must come of it.
    const char* name;
    // Takes the test as an argument because the cases are built before any test object exists.
    std::function<void(TeachMeModelTest&)> arrange;
    std::string bookId;
    std::string boardTitle;
    // The file name the run speaks of: the default root question names it.
    std::string fileName;
};

class TeachMeSourceTest : public TeachMeModelTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(TeachMeSourceTest, BoardAndRunFollowTheChosenBook) {
    const SourceCase& c = GetParam();
    c.arrange(*this);
    vm->setRootQuestion("");  // the run asks its default question, which names the file
    runModel->startTeaching();
    // Streaming the phase shows what the run ended in when the wait fails, for example a failure
    // with its message.
    ASSERT_TRUE(waitForPhase(Kind::done)) << ::testing::PrintToString(vm->phase());
    ASSERT_TRUE(waitIdle());

    const auto stored = boards();
    ASSERT_EQ(stored.size(), 1u);
    const KnowledgeGraphInfo& board = stored[0];
    EXPECT_EQ(board.title, c.boardTitle);
    EXPECT_EQ(runModel->taughtBoardId(), board.id);
    // Starts from a default configuration and sets the book alone, so any other setting the run
    // wrote to the board would break the comparison.
    BoardConfig expected;
    expected.knowledgeBookId = c.bookId;
    EXPECT_EQ(board.boardConfig, expected) << "only the book is set";
    EXPECT_FALSE(board.isPurchasedCourse);
    EXPECT_EQ(board.createdAt, kNow);
    EXPECT_EQ(board.updatedAt, kNow);
    // This loop would pass on an empty list; the check on the asked questions below makes sure
    // that the run queried something.
    for (const auto& asked : knowledge->queriedBooks()) EXPECT_EQ(asked, c.bookId);
    ASSERT_FALSE(book->asked().empty());
    EXPECT_EQ(book->asked()[0], TeachBoardUseCase::defaultRootQuestion(c.fileName));
}

// 10,240 characters without a dot, so there is no extension to drop: the board title and the file
// name must both come through at full length.
const std::string kLongTitle(10 * 1024, 'w');

// The last three values of a case are the book id, the board title and the file name. A picked
// path gives its last component, while a book's title is taken whole, so a slash or line break in
// it stays. Just the last extension is dropped for the board: "a.b.c.txt" becomes "a.b.c", and the
// file name keeps it.
INSTANTIATE_TEST_SUITE_P(
    Sources, TeachMeSourceTest,
    ::testing::Values(
        SourceCase{"LibraryBookWinsOverDraft",
                   [](TeachMeModelTest& t) {
                       t.useDraft("/docs/Other.txt");
                       t.vm->setSelectedLibraryBook(myBook("lib-1", "Cells.pdf"));
                   },
                   "lib-1", "Cells", "Cells.pdf"},
        SourceCase{"DraftWithPickedFile", [](TeachMeModelTest& t) { t.useDraft("/home/u/Chapter 1.pdf"); },
                   "draft-1", "Chapter 1", "Chapter 1.pdf"},
        SourceCase{"OnlyTheLastExtensionGoes", [](TeachMeModelTest& t) { t.useDraft("/tmp/a.b.c.txt"); },
                   "draft-1", "a.b.c", "a.b.c.txt"},
        SourceCase{"DraftWithoutFileUsesItsTitle",
                   [](TeachMeModelTest& t) { t.useDraft(std::nullopt, "draft-2", "Botany notes.md"); },
                   "draft-2", "Botany notes", "Botany notes.md"},
        SourceCase{"FileWithoutExtension", [](TeachMeModelTest& t) { t.useDraft("/tmp/README"); }, "draft-1",
                   "README", "README"},
        SourceCase{"TitleWithSlashAndLineBreaks",
                   [](TeachMeModelTest& t) {
                       t.vm->setSelectedLibraryBook(myBook("lib-2", "Notes/Ch.1\nPart 2.pdf"));
                   },
                   "lib-2", "Notes/Ch.1\nPart 2", "Notes/Ch.1\nPart 2.pdf"},
        SourceCase{"TenKilobyteTitle",
                   [](TeachMeModelTest& t) { t.vm->setSelectedLibraryBook(myBook("lib-3", kLongTitle)); },
                   "lib-3", kLongTitle, kLongTitle}),
    [](const auto& info) { return std::string(info.param.name); });

// The run asks the book for as many passages per question as the use case it was made with says.
TEST_F(TeachMeModelTest, TheBookIsAskedForThePassageCountOfTheUseCase) {
    for (const std::int64_t topK : {std::int64_t{6}, std::int64_t{2}, std::int64_t{11}}) {
        SCOPED_TRACE(topK);
        // Ends the work of the earlier round before own() destroys its models.
        vm->reset();
        settle();
        own(makeModels(true, TeachBoardSettings{.topK = topK}));
        vm->setSelectedLibraryBook(myBook("lib-1", "Cells.pdf"));
        runModel->startTeaching();
        ASSERT_TRUE(waitForPhase(Kind::done)) << ::testing::PrintToString(vm->phase());
        ASSERT_TRUE(waitIdle());
        ASSERT_FALSE(knowledge->queriedBooks().empty());
        // The list of queried books still holds the earlier rounds, so it is the last passage
        // count that tells this round from the one before.
        EXPECT_EQ(knowledge->lastTopK(), topK);
    }
}

TEST_F(TeachMeModelTest, RefusalsLeaveEverythingElseAsItWas) {
    struct Row {
        const char* name;
        std::function<void()> arrange;
        bool canvas;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"no canvas model", [&] { useDraft("/a/b.pdf"); }, false,
         "Create or open a board first — Teach Me builds into the current board."},
        {"archived library book", [&] { vm->setSelectedLibraryBook(myBook("x", "X", "archived")); }, true,
         "This book is archived — restore it first (Unarchive), then start teaching."},
        {"no book", [] {}, true, "No book selected."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        own(makeModels(row.canvas));
        // Phase, depth and question are set to values other than the defaults, so a refusal that
        // reset them would be noticed.
        vm->setPhase(TeachMePhase::configure());
        vm->setPerRunDepth(3);
        vm->setRootQuestion("Why?");
        row.arrange();
        runModel->startTeaching();
        // Checked without waiting: the refusal is decided inside startTeaching itself.
        EXPECT_EQ(vm->phase(), TeachMePhase::failed(row.message));
        EXPECT_EQ(vm->perRunDepth(), 3);
        EXPECT_EQ(vm->rootQuestion(), "Why?");
        // Gives a wrongly started task time to store its board, so the check for no boards means
        // something.
        settle();
        EXPECT_TRUE(boards().empty());
    }
}

TEST_F(TeachMeModelTest, AFailedBoardStoreFailsTheStartAndRunsNothing) {
    // The store refuses just the creation, so the run gets as far as asking for its board and
    // fails there.
    graphs->refuseCreate = true;
    useDraft("/a/Cells.pdf");
    vm->setPhase(TeachMePhase::configure());
    runModel->startTeaching();
    ASSERT_TRUE(waitForPhase(Kind::failed));
    // Looks for the store's own text within the message and leaves the words around it open.
    EXPECT_NE(vm->phase().message.find("disk full"), std::string::npos) << vm->phase().message;
    ASSERT_TRUE(waitIdle());
    settle();
    EXPECT_TRUE(book->asked().empty()) << "no run without its board";
    EXPECT_EQ(runModel->taughtBoardId(), std::nullopt);
}

TEST_F(TeachMeModelTest, ASecondStartWhileStartingOrRunningIsRefused) {
    Gate gate;
    // Holds the root query, so the run stays in progress for as long as the test needs. The
    // teacher's answer to "Q" is scripted separately by scriptTree; a concept needs both.
    book->answer("Q", [&](std::stop_token stop) {
        gate.pass(stop);
        return QueryOutcome::withPassages({{"Q text.", 0.9, 1}});
    });
    scriptTree("Q", 1, 1);
    useDraft("/a/Cells.pdf");
    vm->setRootQuestion("Q");
    runModel->startTeaching();
    // No events have been handled since the first call, so the start is still under way and must
    // itself block a second one.
    runModel->startTeaching();  // while the board is being stored
    ASSERT_TRUE(waitForPhase(Kind::building));
    // Blocks until the query has reached the gate, which shows that the run is truly going and not
    // merely announced.
    gate.awaitEntered();
    runModel->startTeaching();  // while the run goes
    gate.open();
    ASSERT_TRUE(waitForPhase(Kind::done));
    ASSERT_TRUE(waitIdle());
    // One board and two titles show that neither extra call started anything: a second run would
    // have stored a second board.
    EXPECT_EQ(boards().size(), 1u);
    EXPECT_EQ(runModel->createdTitles(), (std::vector<std::string>{"Q", "Q.1"}));
    EXPECT_EQ(vm->phase(), TeachMePhase::done(2));
}

// Values outside the range are moved to the nearer end: 0 and -5 become 1, 13 and 1000 become 12.
// The ends themselves and 7 stay as given.
TEST_F(TeachMeModelTest, DepthIsKeptWithinOneToTwelve) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> rows = {{0, 1}, {13, 12}, {-5, 1}, {1000, 12},
                                                                     {1, 1}, {12, 12}, {7, 7}};
    for (auto [given, kept] : rows) {
        vm->setPerRunDepth(given);
        EXPECT_EQ(vm->perRunDepth(), kept) << given;
    }
}

// ---- the run's events

TEST_F(TeachMeModelTest, FirstConceptBecomesRootAndEveryTenthRefreshesTheCanvas) {
    Gate gate;
    // Keeps the first concept from being made, so the test can look at the stored board while it
    // has no root yet.
    book->answer("Q", [&](std::stop_token stop) {
        gate.pass(stop);
        return QueryOutcome::withPassages({{"Q text.", 0.9, 1}});
    });
    scriptTree("Q", 4, 2);  // 21 concepts
    useDraft("/a/Cells.pdf");
    vm->setRootQuestion("Q");
    runModel->startTeaching();
    ASSERT_TRUE(waitForPhase(Kind::building));
    gate.awaitEntered();
    // The board's id is already set in the building phase, before the first concept, so it can be
    // read here.
    auto before = graphStore->fetchGraph(*runModel->taughtBoardId());
    ASSERT_TRUE(before);
    EXPECT_EQ(before->rootNodeId, std::nullopt) << "no root before the first concept";
    EXPECT_EQ(runModel->createdRootId(), std::nullopt);
    gate.open();

    ASSERT_TRUE(waitForPhase(Kind::done));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(vm->phase(), TeachMePhase::done(21));
    ASSERT_EQ(runModel->createdTitles().size(), 21u);
    EXPECT_EQ(runModel->createdTitles().front(), "Q");

    auto board = graphStore->fetchGraph(*runModel->taughtBoardId());
    ASSERT_TRUE(board);
    ASSERT_TRUE(runModel->createdRootId());
    EXPECT_EQ(board->rootNodeId, runModel->createdRootId());
    // Looks the root up in the node store by its id, so the id recorded on the board is shown to
    // belong to a node that exists.
    EXPECT_EQ(store->fetch(*runModel->createdRootId())->title, "Q") << "the first concept, not a later one";
    EXPECT_EQ(board->updatedAt, kNow) << "recording the root keeps the update time";
    // Each entry is the title count at a refresh, so the tenth concept was already in the list
    // when its refresh came. The 21st concept, after the second refresh, adds none.
    EXPECT_EQ(refreshes, (std::vector<std::size_t>{10, 20}));
}

TEST_F(TeachMeModelTest, BranchFailuresAndUngroundedRootAreCounted) {
    // An ungrounded root: no passage good enough, so nothing is created.
    book->answer("Q", QueryOutcome::withPassages({{"weak", 0.1, 1}}));
    useDraft("/a/Cells.pdf");
    vm->setRootQuestion("Q");
    runModel->startTeaching();
    ASSERT_TRUE(waitForPhase(Kind::done));
    ASSERT_TRUE(waitIdle());
    // An ungrounded root is no failure: the run ends in done with a count of 0, and the flag tells
    // why nothing was made.
    EXPECT_TRUE(runModel->rootUngrounded());
    EXPECT_EQ(runModel->currentQuestion(), "Q") << "the ungrounded question is not kept";
    EXPECT_EQ(vm->phase(), TeachMePhase::done(0));

    // A failing branch is skipped; a new run starts from a clean count.
    vm->reset();
    // Reset clears the flag at once, without waiting for the next run.
    EXPECT_FALSE(runModel->rootUngrounded());
    book->answer("R", QueryOutcome::withPassages({{"good", 0.9, 1}}));
    model->answer("R", reply("R", "R body.", std::vector<std::string>{"A", "B"}));
    // A network error on a branch costs that branch alone. "A" is counted as skipped, the run goes
    // on to "B", and the titles are "R" and "B". An expired session is handled differently and
    // ends the whole run.
    book->answer("A", [](std::stop_token) -> QueryOutcome { throw BackendError::network(); });
    useDraft("/a/Cells.pdf");
    vm->setRootQuestion("R");
    runModel->startTeaching();
    ASSERT_TRUE(waitForPhase(Kind::done));
    EXPECT_FALSE(runModel->rootUngrounded());
    EXPECT_EQ(runModel->skippedBranches(), 1);
    EXPECT_EQ(runModel->currentQuestion(), "B");
    EXPECT_EQ(runModel->createdTitles(), (std::vector<std::string>{"R", "B"}));
}

// A run that made nothing because its root question failed is a failure, whatever way the root
// failed: the reason is shown and logged, and the empty board it was made for is gone.
TEST_F(TeachMeModelTest, AFailedRootFailsTheRunSaysWhyAndLeavesNoBoard) {
    struct Row {
        const char* name;
        std::function<void(TeachMeModelTest&)> arrange;
        std::string reason;  // as the log keeps it
        std::string message;
    };
    const std::string rootFailed = "Nothing was taught — the first concept could not be made. ";
    const std::vector<Row> rows = {
        {"InvalidReply", [](TeachMeModelTest& t) { t.model->answer("Q", std::string("not json")); },
         "Something went wrong: Teach response was not valid JSON.",
         rootFailed + "Something went wrong: Teach response was not valid JSON."},
        {"BookUnreachable",
         [](TeachMeModelTest& t) {
             t.book->answer("Q", [](std::stop_token) -> QueryOutcome { throw BackendError::network(); });
         },
         "Something went wrong: Book query failed: network.",
         rootFailed + "Something went wrong: Book query failed: network."},
        {"SessionExpired",
         [](TeachMeModelTest& t) {
             t.book->answer("Q",
                            [](std::stop_token) -> QueryOutcome { throw BackendError::unauthenticated(); });
         },
         "Your session has expired. Please log in again.",
         "Build stopped: Your session has expired. Please log in again."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh teacher for each row drops the answers scripted by the row before, and has to
        // come before makeModels, which hands it to the use case. The book is not replaced, so its
        // failing answer for "Q" stays until a later row overwrites it. A new row that relies on
        // the book answering normally belongs before those rows.
        model = std::make_shared<ScriptedTeacher>();
        own(makeModels());
        row.arrange(*this);
        // The log is shared by the rows, so the check is for one more entry than before and not
        // for a fixed number.
        const auto logged = log->entries().size();
        useDraft("/a/Cells.pdf");
        vm->setRootQuestion("Q");
        runModel->startTeaching();
        ASSERT_TRUE(waitForPhase(Kind::failed)) << ::testing::PrintToString(vm->phase());
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(vm->phase().message, row.message);
        EXPECT_TRUE(boards().empty()) << "no empty board without a root stays in the library";
        // The id is cleared along with the board, so nothing can open a board that is gone.
        EXPECT_EQ(runModel->taughtBoardId(), std::nullopt);
        const auto entries = log->entries();
        ASSERT_EQ(entries.size(), logged + 1);
        EXPECT_EQ(entries.back().level, LogLevel::error);
        EXPECT_EQ(entries.back().message, "Teach Me failed");
        // The log has the bare reason and the number of concepts, while the user's message puts
        // its own opening before the reason.
        EXPECT_EQ(entries.back().details, row.reason + " (0 concepts made)");
    }
}

// A failure after the first concept leaves the board and what was made in it.
TEST_F(TeachMeModelTest, AFailureAfterTheFirstConceptKeepsTheBoard) {
    model->answer("Q", reply("Q", "Q body.", std::vector<std::string>{"A"}));
    // The unreadable reply hits a child this time, so it costs one branch and the run still ends
    // in done(1) with its board.
    model->answer("A", std::string("not json"));
    useDraft("/a/Cells.pdf");
    vm->setRootQuestion("Q");
    runModel->startTeaching();
    ASSERT_TRUE(waitForPhase(Kind::done));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(vm->phase(), TeachMePhase::done(1));
    ASSERT_EQ(boards().size(), 1u);
    EXPECT_EQ(boards()[0].rootNodeId, runModel->createdRootId());
}

TEST_F(TeachMeModelTest, StopAfterSevenConceptsStaysDone) {
    Gate gate;
    scriptTree("Q", 4, 2);
    // The run goes depth first: Q, Q.1, its four children and Q.2 are seven, so Q.2.1 is the
    // eighth. Holding it stops the count at exactly seven.
    book->answer("Q.2.1", [&](std::stop_token stop) {  // the eighth question
        gate.pass(stop);
        return QueryOutcome::withPassages({{"x", 0.9, 1}});
    });
    useDraft("/a/Cells.pdf");
    vm->setRootQuestion("Q");
    runModel->startTeaching();
    ASSERT_TRUE(waitForPhase(Kind::building));
    gate.awaitEntered();
    // The query can reach the gate before the model has applied the seventh event, so the titles
    // are waited for as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runModel->createdTitles().size() == 7; }, 20000));
    runModel->stopBuild();
    // Read straight after the call: stopBuild sets the final phase itself and does not wait for
    // the run to end.
    EXPECT_EQ(vm->phase(), TeachMePhase::done(7));
    EXPECT_TRUE(gate.stopSeen() || QTest::qWaitFor([&] { return gate.stopSeen(); }, 10000))
        << "stopping cancels the run";
    ASSERT_TRUE(waitIdle());
    settle();
    // Asked again once the cancelled run has ended, since its own ending must not replace the
    // phase or add a title.
    EXPECT_EQ(vm->phase(), TeachMePhase::done(7));
    EXPECT_EQ(runModel->createdTitles().size(), 7u);
    EXPECT_TRUE(runModel->taughtBoardId());
    EXPECT_TRUE(runModel->createdRootId());
}

TEST_F(TeachMeModelTest, ResetMidRunKeepsWhatItShouldAndTheEndingRunChangesNothing) {
    Gate gate;
    scriptTree("Q", 2, 2);
    // The third question, depth first, after Q and Q.1. Two concepts exist when the reset comes,
    // so there is something to clear.
    book->answer("Q.1.1", [&](std::stop_token stop) {
        gate.pass(stop);
        return QueryOutcome::withPassages({{"x", 0.9, 1}});
    });
    // These values differ from the defaults, so the checks further down can tell that they were
    // kept and not set anew.
    vm->setSourceTab(TeachMeSourceTab::library);
    vm->setPerRunDepth(4);
    vm->setRootQuestion("Q");
    knowledge->setLibrary({myBook("b1", "One.pdf")});
    libraryModel->loadLibrary();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->myBooks().empty(); }));
    useDraft("/a/Cells.pdf");
    runModel->startTeaching();
    ASSERT_TRUE(waitForPhase(Kind::building));
    gate.awaitEntered();
    // The run's events reach the model through a queue: the held query has begun, but its
    // "exploring" event may still be on its way after the two "created" ones.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return runModel->createdTitles().size() == 2 && runModel->currentQuestion() == "Q.1.1"; },
        20000));
    // Remembered before the reset, to compare with the ids that the run model must still hold
    // afterwards.
    const auto board = runModel->taughtBoardId();
    const auto root = runModel->createdRootId();

    // Connected just before the reset, so the signals of the run's own two titles are not counted.
    QSignalSpy titles(runModel, &TeachMeRunModel::createdTitlesChanged);
    vm->reset();
    EXPECT_EQ(titles.count(), 1);
    EXPECT_EQ(vm->phase(), TeachMePhase::pickSource());
    EXPECT_EQ(vm->pickedFilePath(), std::nullopt);
    EXPECT_EQ(vm->draft(), std::nullopt);
    EXPECT_EQ(vm->selectedLibraryBook(), std::nullopt);
    EXPECT_TRUE(runModel->createdTitles().empty());
    EXPECT_EQ(runModel->skippedBranches(), 0);
    EXPECT_FALSE(runModel->rootUngrounded());
    // kept
    EXPECT_EQ(vm->sourceTab(), TeachMeSourceTab::library);
    EXPECT_EQ(vm->perRunDepth(), 4);
    EXPECT_EQ(vm->rootQuestion(), "Q");
    EXPECT_EQ(vm->myBooks().size(), 1u);
    EXPECT_EQ(runModel->currentQuestion(), "Q.1.1");
    EXPECT_EQ(runModel->retrievedCount(), 1);
    EXPECT_EQ(runModel->taughtBoardId(), board);
    EXPECT_EQ(runModel->createdRootId(), root);

    ASSERT_TRUE(waitIdle());
    settle();
    EXPECT_EQ(vm->phase(), TeachMePhase::pickSource()) << "the cancelled run's end changes nothing";
    // The held query has been released by now. A late event of the old run would have put a title
    // back into the list.
    EXPECT_TRUE(runModel->createdTitles().empty());

    // emptying an empty list still notifies
    vm->reset();
    // Also shows that the ending run sent no signal in between: the count goes from 1 to 2 by this
    // reset alone.
    EXPECT_EQ(titles.count(), 2);
}

// However a run ends, the library reads the boards again once, after the run's writes have
// settled: the board it made is then stored with its root, or already removed when the run made
// nothing.
struct EndingCase {
    // Names one way for a run to end and what must be left of its board.
    const char* name;
    // Ends the started run, which the gate holds at the question "Q.1" after its first concept.
    std::function<void(TeachMeModelTest&, Gate&)> end;
    // When false, the snapshot must not contain the board; when true, it must contain it with its
    // root.
    bool boardStays;
    // Makes the reply to "Q" unreadable. "Q.1" is then never asked, so the gate is not reached and
    // needs no opening.
    bool rootFails = false;
};

class TeachMeEndingTest : public TeachMeModelTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(TeachMeEndingTest, TheLibraryReadsTheBoardsOnceTheRunHasEnded) {
    const EndingCase& c = GetParam();
    Gate gate;
    scriptTree("Q", 2, 1);
    // Has to follow scriptTree, which sets a readable answer for the same question.
    if (c.rootFails) model->answer("Q", std::string("not json"));
    book->answer("Q.1", [&](std::stop_token stop) {
        gate.pass(stop);
        return QueryOutcome::withPassages({{"x", 0.9, 1}});
    });
    useDraft("/a/Cells.pdf");
    vm->setRootQuestion("Q");
    std::optional<Uuid> board;
    QObject context;  // the connection ends with this test's locals
    QObject::connect(runModel, &TeachMeRunModel::taughtBoardIdChanged, &context, [&] {
        // Keeps the first id seen. A failed root sets the model's id back to nothing, which
        // signals again, and the id is still needed to search the snapshot.
        if (!board) board = runModel->taughtBoardId();
        // Checked at each change of the id, so it also requires a failed run to clear the id
        // before the library reads the boards.
        EXPECT_TRUE(libraryReads.empty()) << "read before the run ended";
    });
    runModel->startTeaching();

    c.end(*this, gate);
    ASSERT_TRUE(waitIdle());
    // Leaves time for a second read of the library, which the count below would then show.
    settle();
    ASSERT_TRUE(board);
    ASSERT_EQ(libraryReads.size(), 1u);
    // The snapshot taken during the callback, not the store as it is now. It shows whether the
    // root was stored, or the board removed, before the library was told.
    const auto& listed = libraryReads[0];
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&](const KnowledgeGraphInfo& g) { return g.id == *board; });
    if (!c.boardStays) {
        EXPECT_EQ(found, listed.end()) << "the removed board is still listed";
        return;
    }
    ASSERT_NE(found, listed.end()) << "the run's board is not listed";
    ASSERT_TRUE(runModel->createdRootId());
    EXPECT_EQ(found->rootNodeId, runModel->createdRootId()) << "read before its root was recorded";
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TeachMeEndingTest,
    ::testing::Values(EndingCase{"Finished",
                                 [](TeachMeModelTest& t, Gate& gate) {
                                     gate.open();
                                     ASSERT_TRUE(t.waitForPhase(Kind::done));
                                 },
                                 true},
                      EndingCase{"Stopped",
                                 [](TeachMeModelTest& t, Gate&) {
                                     // Waits for the first title, so the stop hits a run that has
                                     // made a concept and the board is one to keep.
                                     ASSERT_TRUE(QTest::qWaitFor(
                                         [&] { return t.runModel->createdTitles().size() == 1; }, 20000));
                                     t.runModel->stopBuild();
                                 },
                                 true},
                      EndingCase{"ResetMidRun",
                                 [](TeachMeModelTest& t, Gate&) {
                                     // Waits for the root id, which a reset leaves in the run
                                     // model, so the comparison with the stored board still works
                                     // afterwards.
                                     ASSERT_TRUE(QTest::qWaitFor(
                                         [&] { return t.runModel->createdRootId().has_value(); }, 20000));
                                     t.vm->reset();
                                 },
                                 true},
                      EndingCase{
                          "RootFailed",
                          [](TeachMeModelTest& t, Gate&) { ASSERT_TRUE(t.waitForPhase(Kind::failed)); },
                          false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TeachMeModelTest, EarlierRunsValuesStayUntilTheNewRunsEvents) {
    // The first run ends on "Q.1" and the second has the single question "R", so a value left from
    // the first run is easy to tell from a new one.
    scriptTree("Q", 1, 1);
    scriptTree("R", 0, 0);
    useDraft("/a/Cells.pdf");
    vm->setRootQuestion("Q");
    runModel->startTeaching();
    ASSERT_TRUE(waitForPhase(Kind::done));
    ASSERT_TRUE(waitIdle());
    const auto firstRoot = runModel->createdRootId();
    ASSERT_TRUE(firstRoot);
    EXPECT_EQ(runModel->currentQuestion(), "Q.1");

    vm->reset();
    useDraft("/a/Cells.pdf");
    vm->setRootQuestion("R");
    std::optional<std::string> questionAtStart;
    std::optional<std::int64_t> retrievedAtStart;
    // The outer optional tells whether the signal came at all, the inner one whether there was a
    // root at that moment.
    std::optional<std::optional<Uuid>> rootAtStart;
    QObject context;  // the connection ends with this test's locals
    QObject::connect(vm.get(), &TeachMeViewModel::phaseChanged, &context, [&] {
        // The handler sees each change of phase and keeps the values just for the building phase,
        // when the new run has applied no event yet.
        if (vm->phase().kind != Kind::building) return;
        questionAtStart = runModel->currentQuestion();
        retrievedAtStart = runModel->retrievedCount();
        rootAtStart = runModel->createdRootId();
    });
    runModel->startTeaching();
    ASSERT_TRUE(waitForPhase(Kind::done));
    // Starting does not clear these three values. They change when the new run's events arrive, so
    // until then a reader sees those of the last run.
    EXPECT_EQ(questionAtStart, "Q.1");
    EXPECT_EQ(retrievedAtStart, 1);
    EXPECT_EQ(rootAtStart, firstRoot);
    EXPECT_EQ(runModel->currentQuestion(), "R");
    EXPECT_NE(runModel->createdRootId(), firstRoot);
}

TEST_F(TeachMeModelTest, AnExpiredSessionStopsTheBuildWithItsText) {
    model->answer("Q", reply("Q", "Q body.", std::vector<std::string>{"A"}));
    // Unlike a network error, an expired session on a branch ends the run. The phase is failed and
    // not done(1), although "Q" was made.
    book->answer("A", [](std::stop_token) -> QueryOutcome { throw BackendError::unauthenticated(); });
    useDraft("/a/Cells.pdf");
    vm->setRootQuestion("Q");
    runModel->startTeaching();
    ASSERT_TRUE(waitForPhase(Kind::failed));
    EXPECT_EQ(vm->phase().message, "Build stopped: Your session has expired. Please log in again.");
    EXPECT_EQ(runModel->createdTitles(), (std::vector<std::string>{"Q"}))
        << "the events before the failure were applied";
}

TEST_F(TeachMeModelTest, TwoThousandEventsAreAppliedAsTheyComeAndRefreshTwoHundredTimes) {
    // The tree has 1 + 4 + 16 + 64 + 256 + 1024 + 4096 = 5461 questions, so it is the limit of
    // 2,000 that ends the run and not a lack of questions.
    scriptTree("Q", 4, 6);  // more than the board's 2,000
    useDraft("/a/Big.pdf");
    // The deepest level allowed, so the depth does not cut the tree before the limit is reached.
    vm->setPerRunDepth(12);
    vm->setRootQuestion("Q");
    QSignalSpy titleSignals(runModel, &TeachMeRunModel::createdTitlesChanged);
    runModel->startTeaching();
    // The GUI thread keeps turning: the titles grow while the run goes, not all at its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runModel->createdTitles().size() >= 100; }, 60000));
    // With a hundred or more titles in place the run is still building, which shows that events
    // are applied while it goes.
    EXPECT_TRUE(vm->phase().is(Kind::building));
    ASSERT_TRUE(waitForPhase(Kind::done, 60000));
    EXPECT_EQ(runModel->createdTitles().size(), 2000u);
    EXPECT_EQ(vm->phase(), TeachMePhase::done(2000));
    // One refresh for every ten concepts: 2000 / 10 = 200.
    EXPECT_EQ(refreshes.size(), 200u);
    EXPECT_EQ(titleSignals.count(), 2001) << "one emptying, then one per concept";
}

// ---- restoring an archived book

TEST_F(TeachMeModelTest, UnarchiveThenTeachRestoresReloadsReselectsAndStarts) {
    scriptTree("Q", 0, 0);
    knowledge->setLibrary({myBook("a", "Other.pdf"), myBook("b", "Cells.pdf", "archived")});
    libraryModel->loadLibrary();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->myBooks().size() == 2; }));
    // The selection is a copy of the archived entry. It has to be replaced after the restore, or
    // the start would be refused as for any archived book.
    vm->setSelectedLibraryBook(vm->myBooks()[1]);
    vm->setRootQuestion("Q");
    vm->setPhase(TeachMePhase::configure());
    EXPECT_TRUE(vm->selectedBookIsArchived());

    libraryModel->unarchiveThenTeach();
    // Set inside the call, before any event is handled, so a view can mark the book as being
    // restored at once.
    EXPECT_EQ(libraryModel->unarchivingBookId(), "b");
    ASSERT_TRUE(waitForPhase(Kind::done));
    EXPECT_EQ(libraryModel->unarchivingBookId(), std::nullopt);
    EXPECT_EQ(knowledge->restoreCalls(), 1);
    EXPECT_EQ(knowledge->myBooksCalls(), 2) << "the library is read again after the restore";
    ASSERT_TRUE(vm->selectedLibraryBook());
    // The selected book now has the status from the reloaded list, which is what lets the start go
    // through.
    EXPECT_EQ(vm->selectedLibraryBook()->status, "active");
    EXPECT_EQ(vm->myBooks()[1].status, "active");
    EXPECT_EQ(knowledge->queriedBooks().front(), "b");
    EXPECT_EQ(vm->phase(), TeachMePhase::done(1));
}

// In each row the book stays archived and nothing is taught; the rows differ in whether the user
// is told. A plain false leaves the phase at configure, an exception becomes a message with its
// reason.
TEST_F(TeachMeModelTest, RestoreOutcomes) {
    struct Row {
        const char* name;
        std::function<bool(const std::string&, std::stop_token)> restore;
        TeachMePhase phase;
    };
    const std::vector<Row> rows = {
        {"still archived afterwards: quiet end", [](const std::string&, std::stop_token) { return false; },
         TeachMePhase::configure()},
        {"server refusal",
         [](const std::string&, std::stop_token) -> bool {
             throw BackendError::server(503, "Restore queue full");
         },
         TeachMePhase::failed("Couldn't restore the archived book — Restore queue full. Try again.")},
        {"no connection", [](const std::string&, std::stop_token) -> bool { throw BackendError::network(); },
         TeachMePhase::failed(
             "Couldn't restore the archived book — Can't reach the server. Check your connection.. "
             "Try again.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        own(makeModels());
        knowledge->setLibrary({myBook("b", "Cells.pdf", "archived")});
        // A scripted restore takes the place of the one that changes the list, so the entry stays
        // archived whatever the row returns.
        knowledge->onRestore = row.restore;
        vm->setSelectedLibraryBook(myBook("b", "Cells.pdf", "archived"));
        vm->setPhase(TeachMePhase::configure());
        libraryModel->unarchiveThenTeach();
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(vm->phase(), row.phase);
        // Cleared on the failing paths too; otherwise the book would go on showing as being
        // restored.
        EXPECT_EQ(libraryModel->unarchivingBookId(), std::nullopt);
        EXPECT_TRUE(vm->selectedBookIsArchived());
        EXPECT_TRUE(boards().empty()) << "nothing was taught";
    }
}

TEST_F(TeachMeModelTest, ASecondRestoreWhileOneRunsDoesNothing) {
    Gate gate;
    knowledge->setLibrary({myBook("b", "Cells.pdf", "archived")});
    // Holds the first restore open, so the two calls below meet one that is still running.
    knowledge->onRestore = [&](const std::string&, std::stop_token stop) { return gate.pass(stop); };
    vm->setSelectedLibraryBook(myBook("b", "Cells.pdf", "archived"));
    libraryModel->unarchiveSelectedBook();
    gate.awaitEntered();
    libraryModel->unarchiveSelectedBook();
    // Refused as a whole: it does not tie a start to the restore already running, which is why no
    // board exists at the end.
    libraryModel->unarchiveThenTeach();
    gate.open();
    ASSERT_TRUE(waitIdle());
    settle();
    // The fixture counts a restore before its action runs, so a second one waiting at the gate
    // would have been counted as well.
    EXPECT_EQ(knowledge->restoreCalls(), 1);
    EXPECT_EQ(vm->phase(), TeachMePhase::pickSource());
    EXPECT_TRUE(boards().empty());
}

// ---- the library

TEST_F(TeachMeModelTest, LibraryIsLoadedOnceAndRetriedAfterAFailure) {
    int calls = 0;
    knowledge->onMyBooks = [&](std::stop_token) -> std::vector<MyBook> {
        // The first load throws and each later one succeeds, so the second call below has to be a
        // real new request.
        if (++calls == 1) throw BackendError::network();
        return {myBook("a", "A.pdf"), myBook("b", "B.pdf", "archived")};
    };
    QSignalSpy books(vm.get(), &TeachMeViewModel::myBooksChanged);
    libraryModel->loadLibrary();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(vm->myBooks().empty());
    // A failed load leaves the list alone, so no signal is sent for it.
    EXPECT_EQ(books.count(), 0);
    EXPECT_EQ(vm->phase(), TeachMePhase::pickSource()) << "no message for a failed load";

    // The list is still empty, and that is what lets this call send a request; a failure is not
    // remembered.
    libraryModel->loadLibrary();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(vm->myBooks().size(), 2u);
    EXPECT_EQ(vm->myBooks()[0].id, "a") << "the backend's order";
    EXPECT_EQ(books.count(), 1);

    libraryModel->loadLibrary();
    // Leaves time for a request sent by mistake to be counted.
    settle();
    EXPECT_EQ(knowledge->myBooksCalls(), 2) << "a filled list sends nothing";
}

TEST_F(TeachMeModelTest, UnchangedValuesNotifyNobody) {
    QSignalSpy depth(vm.get(), &TeachMeViewModel::perRunDepthChanged);
    QSignalSpy question(vm.get(), &TeachMeViewModel::rootQuestionChanged);
    QSignalSpy phase(vm.get(), &TeachMeViewModel::phaseChanged);
    QSignalSpy tab(vm.get(), &TeachMeViewModel::sourceTabChanged);
    QSignalSpy selected(vm.get(), &TeachMeViewModel::selectedLibraryBookChanged);

    // The depth starts at 2, so this is no change; 12 is the one that counts, and 40 is cut to the
    // 12 already set. That makes one signal.
    vm->setPerRunDepth(2);
    vm->setPerRunDepth(12);
    vm->setPerRunDepth(40);  // kept at 12: no change
    vm->setRootQuestion("");
    vm->setPhase(TeachMePhase::pickSource());
    // Two failures are equal when their texts are equal. The repeated "a" is silent and "b"
    // signals, which makes two with this one.
    vm->setPhase(TeachMePhase::failed("a"));
    vm->setPhase(TeachMePhase::failed("a"));
    vm->setPhase(TeachMePhase::failed("b"));
    vm->setSourceTab(TeachMeSourceTab::upload);
    vm->setSelectedLibraryBook(myBook("a", "A"));
    // A separate object with the same content: the comparison goes by value, so selecting it again
    // is no change.
    vm->setSelectedLibraryBook(myBook("a", "A"));

    EXPECT_EQ(depth.count(), 1);
    EXPECT_EQ(question.count(), 0);
    EXPECT_EQ(phase.count(), 2);
    EXPECT_EQ(tab.count(), 0);
    EXPECT_EQ(selected.count(), 1);
}

// ---- texts

TEST(TeachMeTexts, BackendFailuresInWords) {
    // Grows to 8 MiB, which is 524,288 copies of a 16-byte line, to show that a server's text of
    // any such size is cut for the user.
    std::string huge;
    while (huge.size() < (8u << 20)) huge += "Upload refused.\n";
    // Builds the expected text: the line breaks are spaces, the cut counts graphemes, and spaces
    // at the cut are dropped. It has to be at least as long as the limit, or the cut would take
    // nothing off.
    std::string bounded;
    while (text::graphemeCount(bounded) < 320) bounded += "Upload refused. ";
    // One less than the limit leaves room for the ellipsis that is put after it.
    bounded = text::graphemePrefix(bounded, BackendError::kUserTextLimit - 1);
    while (bounded.ends_with(' ')) bounded.pop_back();
    // A server's own text is shown when there is one, and a fixed sentence stands in for an empty
    // one. Being rate limited gives a fixed sentence even though a text came with it.
    const std::vector<std::pair<BackendError, std::string>> rows = {
        {BackendError::server(413, huge), bounded + "\u2026"},
        {BackendError::rateLimited("Slow down"), "Too many requests — wait a moment and retry."},
        {BackendError::server(500, ""), "The server rejected the request."},
        {BackendError::server(422, "Title too long"), "Title too long"},
        {BackendError::network(), "Can't reach the server. Check your connection."},
        {BackendError::invalidRequest(), "Something went wrong building the request."},
        {BackendError::unauthenticated(), "Log in first — books are tied to your account."},
        {BackendError::notVerified(), "Confirm your email first."},
        {BackendError::alreadyRegistered(), "An account with this email already exists."},
        {BackendError::decoding(), "The server returned an unexpected response."},
    };
    for (const auto& [error, text] : rows)
        EXPECT_EQ(TeachMeViewModel::describe(error), text) << error.description();
}

TEST(TeachMeTexts, SourceTabLabels) {
    EXPECT_EQ(label(TeachMeSourceTab::upload), "Upload a document");
    EXPECT_EQ(label(TeachMeSourceTab::library), "From my Library");
}

}  // namespace
}  // namespace kelvra::test
