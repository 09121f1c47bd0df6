/*
 * Exercises two halves of workspace backups against files in temporary folders: a view model that
 * lists, restores, undoes and deletes them, and a service that writes them as snapshots of the
 * store. A fixture owns the store, the folder, a log kept in memory and counters, and the object
 * under test reports into those through callbacks. Restores and their undos run on a task pool, so
 * a test starts the work, waits for the model's workFinished signal and then reads the store. The
 * snapshot service either writes when called directly or counts recorded changes and writes on a
 * thread of its own, after which a test has to wait until it is idle. Failures, stops and pauses
 * are brought about by wrappers round the repositories that act on a chosen call.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QUndoStack>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "data/persistence/sqlite_token_usage_repository.h"
#include "data/services/workspace/auto_backup_service.h"
#include "data/services/workspace/workspace_json.h"
#include "export_fixture.h"
#include "presentation/viewmodels/backups/backups_view_model.h"
#include "shared/files.h"
#include "support/node_repository_double.h"
#include "support/task_waits.h"
#include "workspace/import_store_fixture.h"

namespace kelvra::test {
namespace {

namespace fs = std::filesystem;

// Sets the file's modification time `secondsAfter` seconds after one fixed moment of the run.
void setTime(const fs::path& path, int secondsAfter) {
    // The static is set on the first call and shared by later ones, so two files given 10 and 20
    // lie exactly ten seconds apart however long the test takes between them. Starting an hour
    // back keeps the small offsets used here in the past.
    static const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(path, base + std::chrono::seconds(secondsAfter));
}

// Keeps the order of the entries, so comparing the result with a list checks the sorting as well
// as the names.
std::vector<std::string> namesOf(const std::vector<BackupsViewModel::BackupEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.url.filename().string());
    return out;
}

// Holds what a model needs and what it reports back. Members are initialised in declaration order,
// so pool, log and folder must stay above model, whose initialiser calls makeModel and reads them.
// Tests that need a failing or pausing store assign a new model before they start the work.
struct BackupsFixture : ExportStoreServices {
    TaskPool pool;
    std::shared_ptr<MemoryLog> log = std::make_shared<MemoryLog>();
    TempDir dir;
    fs::path folder = dir.path();
    int workspaceChanges = 0;
    QUndoStack stack;
    std::unique_ptr<BackupsViewModel> model = makeModel(deleteBoard);

    std::atomic<int> memoryReleases{0};
    // Builds a model over this fixture's folder, pool and log; without a restorer it takes the
    // importer of the base. The callbacks capture the fixture, so a replacement model goes on
    // counting in the same counters, and the fixture must outlive the model's work.
    std::unique_ptr<BackupsViewModel> makeModel(std::shared_ptr<const DeleteBoardUseCase> deleter,
                                                std::shared_ptr<const WorkspaceImporter> restorer = nullptr) {
        // The size cap comes to 256 × 1,048,576 = 268,435,456 bytes, far above the documents these
        // tests restore.
        return std::make_unique<BackupsViewModel>(BackupsViewModel::Dependencies{
            .importService = restorer ? std::move(restorer) : importer,
            .deleteBoardUseCase = std::move(deleter),
            .backupsURL = folder,
            .onWorkspaceChanged = [this] { ++workspaceChanges; },
            .pool = &pool,
            .importSizeCap = std::size_t(256) << 20,
            .undoImport = undoImport,
            .holdBackups = [this] { return backupHold(); },
            .onBoardsRemoved = [this](const std::vector<Uuid>& ids) { removedBoards.push_back(ids); },
            .releaseMemory = [this] { ++memoryReleases; },
            .logger = log,
        });
    }
    // A destructor's body runs before the members are destroyed, so tasks still in the pool end
    // while the store, the log and the counters they may touch exist.
    ~BackupsFixture() { pool.waitForDone(); }

    // The time is set after the writing, because writing the file would move its modification time
    // to now.
    fs::path backup(const std::string& name, const std::string& bytes, int secondsAfter = 0) {
        writeFile(folder / name, bytes);
        setTime(folder / name, secondsAfter);
        return folder / name;
    }
    // Makes an entry by hand instead of taking one from backups(), so a test can name a file that
    // was not listed or does not exist. The date and the size of 0 do not describe the file; the
    // path is what counts.
    BackupsViewModel::BackupEntry entry(const fs::path& path) { return {path, Clock::now(), 0}; }
    // Runs `work` and returns once the current model has emitted workFinished and the pool has
    // settled. The connection is made first so that a signal sent during `work` is counted too,
    // and it is cut afterwards because the lambda refers to a local. A wait beyond 20 seconds is
    // recorded as a failure but does not end the test. A test that swaps the model must do so
    // before calling this.
    template <class F>
    void finish(F work) {
        int finished = 0;
        auto c = QObject::connect(model.get(), &BackupsViewModel::workFinished, [&] { ++finished; });
        work();
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished > 0; }, 20000)) << "the work never finished";
        QObject::disconnect(c);
        settle(pool);
    }
};

// ---- listing

TEST(BackupsList, OnlyBackupNamesNewestFirst) {
    // One name of the six passes. The others differ in the case of the extension, the missing or
    // different prefix, the text after .json, or the case of the first letter, so the match is
    // case-sensitive and covers both ends of the name.
    BackupsFixture f;
    f.backup("Solvarine-backup-1.json", "{}", 10);
    f.backup("Solvarine-backup-2.JSON", "{}", 20);
    f.backup("backup-3.json", "{}", 30);
    f.backup("Solvarine-backup-4.json.bak", "{}", 40);
    f.backup("solvarine-backup-5.json", "{}", 50);
    f.backup("Other-backup-6.json", "{}", 60);
    f.model->load();
    EXPECT_EQ(namesOf(f.model->backups()), std::vector<std::string>{"Solvarine-backup-1.json"});
    // The size is the length of the file in bytes, here the two characters of "{}".
    EXPECT_EQ(f.model->backups()[0].sizeBytes, 2);
}

TEST(BackupsList, EqualDatesKeepTheListingOrderAfterNewerOnes) {
    // Four files share one date and a fifth is newer, so the sort has to be stable: the newer one
    // moves to the front and the four stay as the folder listed them.
    BackupsFixture f;
    for (const char* name : {"Solvarine-backup-a.json", "Solvarine-backup-b.json", "Solvarine-backup-c.json",
                             "Solvarine-backup-d.json"})
        f.backup(name, "{}", 10);
    f.backup("Solvarine-backup-new.json", "{}", 20);
    std::vector<std::string> listed;
    // The order of a directory iterator is unspecified, so the test reads it from the folder
    // instead of assuming that a comes before b.
    for (const auto& e : fs::directory_iterator(f.folder))
        if (e.path().filename() != "Solvarine-backup-new.json")
            listed.push_back(e.path().filename().string());
    f.model->load();
    std::vector<std::string> expected{"Solvarine-backup-new.json"};
    expected.insert(expected.end(), listed.begin(), listed.end());
    EXPECT_EQ(namesOf(f.model->backups()), expected);
}

TEST(BackupsList, FolderWithABackupNameIsListedWithoutASize) {
    BackupsFixture f;
    // The name alone decides what is listed, so a folder shows up too; its size is given as 0
    // rather than whatever the file system reports for it.
    fs::create_directory(f.folder / "Solvarine-backup-dir.json");
    f.model->load();
    ASSERT_EQ(f.model->backups().size(), 1u);
    EXPECT_EQ(f.model->backups()[0].sizeBytes, 0);
}

TEST(BackupsList, MissingFolderListsNothing) {
    BackupsFixture f;
    // The first load fills the list, so the second shows that a folder that has gone empties it
    // again and is not treated as an error.
    f.backup("Solvarine-backup-1.json", "{}");
    f.model->load();
    fs::remove_all(f.folder);
    f.model->load();
    EXPECT_TRUE(f.model->backups().empty());
    EXPECT_FALSE(f.model->errorMessage());
}

// ---- restoring

TEST(BackupsRestore, SummariesAndOneUndoStepEach) {
    // The concept count includes each board's root: "Cells" with no children is 1, with eleven
    // children 1 + 11 = 12, and A with B and its child 1 + 2 = 3. The rows also cover singular and
    // plural wording.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::vector<std::string>>> boards;
        std::string summary;
        int steps;
    } rows[] = {
        {"one of one", {{"Cells", {}}}, "Restored 1 map with 1 concept.", 1},
        {"one of twelve",
         {{"Cells", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}}},
         "Restored 1 map with 12 concepts.",
         1},
        {"two", {{"A", {}}, {"B", {"b"}}}, "Restored 2 maps with 3 concepts.", 1},
        {"empty", {}, "Restored 0 maps with 0 concepts.", 0},
    };
    for (const auto& row : rows) {
        BackupsFixture f;
        // The empty row encodes an export with no boards at all, a valid document that restores
        // nothing.
        const std::string doc = row.boards.empty()
                                    ? WorkspaceJSON::encode(WorkspaceExport::make({}, Clock::now(), "1"))
                                    : documentOf(row.boards);
        const auto path = f.backup("Solvarine-backup-1.json", doc);
        f.finish([&] { f.model->restore(f.entry(path), &f.stack); });
        EXPECT_EQ(f.model->lastSummary(), row.summary) << row.name;
        // A restore that added no boards leaves no undo step, since there would be nothing to take
        // back.
        EXPECT_EQ(f.stack.count(), row.steps) << row.name;
        if (row.steps) {
            EXPECT_EQ(f.stack.undoText(), "Restore Backup") << row.name;
        }
        EXPECT_EQ(f.boardCount(), row.boards.size()) << row.name;
        // The change is reported once per finished restore, not once per board, and also for the
        // empty backup.
        EXPECT_EQ(f.workspaceChanges, 1) << row.name;
    }
}

TEST(BackupsRestore, TwiceAddsTwiceAndUndoRemovesExactlyOneRestore) {
    BackupsFixture f;
    // A board that no restore made, to show that the undo leaves the user's own boards alone.
    const Uuid mine = f.addBoard("Mine");
    const auto path = f.backup("Solvarine-backup-1.json", documentOf({{"Cells", {}}, {"Tissues", {}}}));
    f.finish([&] { f.model->restore(f.entry(path), &f.stack); });
    // Taken between the two restores, this is the exact state that undoing the second one has to
    // bring back.
    const auto afterFirst = f.graphs->fetchAllGraphs();
    f.finish([&] { f.model->restore(f.entry(path), &f.stack); });
    // One board of the user's own and two from each restore: 1 + 2 + 2 = 5. Restoring the same
    // file again makes new boards instead of replacing the earlier ones.
    EXPECT_EQ(f.boardCount(), 5u);
    EXPECT_EQ(f.stack.count(), 2);
    ASSERT_TRUE(f.model->lastSummary());

    f.finish([&] { f.stack.undo(); });
    // The boards are compared as sets of ids, because both restores give their boards the same
    // titles and the order of fetching does not matter.
    std::set<Uuid> left, first;
    for (const auto& g : f.graphs->fetchAllGraphs()) left.insert(g.id);
    for (const auto& g : afterFirst) first.insert(g.id);
    EXPECT_EQ(left, first) << "the second restore's boards went, nothing else";
    EXPECT_TRUE(left.contains(mine));
    EXPECT_EQ(f.model->lastSummary(), "Undid restore (2 maps removed).") << "the undo says what it took back";
    // One undo makes one callback that carries both ids, not one callback for each board.
    ASSERT_EQ(f.removedBoards.size(), 1u);
    EXPECT_EQ(f.removedBoards[0].size(), 2u);
    EXPECT_EQ(f.backupHoldsTaken, 3) << "both restores and the undo held the backups";
    // The count of open holds is back to zero, so each piece of work gave up its hold when it
    // ended.
    EXPECT_EQ(*f.backupHolds, 0);
    EXPECT_EQ(f.workspaceChanges, 3);
    // An undone restore cannot be redone: its step leaves the stack altogether, which takes the
    // count from 2 to 1.
    EXPECT_FALSE(f.stack.canRedo());
    EXPECT_EQ(f.stack.count(), 1);
}

// The undo of a restore, like an import's, asks before removing boards changed since.
TEST(BackupsRestore, UndoAsksBeforeRemovingBoardsChangedSinceTheRestore) {
    // Two boards are restored and one is then changed. Keeping changed boards removes just "Cells"
    // and uses up the step; cancelling removes nothing, leaves the restore's summary in place and
    // keeps the step for later; removing all takes both.
    const struct {
        UndoImportChoice answer;
        std::set<std::string> left;
        std::optional<std::string> summary;
        int steps;
    } rows[] = {
        {UndoImportChoice::keepChanged, {"Tissues"}, "Undid restore (1 map removed, 1 changed map kept).", 0},
        {UndoImportChoice::cancel, {"Cells", "Tissues"}, "Restored 2 maps with 2 concepts.", 1},
        {UndoImportChoice::removeAll, {}, "Undid restore (2 maps removed).", 0},
    };
    for (const auto& row : rows) {
        BackupsFixture f;
        const auto path = f.backup("Solvarine-backup-1.json", documentOf({{"Cells", {}}, {"Tissues", {}}}));
        f.finish([&] { f.model->restore(f.entry(path), &f.stack); });
        // A note on the root concept of "Tissues" is enough to make the board count as changed,
        // while "Cells" stays as it was restored.
        for (const auto& g : f.graphs->fetchAllGraphs())
            if (g.title == "Tissues") f.notes->upsert(*g.rootNodeId, "my note");
        std::vector<UndoImportQuestion> asked;
        f.model->setAskBeforeUndo([&](const UndoImportQuestion& q) {
            asked.push_back(q);
            return row.answer;
        });
        // The cancelled row goes through the same wait, so an undo that the user calls off must
        // emit workFinished as well.
        f.finish([&] { f.stack.undo(); });
        std::set<std::string> left;
        for (const auto& g : f.graphs->fetchAllGraphs()) left.insert(g.title);
        EXPECT_EQ(left, row.left);
        // The question is put once for the whole undo, and its text names the changed board, not
        // the unchanged one.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, "Undo Restore Backup?");
        EXPECT_EQ(
            asked[0].message,
            "1 of the 2 maps this restore added has changed since: \u201CTissues\u201D. Undo removes it with "
            "everything done in it since. Keep the changed map to remove only the other one.");
        EXPECT_EQ(f.model->lastSummary(), row.summary);
        // The step is back on the stack after a cancel and gone after the other two answers.
        EXPECT_EQ(f.stack.count(), row.steps);
        EXPECT_EQ(*f.backupHolds, 0);
    }
}

// The deleter made here is given repositories and no unit of work, and its deletions stand alone:
// the first throws, the second goes through, and 2 - 1 = 1 board is left.
TEST(BackupsRestore, FailedDeletionDoesNotStopTheUndo) {
    BackupsFixture f;
    int deletes = 0;
    auto graphs = std::make_shared<SpyGraphs>(f.graphs, [&](const std::string& op) {
        // The counter grows before it is compared, so just the first deletion throws, and the
        // final value shows how many were tried.
        if (op == "deleteGraph" && ++deletes == 1) throw std::runtime_error("locked");
    });
    auto deleter = std::make_shared<DeleteBoardUseCase>(
        graphs, f.nodes, f.chats, f.notes, std::make_shared<SqliteNodeVersionRepository>(f.controller),
        std::make_shared<SqliteQuizRepository>(f.controller), std::make_shared<NoMedia>());
    // The model is replaced before the restore, so that the undo step which the restore pushes
    // deletes through the spy.
    f.model = f.makeModel(deleter);
    const auto path = f.backup("Solvarine-backup-1.json", documentOf({{"A", {}}, {"B", {}}}));
    f.finish([&] { f.model->restore(f.entry(path), &f.stack); });
    ASSERT_EQ(f.boardCount(), 2u);
    f.finish([&] { f.stack.undo(); });
    EXPECT_EQ(deletes, 2);
    EXPECT_EQ(f.boardCount(), 1u) << "the board after the failed one was still deleted";
    // The restore and its undo each report a change, the undo even though one of its deletions
    // failed.
    EXPECT_EQ(f.workspaceChanges, 2);
}

// The model is busy from the start of a restore or its undo to its end; a restore asked for
// meanwhile is refused; each work gives back its memory when it ends.
TEST(BackupsRestore, BusyWhileARestoreOrItsUndoRunsAndASecondRestoreIsRefused) {
    BackupsFixture f;
    const auto path = f.backup("Solvarine-backup-1.json", documentOf({{"A", {}}, {"B", {"b"}}}));
    // Holds the value of isBusy at each busyChanged, so both the number and the order of the
    // changes can be checked at the end.
    std::vector<bool> busy;
    QObject::connect(f.model.get(), &BackupsViewModel::busyChanged,
                     [&] { busy.push_back(f.model->isBusy()); });
    f.finish([&] {
        f.model->restore(f.entry(path), &f.stack);
        // The model is busy as soon as restore returns, before the event loop runs again; the call
        // on the next line relies on this to be turned away.
        EXPECT_TRUE(f.model->isBusy());
        f.model->restore(f.entry(path), &f.stack);  // refused
    });
    // A second restore accepted by mistake might still be running when the first one finishes;
    // settling again lets it show up in the counts below.
    settle(f.pool);
    EXPECT_FALSE(f.model->isBusy());
    EXPECT_EQ(f.boardCount(), 2u) << "one restore only";
    EXPECT_EQ(f.stack.count(), 1);
    EXPECT_EQ(f.memoryReleases, 1);

    f.finish([&] {
        f.stack.undo();
        EXPECT_TRUE(f.model->isBusy());
    });
    EXPECT_FALSE(f.model->isBusy());
    // The undo is two busy spells, so the list has three pairs of true and false. The memory is
    // still given back once for the whole undo, which is why the counter below ends at 2 and not
    // 3.
    EXPECT_EQ(busy, (std::vector<bool>{true, false, true, false, true, false}))
        << "the restore; the look at the boards, then the removal";
    EXPECT_EQ(f.boardCount(), 0u);
    EXPECT_EQ(f.model->lastSummary(), "Undid restore (2 maps removed).");
    EXPECT_EQ(f.memoryReleases, 2);
}

// Quitting (the model goes) stops a restore or its undo between boards, leaving the store as it
// was before the work.
TEST(BackupsRestore, QuittingStopsARestoreOrItsUndoBetweenBoards) {
    // Three boards with 2, 1 and 3 concepts, roots included, so six concepts in all.
    const std::string threeBoards = documentOf({{"A", {"a1"}}, {"B", {}}, {"C", {"c1", "c2"}}});
    {
        SCOPED_TRACE("the restore");
        BackupsFixture f;
        Gate gate;
        std::atomic<int> created = 0;
        // The first board's creation meets the gate, which lets the test act while the restore is
        // inside that board. Later creations are just counted.
        auto graphs = std::make_shared<SpyGraphs>(f.graphs, [&](const std::string& op) {
            if (op == "createGraph" && ++created == 1) gate.arrive();
        });
        // The importer works in a unit of work over the same store, so a stop after the first
        // board takes that board back too.
        f.model = f.makeModel(
            f.deleteBoard, std::make_shared<ImportService>(graphs, f.nodes, f.chats, f.notes,
                                                           std::make_shared<SqliteUnitOfWork>(f.controller)));
        // Started without finish(), which would wait for an end that comes only after the gate has
        // opened.
        f.model->restore(f.entry(f.backup("Solvarine-backup-1.json", threeBoards)), &f.stack);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.reached.load(); }, 20000));
        // The model must go before the gate opens. The other way round, the restore could reach
        // the second board before it is told to stop.
        f.model.reset();
        gate.open();
        // The work outlives the model for a moment, so the store is read once the pool is empty.
        f.pool.waitForDone();
        EXPECT_EQ(created, 1) << "stopped before the next board";
        // The first board had already been created, so zero boards and zero concepts show that it
        // was rolled back.
        EXPECT_EQ(f.boardCount(), 0u);
        EXPECT_EQ(f.nodes->fetchAllNodes().size(), 0u);
        EXPECT_EQ(f.stack.count(), 0);
    }
    {
        SCOPED_TRACE("its undo");
        BackupsFixture f;
        Gate gate;
        std::atomic<int> deleted = 0;
        // The same arrangement for the undo: its first deletion meets the gate.
        auto graphs = std::make_shared<SpyGraphs>(f.graphs, [&](const std::string& op) {
            if (op == "deleteGraph" && ++deleted == 1) gate.arrive();
        });
        f.model = f.makeModel(f.deleteBoardOver(graphs));
        // This restore runs to its end, as only the undo is to be interrupted; the gate waits for
        // deletions and does not hold it up.
        f.finish(
            [&] { f.model->restore(f.entry(f.backup("Solvarine-backup-1.json", threeBoards)), &f.stack); });
        ASSERT_EQ(f.boardCount(), 3u);
        f.stack.undo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.reached.load(); }, 20000));
        f.model.reset();
        gate.open();
        f.pool.waitForDone();
        EXPECT_EQ(deleted, 1) << "stopped before the next board";
        EXPECT_EQ(f.boardCount(), 3u) << "nothing of the undo was kept";
        // All 2 + 1 + 3 = 6 concepts are there, so the deletion that had begun was taken back with
        // the concepts of its board.
        EXPECT_EQ(f.nodes->fetchAllNodes().size(), 6u);
    }
}

// An undo that fails removes nothing (it is one unit of store work), says why, is logged as an
// import's undo is, and can be tried again.
TEST(BackupsRestore, AFailedUndoRemovesNothingAndCanBeTriedAgain) {
    BackupsFixture f;
    std::atomic<int> deletes = 0;
    auto graphs = std::make_shared<SpyGraphs>(f.graphs, [&](const std::string& op) {
        // The second deletion fails and the counter goes on from there: the retry makes deletions
        // 3 and 4, which pass.
        if (op == "deleteGraph" && ++deletes == 2) throw RepositoryError::persistenceError("disk full");
    });
    f.model = f.makeModel(f.deleteBoardOver(graphs));
    const auto path = f.backup("Solvarine-backup-1.json", documentOf({{"A", {}}, {"B", {}}}));
    f.finish([&] { f.model->restore(f.entry(path), &f.stack); });
    f.finish([&] { f.stack.undo(); });
    EXPECT_EQ(f.boardCount(), 2u) << "the first board's deletion was undone with the second's failure";
    ASSERT_TRUE(f.model->errorMessage());
    EXPECT_TRUE(f.model->errorMessage()->starts_with("Couldn't undo the restore: "))
        << *f.model->errorMessage();
    ASSERT_EQ(f.log->records.size(), 1u);
    EXPECT_EQ(f.log->records[0].level, LogLevel::error);
    EXPECT_EQ(f.log->records[0].message, "Undo restore failed");
    // The cause goes into the details of the record, while the message stays a fixed text.
    EXPECT_NE(f.log->records[0].details.value_or("").find("disk full"), std::string::npos);
    // Removed boards are reported once they are really gone, so a rolled-back undo must not
    // announce the board it had deleted first.
    EXPECT_TRUE(f.removedBoards.empty());
    EXPECT_EQ(f.stack.count(), 1) << "the step is back";

    // The same step is used again, so the failed attempt must have put back one that still knows
    // its boards.
    f.finish([&] { f.stack.undo(); });
    EXPECT_EQ(f.boardCount(), 0u);
    EXPECT_EQ(f.model->lastSummary(), "Undid restore (2 maps removed).");
}

// Each row puts something unusable at a path and returns that path. The restore has to end with an
// error that says so and leave the store, the undo stack and the summary untouched.
TEST(BackupsRestore, BadBackupsFailWithTheirText) {
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        std::function<fs::path(const fs::path&)> make;
    } rows[] = {
        {"a folder",
         [](const fs::path& d) {
             fs::create_directory(d / "Solvarine-backup-d.json");
             return d / "Solvarine-backup-d.json";
         }},
        {"a FIFO",
         [](const fs::path& d) {
             ::mkfifo((d / "Solvarine-backup-p.json").c_str(), 0600);
             // Nothing writes to this FIFO, and a plain open for reading would wait for a writer
             // without end. The restore has to refuse it before that, or the wait in finish() runs
             // out.
             return d / "Solvarine-backup-p.json";
         }},
        {"empty",
         [](const fs::path& d) {
             writeFile(d / "Solvarine-backup-e.json", "");
             return d / "Solvarine-backup-e.json";
         }},
        {"invalid JSON",
         [](const fs::path& d) {
             writeFile(d / "Solvarine-backup-j.json", "{nope");
             return d / "Solvarine-backup-j.json";
         }},
        {"newer version",
         [](const fs::path& d) {
             std::string doc = documentOf({{"Cells", {}}});
             // The search for "1.0" starts at the "version" key, so the same text earlier in the
             // document is not touched. The 5 is the length of "1.0" with its quotes, and the rest
             // of the document stays valid.
             doc.replace(doc.find("\"1.0\"", doc.find("\"version\"")), 5, "\"9.0\"");
             writeFile(d / "Solvarine-backup-n.json", doc);
             return d / "Solvarine-backup-n.json";
         }},
        {"gone", [](const fs::path& d) { return d / "Solvarine-backup-gone.json"; }},
        {"unreadable",
         [](const fs::path& d) {
             writeFile(d / "Solvarine-backup-u.json", "{}");
             // Root can read the file in spite of its permissions. The row expects an error then
             // too, which has to come from "{}" not being a workspace document.
             fs::permissions(d / "Solvarine-backup-u.json", fs::perms::none);
             return d / "Solvarine-backup-u.json";
         }},
    };
    for (const auto& row : rows) {
        BackupsFixture f;
        f.model->load();
        f.model->setPendingRestore(std::nullopt);
        const fs::path path = row.make(f.folder);
        // A failed restore must emit workFinished as a successful one does, otherwise this wait
        // would run out.
        f.finish([&] { f.model->restore(f.entry(path), &f.stack); });
        ASSERT_TRUE(f.model->errorMessage()) << row.name;
        EXPECT_TRUE(f.model->errorMessage()->starts_with("Couldn't restore this backup: ")) << row.name;
        ASSERT_EQ(f.log->records.size(), 1u) << row.name;
        EXPECT_EQ(f.log->records[0].message, "Restore failed") << row.name;
        // The user's message is the fixed prefix followed by exactly the logged details, so both
        // tell the same cause.
        EXPECT_EQ("Couldn't restore this backup: " + f.log->records[0].details.value_or(""),
                  *f.model->errorMessage())
            << row.name;
        EXPECT_EQ(f.boardCount(), 0u) << row.name;
        EXPECT_EQ(f.stack.count(), 0) << row.name;
        // A failed restore reports no change, unlike the restore of a valid but empty backup.
        EXPECT_EQ(f.workspaceChanges, 0) << row.name;
        EXPECT_FALSE(f.model->lastSummary()) << row.name;
        (void)root;
    }
}

// ---- deleting

TEST(BackupsDelete, RemovesOnlyTheFileOrTheLinkItself) {
    // Sets up the three things that can carry a backup's name: a file, a folder with something in
    // it, and a link to a file elsewhere. target.txt lies in the same folder but is not listed,
    // hence the three entries.
    BackupsFixture f;
    const auto file = f.backup("Solvarine-backup-1.json", "{}", 10);
    fs::create_directory(f.folder / "Solvarine-backup-dir.json");
    writeFile(f.folder / "Solvarine-backup-dir.json" / "inside.txt", "keep");
    writeFile(f.dir.path() / "target.txt", "keep");
    fs::create_symlink(f.dir.path() / "target.txt", f.folder / "Solvarine-backup-link.json");
    f.model->load();
    ASSERT_EQ(f.model->backups().size(), 3u);

    f.model->deleteBackup(f.entry(file));
    f.model->deleteBackup(f.entry(f.folder / "Solvarine-backup-dir.json"));
    f.model->deleteBackup(f.entry(f.folder / "Solvarine-backup-link.json"));
    // A backup that is already gone is no error, because the wanted result is there; the check for
    // an error message at the end covers this and the refused folder.
    f.model->deleteBackup(f.entry(f.folder / "Solvarine-backup-gone.json"));
    EXPECT_FALSE(fs::exists(file));
    // symlink_status looks at the link itself, whereas a plain exists follows it and answers for
    // the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.folder / "Solvarine-backup-link.json")));
    EXPECT_TRUE(fs::exists(f.dir.path() / "target.txt")) << "what a link points to stays";
    EXPECT_TRUE(fs::exists(f.folder / "Solvarine-backup-dir.json" / "inside.txt")) << "never a folder";
    EXPECT_EQ(namesOf(f.model->backups()), std::vector<std::string>{"Solvarine-backup-dir.json"});
    EXPECT_FALSE(f.model->errorMessage());
}

// ---- the snapshot writer

struct WriterFixture : ExportStoreServices {
    // A snapshot service over its own store and folder. The service is the last member, so it is
    // destroyed first, while the clock, the log and the counter that its callback uses still
    // exist.
    TempDir dir;
    fs::path folder = dir.path() / "backups";
    // The time stands still unless a test moves it, so backups made here share the stamp
    // 20260201-090000 and differ in the number at the end.
    std::shared_ptr<ManualTimeSource> clock = std::make_shared<ManualTimeSource>(utc("2026-02-01T09:00:00Z"));
    std::shared_ptr<MemoryLog> log = std::make_shared<MemoryLog>();
    std::atomic<int> memoryReleases{0};
    std::function<void()> countRelease = [this] { ++memoryReleases; };
    std::unique_ptr<AutoBackupService> service = std::make_unique<AutoBackupService>(
        exporter, folder,
        AutoBackupService::Options{.clock = clock, .logger = log, .releaseMemory = countRelease});

    // This body runs after the members are initialised, so the service is constructed before its
    // folder exists and must not need it that early.
    WriterFixture() { fs::create_directories(folder); }
    // Records `n` changes, each after the writer has caught up with the previous one.
    void mutations(int n) {
        for (int i = 0; i < n; ++i) {
            service->recordMutation();
            service->waitUntilIdle();
        }
    }
    // Filters by name alone, so a folder with a backup's name is included. The names are sorted
    // because a directory is listed in no fixed order; they sort as text, where -10 would come
    // before -2.
    std::vector<std::string> backupNames() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder))
            if (AutoBackupService::isBackupFileName(e.path().filename().string()))
                out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// With one snapshot for every ten changes, 25 changes give two and leave five counted towards the
// next. Adding the board does not count, as the service hears of changes through recordMutation
// alone.
TEST(BackupWriter, EveryTenthMutationWritesOneSnapshot) {
    WriterFixture f;
    f.addBoard("Cells", {"Membrane"});
    f.mutations(25);
    EXPECT_EQ(f.service->mutationCount(), 25);
    EXPECT_EQ(f.service->sequence(), 2);
    EXPECT_EQ(f.backupNames(), (std::vector<std::string>{"Solvarine-backup-20260201-090000-1.json",
                                                         "Solvarine-backup-20260201-090000-2.json"}));
    struct stat st {};
    ASSERT_EQ(::stat((f.folder / f.backupNames()[0]).c_str(), &st), 0);
    // Read and write for the owner and nothing for group or others; the mask drops the bits for
    // the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a backup holds every board";
}

TEST(BackupWriter, KeepsTheFiveNewestAndNothingElseIsRemoved) {
    WriterFixture f;
    f.addBoard("Cells");
    writeFile(f.folder / "notes.txt", "mine");
    fs::create_directory(f.folder / "Solvarine-backup-0-folder.json");
    // The folder is made older than every snapshot, so it would be the first to go if folders took
    // part in the rotation.
    setTime(f.folder / "Solvarine-backup-0-folder.json", -600);
    // 70 changes make seven snapshots; keeping five leaves numbers 3 to 7.
    f.mutations(70);
    std::vector<std::string> expected;
    for (int n = 3; n <= 7; ++n)
        expected.push_back("Solvarine-backup-20260201-090000-" + std::to_string(n) + ".json");
    // Five files and the folder with a backup's name make six names, while backupCount leaves the
    // folder out and gives 5.
    EXPECT_EQ(f.backupNames().size(), 6u);
    EXPECT_EQ(f.service->backupCount(), 5u);
    for (const auto& name : expected) EXPECT_TRUE(fs::exists(f.folder / name)) << name;
    EXPECT_TRUE(fs::exists(f.folder / "notes.txt"));
    EXPECT_TRUE(fs::is_directory(f.folder / "Solvarine-backup-0-folder.json"));
}

// The sequence starts again with each run: a run in the same second as the run before gives its
// backup a name of its own and leaves the earlier backup as it was.
TEST(BackupWriter, ARunInTheSameSecondKeepsTheBackupOfTheRunBefore) {
    WriterFixture f;
    f.addBoard("Cells");
    const auto before = f.service->writeSnapshot();
    ASSERT_TRUE(before);
    // Ends the first run. The clock has not moved, so the next service starts within the same
    // second.
    f.service.reset();

    f.addBoard("Tissues");
    AutoBackupService next(
        f.exporter, f.folder,
        AutoBackupService::Options{.clock = f.clock, .logger = f.log, .releaseMemory = {}});
    // A new service would begin at number 1, which is taken, so it moves on to 2, and its sequence
    // follows the number it used.
    const auto written = next.writeSnapshot();
    ASSERT_TRUE(written);
    EXPECT_NE(*written, *before);
    EXPECT_EQ(f.backupNames(), (std::vector<std::string>{"Solvarine-backup-20260201-090000-1.json",
                                                         "Solvarine-backup-20260201-090000-2.json"}));
    // One board in the earlier file and two in the later one show that each holds the store as it
    // was when it was written.
    EXPECT_EQ(WorkspaceJSON::decode(*files::readAll(*before)).maps.size(), 1u) << "the earlier backup";
    EXPECT_EQ(WorkspaceJSON::decode(*files::readAll(*written)).maps.size(), 2u);
    EXPECT_EQ(next.sequence(), 2);
    EXPECT_TRUE(f.log->records.empty());
}

// Whatever has a backup's name already, the new backup takes the next free one and leaves it be.
TEST(BackupWriter, ANameAlreadyTakenIsPassedOver) {
    // The manual clock fixes the date part, so each row can occupy exactly the names that the
    // service is about to try.
    const std::string stem = "Solvarine-backup-20260201-090000-";
    struct Row {
        const char* name;
        std::function<void(const fs::path& folder)> there;
        const char* written;
    };
    const Row rows[] = {
        {"a backup of another copy",
         [&](const fs::path& folder) { writeFile(folder / (stem + "1.json"), "theirs"); }, "2"},
        {"taken numbers with a gap",
         [&](const fs::path& folder) {
             // With 1, 2 and 4 taken, the backup gets 3: the first free number, not one past the
             // highest.
             for (const char* n : {"1", "2", "4"}) writeFile(folder / (stem + n + ".json"), "theirs");
         },
         "3"},
        {"a folder", [&](const fs::path& folder) { fs::create_directory(folder / (stem + "1.json")); }, "2"},
        {"a link to nowhere",
         [&](const fs::path& folder) { fs::create_symlink(folder / "missing", folder / (stem + "1.json")); },
         "2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriterFixture f;
        f.addBoard("Cells");
        row.there(f.folder);
        const auto written = f.service->writeSnapshot();
        ASSERT_TRUE(written);
        EXPECT_EQ(written->filename().string(), stem + row.written + ".json");
        EXPECT_EQ(WorkspaceJSON::decode(*files::readAll(*written)).maps.size(), 1u);
        // Whatever was there before must be as it was: the link still points to its missing target
        // and the files still hold their text.
        for (const auto& e : fs::directory_iterator(f.folder)) {
            if (e.path() == *written) continue;
            if (e.is_symlink()) {
                EXPECT_EQ(fs::read_symlink(e.path()), f.folder / "missing");
            } else if (e.is_regular_file()) {
                EXPECT_EQ(files::readAll(e.path()), "theirs") << e.path();
            }
        }
    }
}

TEST(BackupWriter, SnapshotImportsBackToTheWorkspaceItCopied) {
    WriterFixture f;
    f.addBoard("Cells", {"Membrane", "Nucleus"});
    f.addBoard("Tissues");
    const auto written = f.service->writeSnapshot();
    ASSERT_TRUE(written);
    // A second, empty store, so the counts and titles come from the import alone.
    ExportStoreServices other;
    const auto result = other.importer->importWorkspace(*files::readAll(*written));
    EXPECT_EQ(result.mapsImported, 2);
    // Three concepts on "Cells", root included, and the root of "Tissues": 3 + 1 = 4.
    EXPECT_EQ(result.nodesImported, 4);
    std::set<std::string> titles;
    for (const auto& g : other.graphs->fetchAllGraphs()) titles.insert(g.title);
    EXPECT_EQ(titles, (std::set<std::string>{"Cells", "Tissues"}));
}

TEST(BackupWriter, EmptyWorkspaceWritesNothingAndABrokenBoardIsSkipped) {
    WriterFixture f;
    // With no boards there is nothing to back up: no path is returned, and this is not logged as a
    // failure.
    EXPECT_FALSE(f.service->writeSnapshot());
    EXPECT_TRUE(f.log->records.empty());
    // The first argument is the id of the root concept, here a random one with no concept behind
    // it, which makes the board unreadable for the export.
    f.graphs->createGraph(KnowledgeGraphInfo::makeNew(Uuid::random(), "Lost", Clock::now()));
    f.addBoard("Cells");
    const auto written = f.service->writeSnapshot();
    ASSERT_TRUE(written);
    EXPECT_EQ(WorkspaceJSON::decode(*files::readAll(*written)).maps.size(), 1u);
    // The skipped board leaves one record in the log, and the remaining board is still written.
    ASSERT_EQ(f.log->records.size(), 1u);
    EXPECT_EQ(f.log->records[0].category, LogCategory::export_);
}

TEST(BackupWriter, FailedWriteIsLoggedAndTheNextStillRuns) {
    WriterFixture f;
    f.addBoard("Cells");
    fs::remove_all(f.folder);
    // A plain file in place of the folder makes the write fail whoever runs the test, which taking
    // away permissions would not do for root.
    writeFile(f.folder, "a file where the folder belongs");
    f.mutations(10);
    ASSERT_EQ(f.log->records.size(), 1u);
    EXPECT_EQ(f.log->records[0].level, LogLevel::error);
    // The folder itself is not put back, so the next snapshot succeeds only if the service creates
    // it.
    fs::remove(f.folder);
    f.mutations(10);
    EXPECT_EQ(f.service->backupCount(), 1u);
}

TEST(BackupWriter, StoreCountsOnlyCommittedContentChanges) {
    auto controller = std::make_shared<PersistenceController>(true);
    int changes = 0;
    // The hook is how the store tells of changed content; the test counts its calls as work is
    // committed, read or rolled back.
    controller->setContentChangeHook([&] { ++changes; });
    SqliteNodeRepository nodes(controller);
    SqliteTokenUsageRepository usage(controller);
    NodeInfo n = NodeInfo::makeNew("Cells", std::nullopt, 0, Clock::now());
    nodes.create(n);
    EXPECT_EQ(changes, 1);
    (void)nodes.fetch(n.id);
    (void)nodes.fetchAllNodes();
    EXPECT_EQ(changes, 1) << "reads are no change";
    try {
        controller->runUnitOfWork([&](StoreContext& ctx) {
            // The update does run inside the unit before the exception, so a hook called for each
            // statement would be counted here. Only the commit may count.
            ctx.execute("UPDATE Node SET title = 'x'");
            throw std::runtime_error("rolled back");
        });
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(changes, 1) << "a rolled-back unit is no change";
    n.title = "Cell biology";
    nodes.update(n);
    EXPECT_EQ(changes, 2);
    (void)usage;
}

// The snapshot writer over a store whose node reads the test can fail or watch.
struct WatchedWriterFixture : WriterFixture {
    // The double stands between the writer and the real node repository, so tests set their
    // failures and hooks on it. The inherited service reads the store directly and shares the
    // folder; these tests call writer instead.
    std::shared_ptr<NodeRepositoryDouble> watched = std::make_shared<NodeRepositoryDouble>(nodes);
    AutoBackupService writer{
        std::make_shared<ExportService>(
            graphs, watched, chats, notes,
            ExportService::Options{.loadSettings = {}, .clock = {}, .trace = [](std::string_view) {}}),
        folder, AutoBackupService::Options{.clock = clock, .logger = log, .releaseMemory = countRelease}};

    // A board of `count` concepts of 1 KB each: a few of them fill the writer's buffer.
    void addLargeBoard(const std::string& title, int count) {
        // The root is one of the `count` concepts and the loop adds count - 1 children, so 3000
        // means 2999 children with about 3 MB of text.
        std::vector<NodeInfo> made{NodeInfo::makeNew(title, std::nullopt, 0, Clock::now())};
        for (int i = 1; i < count; ++i) {
            made.push_back(
                NodeInfo::makeNew("Concept " + std::to_string(i), made.front().id, 1, Clock::now()));
            made.back().content = std::string(1024, 'x');
        }
        // Written through nodes and not through the double, so its hooks see the writer's reads
        // and not this setup.
        nodes->bulkCreateNodes(made);
        graphs->createGraph(KnowledgeGraphInfo::makeNew(made.front().id, title, Clock::now()));
    }
    // Unlike backupNames this takes every entry, so a temporary file left behind would show up.
    std::vector<std::string> everyName() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// A snapshot that fails after its first board was written out, or that is stopped between
// boards, leaves no file and no temporary beside the backups already there.
TEST(BackupWriter, AFailureOrAStopMidWayLeavesNoPartialBackup) {
    WatchedWriterFixture f;
    f.addLargeBoard("Cells", 3000);
    f.addLargeBoard("Tissues", 3000);
    const auto first = f.writer.writeSnapshot();
    ASSERT_TRUE(first);
    EXPECT_EQ(WorkspaceJSON::decode(*files::readAll(*first)).maps.size(), 2u);
    const std::vector<std::string> before = f.everyName();

    int reads = 0;
    f.watched->failWhen([&](const NodeRepositoryDouble::Call& call) {
        // The nodes are read board by board, so the second fetchNodes belongs to the second board,
        // when the first one is large enough to have been partly written to disk.
        return call.operation == "fetchNodes" && ++reads == 2;
    });
    EXPECT_FALSE(f.writer.writeSnapshot());
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(f.everyName(), before);
    ASSERT_EQ(f.log->records.size(), 1u);
    EXPECT_EQ(f.log->records[0].level, LogLevel::error);
    f.watched->failNothing();

    std::stop_source stop;
    reads = 0;
    f.watched->onCall([&](const NodeRepositoryDouble::Call& call) {
        // The stop is asked for during the first board's read. That board is still read, and the
        // request is noticed before the second one, so reads stays at 1.
        if (call.operation == "fetchNodes" && ++reads == 1) stop.request_stop();
    });
    EXPECT_FALSE(f.writer.writeSnapshot(stop.get_token()));
    EXPECT_EQ(reads, 1) << "the board after the stop is not read";
    EXPECT_EQ(f.everyName(), before);
    EXPECT_EQ(f.log->records.size(), 1u) << "a stop is no failure";
    // Just the first snapshot used up a number; neither the failed nor the stopped one moved the
    // sequence.
    EXPECT_EQ(f.writer.sequence(), 1);
}

// Reading the whole store for a snapshot leaves the heap and the store's caches large: each
// snapshot gives that memory back once it ends, however it ends, as the automatic ones do on the
// writer's own thread.
TEST(BackupWriter, EverySnapshotGivesBackItsMemoryWhenItEnds) {
    WatchedWriterFixture f;
    struct Row {
        const char* name;
        std::function<std::optional<fs::path>()> write;
        bool written;
    };
    std::stop_source stopped;
    stopped.request_stop();
    // The rows share one fixture and their order matters: the first needs the store still empty,
    // and the second adds the board that the failing and the stopped snapshot then work on.
    const Row rows[] = {
        {"an empty workspace", [&] { return f.writer.writeSnapshot(); }, false},
        {"a written snapshot",
         [&] {
             f.addLargeBoard("Cells", 50);
             return f.writer.writeSnapshot();
         },
         true},
        {"a failed one",
         [&] {
             f.watched->failWhen(
                 [](const NodeRepositoryDouble::Call& call) { return call.operation == "fetchNodes"; });
             auto written = f.writer.writeSnapshot();
             f.watched->failNothing();
             return written;
         },
         false},
        {"a stopped one", [&] { return f.writer.writeSnapshot(stopped.get_token()); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int before = f.memoryReleases;
        // The snapshot runs on this thread and has ended when write returns, so its release is
        // already counted on the next line.
        EXPECT_EQ(row.write().has_value(), row.written);
        EXPECT_EQ(f.memoryReleases, before + 1);
    }

    // An automatic snapshot gives it back on the writer's thread, after its file is in place.
    std::thread::id releasedOn;
    // Both values are set on the service's thread and read here after waitUntilIdle has returned.
    std::size_t backupsThen = 0;
    AutoBackupService automatic(
        f.exporter, f.folder,
        AutoBackupService::Options{.clock = f.clock, .logger = f.log, .releaseMemory = [&] {
                                       releasedOn = std::this_thread::get_id();
                                       backupsThen = f.writer.backupCount();
                                   }});
    // Counted before the changes are recorded. One backup exists at this point, well below the
    // five that are kept, so rotation cannot hide the new one.
    const std::size_t backupsBefore = automatic.backupCount();
    for (int i = 0; i < AutoBackupService::kMutationsPerSnapshot; ++i) automatic.recordMutation();
    automatic.waitUntilIdle();
    // A default-constructed id stands for no thread, so this shows that the callback ran at all;
    // the next line shows that it did not run on the test's thread.
    EXPECT_NE(releasedOn, std::thread::id());
    EXPECT_NE(releasedOn, std::this_thread::get_id());
    EXPECT_EQ(backupsThen, backupsBefore + 1);
}

// Work of many steps (an import's undo deletes board after board) holds the snapshots: none is
// taken of its half-done state, and its steps never rotate out the backups taken before it.
TEST(BackupWriter, HeldWorkTakesNoSnapshotAndKeepsTheBackupsBeforeIt) {
    WriterFixture f;
    f.addBoard("Cells");
    f.mutations(50);
    ASSERT_EQ(f.service->sequence(), 5);
    const std::string lastBefore = "Solvarine-backup-20260201-090000-5.json";
    {
        const auto hold = f.service->holdSnapshots();
        // Holds can overlap, and both end with this block. Recording goes on as usual inside it.
        const auto nested = f.service->holdSnapshots();
        // Without the hold, 200 changes would make twenty snapshots and push out all five earlier
        // backups.
        f.mutations(200);
        EXPECT_EQ(f.service->sequence(), 5) << "no snapshot while the work runs";
    }
    f.service->waitUntilIdle();
    // The 50 changes from before plus one for all the held work: 50 + 1 = 51.
    EXPECT_EQ(f.service->mutationCount(), 51) << "the held work counts as one change";
    EXPECT_TRUE(fs::exists(f.folder / lastBefore));
    // 51 + 9 = 60, a multiple of ten, so the sixth snapshot is due here. It pushes out number 1
    // and leaves 2 to 6.
    f.mutations(9);
    EXPECT_EQ(f.service->sequence(), 6) << "edits after the work count as before";
    EXPECT_TRUE(fs::exists(f.folder / lastBefore)) << "one later backup rotates out only the oldest";
    EXPECT_EQ(f.service->backupCount(), 5u);
}

// A snapshot being written when held work begins may already hold part of it: it leaves no file,
// and is taken again, whole, once the work has ended.
TEST(BackupWriter, SnapshotUnderWayWhenWorkBeginsIsTakenAgainAfterIt) {
    WatchedWriterFixture f;
    f.addLargeBoard("Cells", 3000);
    f.addLargeBoard("Tissues", 3000);
    std::shared_ptr<void> hold;
    int reads = 0;
    f.watched->onCall([&](const NodeRepositoryDouble::Call& call) {
        // The hold is taken inside the snapshot's own first read, on the thread that writes it.
        // holdSnapshots must therefore not wait for that snapshot to end, or it would wait for
        // itself.
        if (call.operation == "fetchNodes" && ++reads == 1) hold = f.writer.holdSnapshots();
    });
    for (int i = 0; i < 10; ++i) f.writer.recordMutation();
    // The service counts as idle while its due snapshot is held back, so this returns although the
    // hold is still open.
    f.writer.waitUntilIdle();
    EXPECT_EQ(f.writer.backupCount(), 0u) << "the stopped snapshot left nothing";
    EXPECT_EQ(f.writer.sequence(), 0);
    f.watched->onCall({});
    // Ending the hold is enough to start the snapshot again; no further change is recorded.
    hold.reset();
    f.writer.waitUntilIdle();
    ASSERT_EQ(f.writer.backupCount(), 1u);
    EXPECT_EQ(f.writer.sequence(), 1);
    EXPECT_TRUE(f.log->records.empty());
}

// A writing process killed at any moment of a snapshot leaves either no backup file or a whole one.
TEST(BackupWriter, KilledWriterLeavesNoPartialBackup) {
    TempDir dir;
    // The folder is shared by the three attempts, so backups finished earlier are checked again
    // after each kill.
    const fs::path folder = dir.path() / "backups";
    fs::create_directories(folder);
    for (int attempt = 0; attempt < 3; ++attempt) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // The store is opened in the child after the fork, so no open database is carried from
            // one process to the other.
            ExportStoreServices store;
            std::vector<std::string> children;
            // 2000 concepts with over 400 characters each give roughly 800 KB, so a snapshot takes
            // long enough for the kill to fall inside it.
            for (int i = 0; i < 2000; ++i)
                children.push_back("Concept " + std::to_string(i) + std::string(400, 'x'));
            store.addBoard("Big", children);
            AutoBackupService service(store.exporter, folder);
            // One byte before the first snapshot and after each one.
            const char tick = 1;
            // The child leaves this loop by being killed or through _exit, so it never returns
            // into the test runner's code.
            while (true) {
                if (::write(ready[1], &tick, 1) != 1) ::_exit(2);
                service.writeSnapshot();
            }
        }
        ::close(ready[1]);
        // Each attempt kills the writer during another of its snapshots.
        for (int seen = 0; seen <= attempt; ++seen) {
            char tick = 0;
            // Attempt 0 reads one byte and kills during the first snapshot, attempt 2 reads three
            // and kills during the third. The parent has closed its own write end, so if the child
            // dies early the read returns 0 and the assertion fails instead of blocking.
            ASSERT_EQ(::read(ready[0], &tick, 1), 1);
        }
        ::kill(child, SIGKILL);
        ::close(ready[0]);
        // The child is reaped before the folder is read, so it can no longer change any file
        // there.
        int status = 0;
        ::waitpid(child, &status, 0);
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            // SIGKILL leaves no chance to clean up, so a temporary file may remain; what matters
            // is that it does not bear a backup's name.
            if (!AutoBackupService::isBackupFileName(name)) continue;
            EXPECT_NO_THROW(WorkspaceJSON::decode(*files::readAll(e.path()))) << name << " is not whole";
        }
    }
}

}  // namespace
}  // namespace kelvra::test
