#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <stop_token>
#include <string>
#include <thread>

#include "data/persistence/persistence_controller.h"
#include "data/persistence/store_schema.h"
#include "shared/files.h"
#include "shared/memory_release.h"
#include "shared/task.h"
#include "support/temp_home.h"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string randomBytes(std::size_t n) {
    std::mt19937 gen(42);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

// Runs SQL on a file with a plain SQLite connection (the way another tool would).
void rawExec(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

std::int64_t countRows(PersistenceController& c, const std::string& table) {
    return c.runUnitOfWork([&](StoreContext& ctx) {
        auto q = ctx.prepare("SELECT count(*) FROM " + table);
        q.step();
        return q.integerOr(0, -1);
    });
}

void insertEvent(StoreContext& ctx, const std::string& type) {
    ctx.prepare("INSERT INTO AnalyticsEvent (id, eventType, metadata, timestamp) VALUES (?, ?, '{}', 0)")
        .bindUuid(1, Uuid::random())
        .bindText(2, type)
        .run();
}

std::vector<fs::path> folderEntries(const fs::path& folder) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(StoreLocation, FolderNamedByIdentifierAndUiTestingVariant) {
    test::ScopedXdgHome home;
    struct Case {
        bool uiTesting;
        std::string folder;
    };
    const Case cases[] = {
        {false, "com.ostravell.kelvra"},
        {true, "com.ostravell.kelvra.uitesting"},
    };
    for (const auto& c : cases) {
        fs::path url = PersistenceController::storeLocation(c.uiTesting);
        EXPECT_EQ(url, home.dataHome() / c.folder / "Kelvra.sqlite");
        EXPECT_TRUE(fs::is_directory(url.parent_path())) << "missing parents are created";
    }
}

TEST(PersistenceController, OnDiskStoreUsesWalAndBringsSchemaUpToDate) {
    PersistenceController controller(false);
    ASSERT_FALSE(controller.loadFailure()) << *controller.loadFailure();
    EXPECT_EQ(controller.storeFile(), files::dataHome() / "com.ostravell.kelvra" / "Kelvra.sqlite");
    EXPECT_EQ(controller.storeFile(), PersistenceController::storeLocation(false));
    auto [mode, version] = controller.runUnitOfWork([](StoreContext& ctx) {
        auto m = ctx.prepare("PRAGMA journal_mode");
        m.step();
        std::string mode = m.text(0).value_or("");
        auto v = ctx.prepare("PRAGMA user_version");
        v.step();
        return std::make_pair(mode, v.integerOr(0, 0));
    });
    EXPECT_EQ(mode, "wal");
    EXPECT_GE(version, 1);
    controller.runUnitOfWork([](StoreContext& ctx) { insertEvent(ctx, "a"); });
    EXPECT_TRUE(fs::exists(fs::path(controller.storeFile().string() + "-wal")));
}

// A store of the first schema gains the search index with the nodes it already holds; the
// other tables and their rows stay as they were. The index answers which rows hold all of a set
// of trigrams of the folded texts.
TEST(PersistenceController, SearchIndexIsAddedToAnOlderStoreWithItsNodes) {
    test::TempDir dir;
    const fs::path file = dir / "Kelvra.sqlite";
    rawExec(file, std::string(store_schema::migrations()[0]) +
                      "INSERT INTO Node (rowid, id, title, content) VALUES "
                      "(7, 'A0000000-0000-4000-8000-000000000001', 'Photosynthesis', NULL), "
                      "(9, 'A0000000-0000-4000-8000-000000000002', 'Leaf', 'Holds the CHLOROPLAST'); "
                      "INSERT INTO AnalyticsEvent (id, eventType) VALUES ('e', 'kept'); "
                      "PRAGMA user_version = 1;");
    PersistenceController c(file);
    ASSERT_FALSE(c.loadFailure()) << *c.loadFailure();
    EXPECT_TRUE(c.setAsideFiles().empty());
    auto indexed = [&](const std::string& phrase) {
        return c.runUnitOfWork([&](StoreContext& ctx) {
            auto q = ctx.prepare(
                "SELECT rowid FROM NodeSearchIndex WHERE NodeSearchIndex MATCH ?1 ORDER BY rowid");
            q.bindText(1, phrase);
            std::vector<std::int64_t> rows;
            while (q.step()) rows.push_back(q.integerOr(0, 0));
            return rows;
        });
    };
    EXPECT_EQ(indexed("\"pho\" AND \"syn\""), std::vector<std::int64_t>{7});
    EXPECT_EQ(indexed("\"chl\" AND \"ast\""), std::vector<std::int64_t>{9});  // lower-cased
    EXPECT_TRUE(indexed("\"CHL\"").empty());
    EXPECT_EQ(countRows(c, "AnalyticsEvent"), 1);
    const std::int64_t version = c.runUnitOfWork([](StoreContext& ctx) {
        auto v = ctx.prepare("PRAGMA user_version");
        v.step();
        return v.integerOr(0, 0);
    });
    EXPECT_EQ(version, static_cast<std::int64_t>(store_schema::migrations().size()));
    // Writes after the migration keep the index in step.
    c.runUnitOfWork([](StoreContext& ctx) {
        ctx.execute(
            "UPDATE Node SET title = 'Chlorophyll' WHERE rowid = 7; DELETE FROM Node WHERE rowid = 9;");
    });
    EXPECT_EQ(indexed("\"chl\" AND \"yll\""), std::vector<std::int64_t>{7});
    EXPECT_TRUE(indexed("\"pho\" OR \"ast\"").empty());
}

// Under the usual umask the library is still this user's alone: folder 0700, the store and its
// journal 0600, files an older version left open narrowed; a link in the folder's place is
// refused.
TEST(PersistenceController, TheLibraryIsPrivateAndItsFolderNoLink) {
    const mode_t previous = ::umask(022);
    auto modeOf = [](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000u;
    };
    test::TempDir dir;
    const fs::path folder = dir / "library";
    const fs::path file = folder / "Kelvra.sqlite";
    {
        PersistenceController controller(file);
        ASSERT_FALSE(controller.loadFailure()) << *controller.loadFailure();
        controller.runUnitOfWork([](StoreContext& ctx) { insertEvent(ctx, "a"); });
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_EQ(modeOf(fs::path(file.string() + "-wal")), 0600u);
    }
    ::chmod(folder.c_str(), 0755);
    ::chmod(file.c_str(), 0644);
    {
        PersistenceController again(file);
        ASSERT_FALSE(again.loadFailure());
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(file), 0600u);
    }
    const fs::path planted = dir / "planted";
    fs::create_directory_symlink(folder, planted);
    PersistenceController refused(planted / "Kelvra.sqlite");
    EXPECT_TRUE(refused.loadFailure());
    ::umask(previous);
}

