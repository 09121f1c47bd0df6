/*
 * Checks that a process dying by an uncaught exception or a fatal signal leaves exactly one
 * readable record behind. The test process has to survive, so the crash happens in a helper
 * program that it starts, waits for and then judges by wait status and crash file. Both processes
 * find the same folder because the helper inherits the environment redirected by ScopedXdgHome,
 * which must therefore exist before the helper starts and until its files are read. A later load()
 * of the logger moves the records into the log.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>

#include "data/services/diagnostics/diagnostic_logger.h"
#include "shared/files.h"
#include "support/temp_home.h"

extern char** environ;

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

// Runs the crash helper in MODE and answers its wait status.
int runHelper(const char* mode) {
    const char* argv[] = {KELVRA_CRASH_HELPER, mode, nullptr};
    pid_t pid = 0;
    // posix_spawn answers an error number instead of setting errno. With glibc's macros a status
    // of -1 does not count as death by a signal, so a helper that cannot start fails the
    // WIFSIGNALED checks.
    if (::posix_spawn(&pid, KELVRA_CRASH_HELPER, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

fs::path crashFile() {
    // Needs a usable data folder, since defaultFileURL() is empty without one. The name and place
    // must match what load() looks for beside the log.
    return DiagnosticLogger::defaultFileURL()->parent_path() / "crashes.jsonl";
}

std::vector<std::string> rawLines(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

TEST(CrashCapture, UncaughtExceptionLeavesOneRecordThatTheNextLoadIngests) {
    test::ScopedXdgHome home;
    int status = runHelper("runtime");
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);

    // Counts raw lines first, because readLogEntries skips what it cannot decode. An uncaught
    // exception also ends in SIGABRT, so a count of one shows that the abort adds no second
    // record.
    ASSERT_EQ(rawLines(crashFile()).size(), 1u);
    auto records = readLogEntries(crashFile());
    ASSERT_EQ(records.size(), 1u);
    const auto& record = records[0];
    EXPECT_EQ(record.level, LogLevel::error);
    EXPECT_EQ(record.category, LogCategory::app);
    EXPECT_EQ(record.message, "Uncaught exception: std::runtime_error");
    ASSERT_TRUE(record.details);
    // Reason first (scrubbed), then one line per stack frame.
    EXPECT_EQ(record.details->rfind("boom: [REDACTED]\n", 0), 0u) << *record.details;
    // Frames are joined by line feeds with none at the end, so two line feeds mean the reason and
    // at least two frames.
    EXPECT_GE(std::count(record.details->begin(), record.details->end(), '\n'), 2);

    // The next start moves it into the log and removes the crash file.
    DiagnosticLogger logger(*DiagnosticLogger::defaultFileURL());
    logger.load();
    EXPECT_FALSE(fs::exists(crashFile()));
    EXPECT_EQ(logger.entries(), records);
    EXPECT_EQ(readLogEntries(logger.fileURL()), records);
}

TEST(CrashCapture, NameAndReasonOfOtherExceptions) {
    struct Case {
        const char* mode;
        std::string message;
        std::string detailsStart;
    } cases[] = {
        {"int", "Uncaught exception: int", "\n"},  // no reason: details start with a line feed
        {"custom", "Uncaught exception: helper::ParseFailure", "could not parse the board\n"},
        {"slot", "Uncaught exception: std::logic_error", "slot failed\n"},
    };
    for (const auto& c : cases) {
        test::ScopedXdgHome home;
        int status = runHelper(c.mode);
        EXPECT_TRUE(WIFSIGNALED(status)) << c.mode;
        auto records = readLogEntries(crashFile());
        ASSERT_EQ(records.size(), 1u) << c.mode;
        EXPECT_EQ(records[0].message, c.message);
        ASSERT_TRUE(records[0].details);
        EXPECT_EQ(records[0].details->rfind(c.detailsStart, 0), 0u) << c.mode << ": " << *records[0].details;
        EXPECT_GT(records[0].details->size(), c.detailsStart.size()) << "stack lines follow";
    }
}

TEST(CrashCapture, FatalSignalLeavesOneRecordAndEndsTheProcessByThatSignal) {
    struct Case {
        const char* mode;
        int signal;
        std::string message;
    } cases[] = {
        {"segv", SIGSEGV, "Fatal signal: SIGSEGV"},
        {"abort", SIGABRT, "Fatal signal: SIGABRT"},
    };
    for (const auto& c : cases) {
        test::ScopedXdgHome home;
        const auto before = std::chrono::system_clock::now();
        int status = runHelper(c.mode);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.mode;
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.mode;
        auto records = readLogEntries(crashFile());
        ASSERT_EQ(records.size(), 1u) << c.mode;
        EXPECT_EQ(records[0].message, c.message);
        EXPECT_EQ(records[0].level, LogLevel::error);
        EXPECT_EQ(records[0].category, LogCategory::app);
        // The time is the crash's own, not the install's.
        EXPECT_GE(records[0].timestamp, before - std::chrono::seconds(1)) << c.mode;
        EXPECT_LE(records[0].timestamp, std::chrono::system_clock::now()) << c.mode;
        ASSERT_TRUE(records[0].details);
        // A signal has no reason text, so the details begin directly with a frame address, not
        // with the line feed that an exception without a reason gets.
        EXPECT_EQ(records[0].details->rfind("0x", 0), 0u) << *records[0].details;
    }
}

TEST(CrashCapture, SecondCrashAppendsToTheCrashFile) {
    test::ScopedXdgHome home;
    // Three separate processes share one home, so each later one finds the file already there and
    // must add to it in order.
    runHelper("int");
    runHelper("custom");
    runHelper("segv");
    auto records = readLogEntries(crashFile());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].message, "Uncaught exception: helper::ParseFailure");
    EXPECT_EQ(records[2].message, "Fatal signal: SIGSEGV");
}

TEST(CrashCapture, NoUsableDataFolderLeavesNoRecord) {
    test::ScopedXdgHome home;
    // A plain file stands where a parent folder is needed, so the data folder cannot be created.
    // The whole tree is searched below because crashFile() has no path to give here.
    files::writeAtomically(home.root() / "blocker", "x");
    ::setenv("XDG_DATA_HOME", (home.root() / "blocker" / "data").c_str(), 1);
    int status = runHelper("runtime");
    EXPECT_TRUE(WIFSIGNALED(status));
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(home.root()))
        if (e.path().filename() == "crashes.jsonl") found.push_back(e.path());
    EXPECT_TRUE(found.empty());
}

TEST(CrashCapture, RecordCrashWritesToTheGivenFile) {
    test::TempDir dir;
    DiagnosticLogger::recordCrash("NSRangeException", "", {"0 first", "1 second"}, dir / "crashes.jsonl");
    auto records = readLogEntries(dir / "crashes.jsonl");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "Uncaught exception: NSRangeException");
    // An empty reason still takes its line feed, which keeps the first frame off the reason's
    // line.
    EXPECT_EQ(records[0].details, "\n0 first\n1 second");
}