TEST(PersistenceController, DataSurvivesReopening) {
    test::TempDir dir;
    fs::path file = dir / "Kelvra.sqlite";
    {
        PersistenceController c(file);
        c.runUnitOfWork([](StoreContext& ctx) { insertEvent(ctx, "kept"); });
    }
    PersistenceController again(file);
    ASSERT_FALSE(again.loadFailure());
    EXPECT_EQ(countRows(again, "AnalyticsEvent"), 1);
    EXPECT_TRUE(again.setAsideFiles().empty());
}

TEST(PersistenceController, InMemoryStoresShareNothing) {
    PersistenceController a(true), b(true);
    a.runUnitOfWork([](StoreContext& ctx) { insertEvent(ctx, "x"); });
    EXPECT_EQ(countRows(a, "AnalyticsEvent"), 1);
    EXPECT_EQ(countRows(b, "AnalyticsEvent"), 0);
    EXPECT_TRUE(a.isInMemory());
    EXPECT_TRUE(a.storeFile().empty());
}

// A store that is no database is moved aside with its journal files, byte for byte, and an
// empty working store takes its place.
TEST(StoreRecovery, UnreadableFileIsSetAsideWithJournalsAndNothingIsDeleted) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& file)> damage;
    };
    const Case cases[] = {
        {"random bytes", [](const fs::path& file) { writeFile(file, randomBytes(8192)); }},
        {"cut-off header", [](const fs::path& file) { writeFile(file, "SQLite for"); }},
        {"real store with damaged pages",
         [](const fs::path& file) {
             { PersistenceController c(file); }
             std::string bytes = readFile(file);
             ASSERT_GT(bytes.size(), 4096u);
             std::string noise = randomBytes(bytes.size() - 100);
             bytes.replace(100, noise.size(), noise);
             writeFile(file, bytes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::path file = dir / "Kelvra.sqlite";
        c.damage(file);
        const std::string damaged = readFile(file);
        const std::string walGarbage = randomBytes(100);
        writeFile(dir / "Kelvra.sqlite-wal", walGarbage);  // and no -shm: recovery goes on

        PersistenceController controller(file);
        ASSERT_FALSE(controller.loadFailure()) << *controller.loadFailure();
        EXPECT_EQ(countRows(controller, "Node"), 0);
        controller.runUnitOfWork([](StoreContext& ctx) { insertEvent(ctx, "works"); });
        EXPECT_EQ(countRows(controller, "AnalyticsEvent"), 1);

        auto moved = controller.setAsideFiles();
        ASSERT_GE(moved.size(), 2u);
        EXPECT_EQ(moved[0].parent_path(), dir.path());
        EXPECT_NE(moved[0].filename().string().find("broken"), std::string::npos);
        EXPECT_EQ(moved[1], fs::path(moved[0].string() + "-wal"));
        EXPECT_EQ(readFile(moved[0]), damaged);
        EXPECT_EQ(readFile(moved[1]), walGarbage);
    }
}

TEST(StoreRecovery, StoreOfAnotherShapeIsSetAsideNotMigratedOver) {
    test::TempDir dir;
    fs::path file = dir / "Kelvra.sqlite";
    rawExec(file, "CREATE TABLE Node (something TEXT); INSERT INTO Node VALUES ('precious');");
    PersistenceController c(file);
    ASSERT_FALSE(c.loadFailure()) << *c.loadFailure();
    ASSERT_FALSE(c.setAsideFiles().empty());  // the store with whatever journal files it has
    EXPECT_EQ(countRows(c, "Node"), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(c.setAsideFiles()[0].c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT something FROM Node", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "precious");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// Failures that are no damage of the file surface as errors; the file stays where it is and
// no empty library is swapped in. Why is said in words the user can act on, and every unit of
// work (the first write too) fails with the same words.
TEST(StoreRecovery, TransientFailuresSurfaceAndKeepTheStore) {
    struct Case {
        std::string name;
        std::function<fs::path(const fs::path& dir)> arrange;  // returns the store file
        std::string expectedText;
        bool runs = true;
    };
    const Case cases[] = {
        {"folder is a file",
         [](const fs::path& dir) {
             writeFile(dir / "blocked", "x");
             return dir / "blocked" / "Kelvra.sqlite";
         },
         "The library could not be opened: a file stands where its folder should be."},
        {"folder is a link to a folder",
         [](const fs::path& dir) {
             fs::create_directory(dir / "elsewhere");
             fs::create_directory_symlink(dir / "elsewhere", dir / "link");
             return dir / "link" / "Kelvra.sqlite";
         },
         "The library could not be opened: a link stands where its folder should be."},
        {"folder that cannot be created",
         [](const fs::path& dir) {
             writeFile(dir / "blocked", "x");
             return dir / "blocked" / "library" / "Kelvra.sqlite";
         },
         "The library could not be opened: its folder can't be created (Not a directory)."},
        // Only the super-user gives a folder away.
        {"folder of another user",
         [](const fs::path& dir) {
             fs::create_directory(dir / "theirs");
             EXPECT_EQ(::chown((dir / "theirs").c_str(), 4242, -1), 0);
             return dir / "theirs" / "Kelvra.sqlite";
         },
         "The library could not be opened: its folder belongs to another user.", ::geteuid() == 0},
        {"store from a newer version",
         [](const fs::path& dir) {
             rawExec(dir / "Kelvra.sqlite", "CREATE TABLE t(x); PRAGMA user_version = 999;");
             return dir / "Kelvra.sqlite";
         },
         "newer version of Kelvra"},
    };
    for (const auto& c : cases) {
        if (!c.runs) continue;
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::path file = c.arrange(dir.path());
        auto before = folderEntries(dir.path());
        PersistenceController controller(file);
        ASSERT_TRUE(controller.loadFailure());
        EXPECT_NE(controller.loadFailure()->find(c.expectedText), std::string::npos)
            << *controller.loadFailure();
        EXPECT_TRUE(controller.setAsideFiles().empty());
        try {
            controller.runUnitOfWork([](StoreContext&) {});
            ADD_FAILURE() << "a unit of a store that did not open must fail";
        } catch (const StoreError& e) {
            EXPECT_EQ(std::string(e.what()), *controller.loadFailure());
        }
        EXPECT_EQ(folderEntries(dir.path()), before);
    }
}

TEST(StoreRecovery, WriteProtectedStoreIsAnErrorNotAFreshLibrary) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
    test::TempDir dir;
    fs::path file = dir / "Kelvra.sqlite";
    {
        PersistenceController c(file);
        c.runUnitOfWork([](StoreContext& ctx) { insertEvent(ctx, "a"); });
    }
    const std::string bytes = readFile(file);
    fs::permissions(file, fs::perms::owner_read);
    PersistenceController c(file);
    EXPECT_TRUE(c.loadFailure());
    EXPECT_TRUE(c.setAsideFiles().empty());
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(file), bytes);
}

TEST(StoreLock, SecondOpenerOfTheSameStoreGetsAClearError) {
    test::TempDir dir;
    fs::path file = dir / "Kelvra.sqlite";
    auto first = std::make_unique<PersistenceController>(file);
    ASSERT_FALSE(first->loadFailure());
    EXPECT_FALSE(first->isHeldElsewhere());
    first->runUnitOfWork([](StoreContext& ctx) { insertEvent(ctx, "mine"); });

    PersistenceController second(file);
    ASSERT_TRUE(second.loadFailure());
    EXPECT_TRUE(second.isHeldElsewhere());
    EXPECT_NE(second.loadFailure()->find("already open in another running copy of Kelvra"),
              std::string::npos);
    EXPECT_THROW(second.runUnitOfWork([](StoreContext& ctx) { insertEvent(ctx, "theirs"); }), StoreError);

    // Another process is refused in the same way.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        PersistenceController other(file);
        ::_exit(other.loadFailure() && other.isHeldElsewhere() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    first.reset();
    PersistenceController third(file);
    ASSERT_FALSE(third.loadFailure());
    EXPECT_FALSE(third.isHeldElsewhere());
    EXPECT_EQ(countRows(third, "AnalyticsEvent"), 1);
}

TEST(UnitOfWork, FailedBlockSavesNothingAndSkipsTheHook) {
    PersistenceController c(true);
    int hookCalls = 0;
    c.setPostSaveHook([&] { ++hookCalls; });
    EXPECT_THROW(c.runUnitOfWork([](StoreContext& ctx) {
        insertEvent(ctx, "first");
        insertEvent(ctx, "second");
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(countRows(c, "AnalyticsEvent"), 0);  // a read-only unit: also saves and calls the hook
    EXPECT_EQ(hookCalls, 1);
    // A store failure inside the block is the unit's failure, with the store's own text.
    try {
        c.runUnitOfWork([](StoreContext& ctx) {
            insertEvent(ctx, "kept back");
            ctx.prepare("SELECT x FROM NoSuchTable");
        });
        ADD_FAILURE();
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
    }
    EXPECT_EQ(countRows(c, "AnalyticsEvent"), 0);
}

TEST(UnitOfWork, NestedUnitJoinsTheOuterOneAndUndoesOnlyItsOwnWrites) {
    PersistenceController c(true);
    c.runUnitOfWork([&](StoreContext& ctx) {
        insertEvent(ctx, "outer");
        EXPECT_THROW(c.runUnitOfWork([](StoreContext& inner) {
            insertEvent(inner, "inner-failed");
            throw std::runtime_error("inner");
        }),
                     std::runtime_error);
        c.runUnitOfWork([](StoreContext& inner) { insertEvent(inner, "inner-kept"); });
    });
    EXPECT_EQ(countRows(c, "AnalyticsEvent"), 2);
    // The outer unit failing takes the nested one's writes with it.
    EXPECT_THROW(c.runUnitOfWork([&](StoreContext&) {
        c.runUnitOfWork([](StoreContext& inner) { insertEvent(inner, "nested"); });
        throw std::runtime_error("outer");
    }),
                 std::runtime_error);
    EXPECT_EQ(countRows(c, "AnalyticsEvent"), 2);
}

// A statement watched by a stop ends once the stop is requested, however long it would run, and
// its whole unit ends with it: nothing the unit wrote is kept, in the outer unit or a nested one,
// even when a caller catches the cancellation on the way and writes on. Once the watch is over,
// statements run to their end as ever.
TEST(UnitOfWork, AStopEndsTheWatchedStatementAndTheWholeUnit) {
    constexpr const char* kEndless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) ";
    const struct {
        const char* name;
        std::string sql;
        bool caughtOnTheWay;
    } cases[] = {
        {"an endless read", std::string(kEndless) + "SELECT count(*) FROM n", false},
        {"an endless write",
         std::string(kEndless) + "INSERT INTO AnalyticsEvent (id, eventType, metadata, timestamp) SELECT i, "
                                 "'endless', '{}', 0 FROM n",
         false},
        {"an endless write whose cancellation is caught",
         std::string(kEndless) + "INSERT INTO AnalyticsEvent (id, eventType, metadata, timestamp) SELECT i, "
                                 "'endless', '{}', 0 FROM n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PersistenceController store(true);
        std::stop_source stop;
        stop.request_stop();
        EXPECT_THROW(store.runUnitOfWork([&](StoreContext& ctx) {
            insertEvent(ctx, "outer");
            auto nested = [&] {
                store.runUnitOfWork([&](StoreContext& inner) {
                    insertEvent(inner, "nested");
                    const StoreContext::StopWatch watch(inner, stop.get_token());
                    inner.execute(c.sql);
                });
            };
            if (!c.caughtOnTheWay) return nested();
            try {
                nested();
            } catch (const CancellationError&) {
            }
            try {
                insertEvent(ctx, "after the stop");
            } catch (const CancellationError&) {
            }
        }),
                     CancellationError);
        EXPECT_EQ(countRows(store, "AnalyticsEvent"), 0);

        // The next unit runs a long statement to its end.
        EXPECT_EQ(store.runUnitOfWork([](StoreContext& ctx) {
            auto q = ctx.prepare(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                "SELECT count(*) FROM n");
            return q.step() ? q.integerOr(0, -1) : -1;
        }),
                  100000);
        store.runUnitOfWork([](StoreContext& ctx) { insertEvent(ctx, "later"); });
        EXPECT_EQ(countRows(store, "AnalyticsEvent"), 1);
    }
}

// The process's resident memory in bytes: now ("VmRSS") or at its peak ("VmHWM").
std::int64_t residentBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// A large unit keeps the records that undo its nested steps out of memory: changing every row of
// a 16 MB table in a nested step holds a few MB, where an ordinary unit holds the table's size.
TEST(UnitOfWork, ALargeUnitKeepsTheJournalOfItsNestedStepsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
    // Its allocator keeps freed memory aside and maps shadow memory: resident memory no longer
    // tells what the unit holds.
    GTEST_SKIP() << "resident memory is not measurable under AddressSanitizer";
#endif
    test::TempDir dir;
    PersistenceController c(dir / "Kelvra.sqlite");
    c.runUnitOfWork([](StoreContext& ctx) {
        ctx.execute("PRAGMA cache_size = -1024");  // the rows do not stay in the cache
        ctx.execute("CREATE TABLE Filler (text TEXT)");
        ctx.execute(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 80000) "
            "INSERT INTO Filler SELECT printf('%.200c', 'a') FROM n");
    });
    auto heldBy = [&](bool large) {
        auto body = [&](StoreContext&) {
            c.runUnitOfWork(
                [](StoreContext& inner) { inner.execute("UPDATE Filler SET text = upper(text)"); });
            throw std::runtime_error("undo it all");
        };
        memory::returnFreedMemory();  // what the heap holds free would hide what the unit takes
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
        const std::int64_t before = residentBytes("VmRSS");
        EXPECT_THROW(large ? c.runLargeUnitOfWork(body) : c.runUnitOfWork(body), std::runtime_error);
        return residentBytes("VmHWM") - before;
    };
    EXPECT_GT(heldBy(false), 12'000'000) << "an ordinary unit keeps them in memory";
    EXPECT_LT(heldBy(true), 6'000'000);
    EXPECT_EQ(countRows(c, "Filler"), 80000);
    // Temporary tables still live in memory afterwards.
    c.runUnitOfWork([](StoreContext& ctx) {
        auto q = ctx.prepare("PRAGMA temp_store");
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.integerOr(0, -1), 2) << "MEMORY";
    });
}

TEST(UnitOfWork, UnitsFromManyThreadsAllLand) {
    test::TempDir dir;
    PersistenceController c(dir / "Kelvra.sqlite");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) c.runUnitOfWork([](StoreContext& ctx) { insertEvent(ctx, "e"); });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(countRows(c, "AnalyticsEvent"), 200);
}

// Long work in the background learns from inside its unit that another unit waits for it, and
// from the count of units begun that others ran in between (a unit inside a unit is no new one).
TEST(UnitOfWork, WorkInTheBackgroundSeesOthersWaitAndWork) {
    PersistenceController c(true);
    const std::uint64_t before = c.unitsBegun();
    EXPECT_FALSE(c.hasWaitingUnits());
    std::thread other;
    c.runUnitOfWork([&](StoreContext&) {
        c.runUnitOfWork([](StoreContext&) {});  // nested: begins nothing new
        EXPECT_FALSE(c.hasWaitingUnits());
        other = std::thread([&] { c.runUnitOfWork([](StoreContext& ctx) { insertEvent(ctx, "e"); }); });
        while (!c.hasWaitingUnits()) std::this_thread::yield();
    });
    other.join();
    EXPECT_FALSE(c.hasWaitingUnits());
    EXPECT_EQ(c.unitsBegun(), before + 2);
    EXPECT_EQ(countRows(c, "AnalyticsEvent"), 1);
}

// Long work in the background gives the store to a unit of another thread as soon as that one
// waits, in the middle of a statement, and nothing of it is kept: whether the block passes the
// interruption on or goes past it. A unit inside a unit gives way only as the outer one does.
TEST(UnitOfWork, AUnitGivingWayHandsTheStoreToAUnitThatWaits) {
    // A statement of a few seconds.
    const std::string longRead =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000000) "
        "SELECT count(*) FROM n";
    for (const bool blockGoesOn : {false, true}) {
        SCOPED_TRACE(blockGoesOn ? "the block goes past the interruption" : "the block passes it on");
        PersistenceController c(true);
        std::thread waiter;
        bool statementEnded = false;
        EXPECT_THROW(c.runUnitOfWorkGivingWay([&](StoreContext& ctx) {
            insertEvent(ctx, "background");
            waiter = std::thread([&] { c.runUnitOfWork([](StoreContext& w) { insertEvent(w, "waited"); }); });
            while (!c.hasWaitingUnits()) std::this_thread::yield();
            try {
                auto q = ctx.prepare(longRead);
                q.step();
                statementEnded = true;
            } catch (const StoreError&) {
                if (!blockGoesOn) throw;
            }
        }),
                     UnitGaveWay);
        waiter.join();
        EXPECT_FALSE(statementEnded);
        EXPECT_EQ(countRows(c, "AnalyticsEvent"), 1);  // only the waiting unit's row
    }

    PersistenceController c(true);
    std::thread waiter;
    c.runUnitOfWork([&](StoreContext&) {
        waiter = std::thread([&] { c.runUnitOfWork([](StoreContext& w) { insertEvent(w, "waited"); }); });
        while (!c.hasWaitingUnits()) std::this_thread::yield();
        c.runUnitOfWorkGivingWay([](StoreContext& ctx) {
            auto q = ctx.prepare(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                "SELECT count(*) FROM n");
            ASSERT_TRUE(q.step());
            EXPECT_EQ(q.integerOr(0, 0), 20000);
            insertEvent(ctx, "nested");
        });
    });
    waiter.join();
    EXPECT_EQ(countRows(c, "AnalyticsEvent"), 2);
}

// Long work in the background does not queue behind a unit of another thread: it gives way at once,
// its block not run, and so is not woken when that unit ends.
TEST(UnitOfWork, AUnitGivingWayDoesNotWaitForTheStore) {
    PersistenceController c(true);
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    std::thread holder([&] {
        c.runUnitOfWork([&](StoreContext&) {
            held = true;
            // Held until the background's attempt is over (or for long, were it to queue).
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!released && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        });
    });
    while (!held) std::this_thread::yield();
    bool ran = false;
    EXPECT_THROW(c.runUnitOfWorkGivingWay([&](StoreContext&) { ran = true; }), UnitGaveWay);
    released = true;
    holder.join();
    EXPECT_FALSE(ran);
    // With the store free it runs.
    c.runUnitOfWorkGivingWay([&](StoreContext&) { ran = true; });
    EXPECT_TRUE(ran);
}

// A watch for a stop inside a unit that gives way leaves its giving way as it was: the engine's one
// look serves both.
TEST(UnitOfWork, AStopWatchInsideAUnitGivingWayKeepsItGivingWay) {
    PersistenceController c(true);
    std::thread waiter;
    bool statementEnded = false;
    EXPECT_THROW(c.runUnitOfWorkGivingWay([&](StoreContext& ctx) {
        {
            std::stop_source neverStopped;
            const StoreContext::StopWatch watch(ctx, neverStopped.get_token());
            insertEvent(ctx, "watched");
        }
        waiter = std::thread([&] { c.runUnitOfWork([](StoreContext& w) { insertEvent(w, "waited"); }); });
        while (!c.hasWaitingUnits()) std::this_thread::yield();
        auto q = ctx.prepare(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000000) "
            "SELECT count(*) FROM n");
        q.step();
        statementEnded = true;
    }),
                 UnitGaveWay);
    waiter.join();
    EXPECT_FALSE(statementEnded);
    EXPECT_EQ(countRows(c, "AnalyticsEvent"), 1);  // only the waiting unit's row
}
