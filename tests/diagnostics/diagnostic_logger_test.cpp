/*
 * Checks the diagnostic log: its line format, what it keeps and drops, its order, and how it copes
 * with damaged files and unusable folders. An entry is scrubbed, kept in memory and appended to a
 * file of one JSON object per line. The first load reads that file back, purges old entries, trims
 * to 1,000 and takes in waiting crash records, rewriting the file only when something changed.
 * Many tests write a file by hand and then make a new logger, since a logger loads once in its
 * life. Lists come newest first, exported text oldest first.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "data/services/diagnostics/diagnostic_logger.h"
#include "shared/files.h"
#include "shared/json_read.h"
#include "shared/task.h"
#include "shared/text.h"
#include "support/temp_home.h"

using namespace kelvra;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A logger over a fresh folder with a hand-driven clock.
struct LogFixture {
    // The folder must be declared before the two paths, because their initializers use it.
    test::TempDir dir;
    ManualTimeSource clock;
    fs::path file = dir / "diagnostics.jsonl";
    fs::path crashFile = dir / "crashes.jsonl";

    // Each call gives a logger that has loaded nothing yet, as after a restart, over the same
    // file. It follows later changes of the clock, so the fixture has to outlive it.
    std::unique_ptr<DiagnosticLogger> logger() { return std::make_unique<DiagnosticLogger>(file, clock); }
};

// Each entry gets a random id, so a test that compares whole entries or file bytes must keep the
// entry it made and not build it twice.
DiagnosticLogEntry entryAt(TimePoint t, std::string message, LogCategory category = LogCategory::general,
                           std::optional<std::string> details = std::nullopt) {
    return DiagnosticLogEntry{Uuid::random(),    t, LogLevel::info, category, std::move(message),
                              std::move(details)};
}

std::string linesOf(const std::vector<DiagnosticLogEntry>& entries) {
    std::string out;
    // Ends each entry with a line feed, as the logger does, so the result can be compared byte for
    // byte with a rewritten file.
    for (const auto& e : entries) out += *encodeLogLine(e) + "\n";
    return out;
}

std::vector<std::string> fileLines(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

ino_t inodeOf(const fs::path& file) {
    // Zeroed first, so a file that is not there gives 0. Replacing a file by rename changes its
    // inode, while appending keeps it; an equal number before and after therefore shows that no
    // such rewrite took place.
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_ino;
}

std::vector<std::string> messagesOf(const std::vector<DiagnosticLogEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.message);
    return out;
}

}  // namespace

TEST(DiagnosticLogger, WritesOneCompactLinePerEntryInKeyOrder) {
    LogFixture f;
    auto logger = f.logger();
    logger->log(LogLevel::warning, LogCategory::ai, "first\nsecond line", std::string("why\tso"));
    logger->log(LogLevel::info, LogCategory::export_, "no details");

    auto lines = fileLines(f.file);
    ASSERT_EQ(lines.size(), 2u);
    auto first = json::parse(lines[0]);
    ASSERT_TRUE(first);
    std::vector<std::string> keys;
    // The expected order is not alphabetical, so this check relies on a parser that keeps the keys
    // as they stand in the line.
    for (auto it = first->begin(); it != first->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "timestamp", "level", "category", "message", "details"}));
    // Looks for a space after a colon or a comma next to a quote. The logged texts must not
    // contain these sequences themselves, or the checks would fail on correct output.
    EXPECT_EQ(lines[0].find("\": "), std::string::npos) << "compact form: " << lines[0];
    EXPECT_EQ(lines[0].find(", \""), std::string::npos) << "compact form: " << lines[0];
    // The raw string holds a backslash and an n, not a line feed: escaping is what keeps a message
    // of two lines on one line of the file.
    EXPECT_NE(lines[0].find(R"("message":"first\nsecond line")"), std::string::npos) << lines[0];
    EXPECT_EQ((*first)["timestamp"].get<double>(), toReferenceSeconds(f.clock.now()));
    EXPECT_EQ((*first)["level"], "warning");
    EXPECT_EQ((*first)["category"], "ai");
    const std::string id = (*first)["id"];
    EXPECT_EQ(id, text::uppercased(id));
    EXPECT_EQ(id.size(), 36u);

    auto second = json::parse(lines[1]);
    // Missing details leave the key out altogether instead of writing null, though null is
    // accepted when reading.
    EXPECT_FALSE(second->contains("details"));
    EXPECT_EQ((*second)["category"], "export");

    // Read back by a new logger: the same entries, line feed included.
    auto reread = f.logger();
    // No load() was called on this logger: entries() reads the file by itself when that has not
    // happened yet.
    auto entries = reread->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries, logger->entries());
    auto withDetails = entries[0].details ? entries[0] : entries[1];
    EXPECT_EQ(withDetails.message, "first\nsecond line");
    EXPECT_EQ(withDetails.details, "why\tso");
}

TEST(DiagnosticLogger, ReadsOnlyDecodableLinesInFileOrder) {
    LogFixture f;
    const TimePoint t = f.clock.now();
    const std::string id = Uuid::random().toString();
    // Puts extra in front of the closing brace, so a case can add a details field of any kind to
    // an otherwise valid line.
    auto valid = [&](const std::string& message, const std::string& extra = "") {
        return R"({"id":")" + Uuid::random().toString() + R"(","timestamp":)" +
               std::to_string(toReferenceSeconds(t)) + R"(,"level":"info","category":"app","message":")" +
               message + "\"" + extra + "}";
    };
    std::string content;
    content += valid("one") + "\n";
    content += "\n";  // blank line
    // The bad lines with timestamp 1 are far older than the retention time. Had one been decoded,
    // the purge would drop it from the list again, but it would also rewrite the file, and the
    // comparison of the whole content at the end would notice.
    content += R"({"id":")" + id +
               R"(","timestamp":1,"level":"debug","category":"app","message":"bad level"})"
               "\n";
    content += R"({"id":")" + id +
               R"(","level":"info","category":"app","message":"no time"})"
               "\n";
    content += "not json at all\n";
    content += valid("two", R"(,"details":null)") + "\n";  // null details
    content += R"({"id":"not-a-uuid","timestamp":1,"level":"info","category":"app","message":"bad id"})"
               "\n";
    content += valid("bad details", R"(,"details":17)") + "\n";  // wrong type
    // Category names are matched with their case, so App is not app.
    content += R"({"id":")" + id +
               R"(","timestamp":1,"level":"info","category":"App","message":"bad category"})"
               "\n";
    content += "[1,2,3]\n";
    content += valid("three", R"(,"details":"d")");  // no final line feed
    files::writeAtomically(f.file, content);

    auto logger = f.logger();
    logger->load();
    auto entries = logger->entries();
    std::vector<std::string> oldestFirst = messagesOf(entries);  // equal times: stored order kept
    EXPECT_EQ(oldestFirst, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(entries[1].details, std::nullopt);
    EXPECT_EQ(entries[2].details, "d");
    // Nothing was purged or trimmed, so the undecodable lines stay in the file.
    EXPECT_EQ(*files::readAll(f.file), content);
}

TEST(DiagnosticLogger, LoadAtCapacityRewritesNothingAndOneMoreDropsTheFront) {
    LogFixture f;
    std::vector<DiagnosticLogEntry> entries;
    // Entry i is i seconds old, so the newest stands first in the file, the reverse of a normal
    // log. That separates trimming by position from trimming by age: the front line that goes is
    // \"0\", the newest of all.
    for (int i = 0; i < 1001; ++i)
        entries.push_back(entryAt(f.clock.now() - std::chrono::seconds(i), std::to_string(i)));

    // Exactly 1,000: untouched.
    std::vector<DiagnosticLogEntry> thousand(entries.begin(), entries.begin() + 1000);
    files::writeAtomically(f.file, linesOf(thousand));
    const ino_t before = inodeOf(f.file);
    auto logger = f.logger();
    logger->load();
    EXPECT_EQ(inodeOf(f.file), before);
    EXPECT_EQ(logger->entries().size(), 1000u);

    // 1,001: the first stored line goes, the file is rewritten with the last 1,000.
    files::writeAtomically(f.file, linesOf(entries));
    // The first logger has loaded already and would not look at the new content, so a second one
    // is needed.
    auto second = f.logger();
    second->load();
    std::vector<DiagnosticLogEntry> last(entries.begin() + 1, entries.end());
    EXPECT_EQ(*files::readAll(f.file), linesOf(last));
    auto loaded = second->entries();
    ASSERT_EQ(loaded.size(), 1000u);
    EXPECT_EQ(loaded.front().message, "1");

    // In memory, one more log drops the front entry while the file gains a line.
    second->log(LogLevel::info, LogCategory::general, "newest");
    loaded = second->entries();
    EXPECT_EQ(loaded.size(), 1000u);
    EXPECT_EQ(loaded.front().message, "newest");
    EXPECT_EQ(loaded[1].message, "2");  // "1" was at the front of the cache
    EXPECT_EQ(loaded.back().message, "1000");
    // Only a load trims the file. Logging appends, so the file may run past 1,000 lines between
    // loads while the memory stays at the limit.
    EXPECT_EQ(fileLines(f.file).size(), 1001u);
}

TEST(DiagnosticLogger, PurgeKeepsTheCutOffAndDropsOlder) {
    LogFixture f;
    // The cut-off itself still belongs to the kept span: an entry exactly kRetention old stays,
    // and one a second older goes.
    const TimePoint cutoff = f.clock.now() - DiagnosticLogger::kRetention;
    std::vector<DiagnosticLogEntry> atCutoff{entryAt(cutoff, "exactly seven days"),
                                             entryAt(f.clock.now(), "fresh")};
    files::writeAtomically(f.file, linesOf(atCutoff));
    const ino_t before = inodeOf(f.file);
    auto logger = f.logger();
    EXPECT_EQ(logger->entries().size(), 2u);
    EXPECT_EQ(inodeOf(f.file), before);

    std::vector<DiagnosticLogEntry> withOld{entryAt(cutoff - 1s, "a second older"), atCutoff[0], atCutoff[1]};
    files::writeAtomically(f.file, linesOf(withOld));
    auto second = f.logger();
    // The file holds the older entry first and keeps that order through the rewrite; only the list
    // turns it round.
    EXPECT_EQ(messagesOf(second->entries()), (std::vector<std::string>{"fresh", "exactly seven days"}));
    EXPECT_EQ(*files::readAll(f.file), linesOf(atCutoff));
}

// The file keeps seconds as a double, which is a fraction of a microsecond off: read back, an
// entry keeps the time it was made at (to the microsecond), and seven days on it is exactly on
// the edge, where it stays.
TEST(DiagnosticLogger, TimesReadBackToTheMicrosecond) {
    LogFixture f;
    const TimePoint made = *parseIso8601("2026-03-14T09:05:03.120Z");
    // The extra 100 ns are finer than what the log gives back: the entry is written at .120 plus
    // 100 ns and must read back as exactly .120.
    f.clock.setNow(made + 100ns);
    f.logger()->log(LogLevel::info, LogCategory::general, "at .120");

    auto reader = f.logger();
    ASSERT_EQ(reader->entries().size(), 1u);
    EXPECT_EQ(reader->entries()[0].timestamp, made);
    EXPECT_EQ(reader->exportText(), "[2026-03-14T09:05:03.120Z] INFO (general) at .120");

    // The clock now stands seven days and 100 ns after the time read back. Compared to the
    // nanosecond the entry would be too old, yet it must stay; one microsecond more and it goes.
    f.clock.advance(DiagnosticLogger::kRetention);
    EXPECT_EQ(messagesOf(f.logger()->entries()), std::vector<std::string>{"at .120"});
    f.clock.advance(1us);
    EXPECT_TRUE(f.logger()->entries().empty());
}

TEST(DiagnosticLogger, IngestsCrashRecordsAtTheEndAndRemovesTheCrashFile) {
    LogFixture f;
    const TimePoint now = f.clock.now();
    std::vector<DiagnosticLogEntry> logged{entryAt(now - 10s, "logged")};
    files::writeAtomically(f.file, linesOf(logged));
    auto crash = entryAt(now - 3600s, "Uncaught exception: std::bad_alloc", LogCategory::app, "\nframe 1");
    crash.level = LogLevel::error;
    // The retention time holds for crash records too: this one is a second too old, so it reaches
    // neither the list nor the rewritten log, and it goes with the crash file.
    auto oldCrash =
        entryAt(now - DiagnosticLogger::kRetention - 1s, "Uncaught exception: old", LogCategory::app);
    files::writeAtomically(f.crashFile, linesOf({crash, oldCrash}));

    auto logger = f.logger();
    logger->load();
    EXPECT_FALSE(fs::exists(f.crashFile));
    // Older than the logged entry, yet stored after it; listed by time.
    EXPECT_EQ(readLogEntries(f.file), (std::vector<DiagnosticLogEntry>{logged[0], crash}));
    EXPECT_EQ(messagesOf(logger->entries()), (std::vector<std::string>{"logged", crash.message}));
    EXPECT_EQ(logger->entries(LogCategory::app), std::vector<DiagnosticLogEntry>{crash});
}

TEST(DiagnosticLogger, CrashFileWithoutRecordsStaysForTheNextLoad) {
    LogFixture f;
    files::writeAtomically(f.crashFile, "garbage\n");
    auto logger = f.logger();
    logger->load();
    // The crash file is removed only once records were taken from it. With nothing decodable
    // inside, no log file is created either.
    EXPECT_TRUE(fs::exists(f.crashFile));
    EXPECT_FALSE(fs::exists(f.file));
    EXPECT_TRUE(logger->entries().empty());
}

TEST(DiagnosticLogger, LoadRunsOnceAndLogDoesNotNeedIt) {
    LogFixture f;
    auto logger = f.logger();
    logger->log(LogLevel::error, LogCategory::persistence, "before load");
    // Entries logged before the load are in the file and come back with it, once.
    logger->load();
    logger->log(LogLevel::info, LogCategory::ai, "after load");
    // Written after the first load, so the second load() has to do nothing: the record is not
    // taken in and its file stays for the next start.
    files::writeAtomically(f.crashFile, linesOf({entryAt(f.clock.now(), "late crash")}));
    logger->load();
    EXPECT_EQ(messagesOf(logger->entries()), (std::vector<std::string>{"before load", "after load"}));
    EXPECT_TRUE(fs::exists(f.crashFile));
}

TEST(DiagnosticLogger, SortsStablyBothWaysAndFilters) {
    LogFixture f;
    auto logger = f.logger();
    logger->load();
    logger->log(LogLevel::info, LogCategory::ai, "a");
    logger->log(LogLevel::info, LogCategory::app, "b");  // same time as "a"
    f.clock.advance(1500ms);
    logger->log(LogLevel::error, LogCategory::ai, "c", std::string("trace\nline"));
    // Equal times keep their stored order in both directions. Newest first gives c, a, b, and the
    // export gives a, b, c, so neither list is simply the other one reversed.
    EXPECT_EQ(messagesOf(logger->entries()), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(messagesOf(logger->entries(LogCategory::ai)), (std::vector<std::string>{"c", "a"}));
    EXPECT_TRUE(logger->entries(LogCategory::skills).empty());

    // The fixture's clock starts at 800000000 reference seconds, and the advance of 1500 ms puts c
    // at 800000001.5.
    const std::string t0 = formatIso8601(fromReferenceSeconds(800000000.0), true);
    const std::string t1 = formatIso8601(fromReferenceSeconds(800000001.5), true);
    EXPECT_EQ(logger->exportText(), "[" + t0 + "] INFO (ai) a\n[" + t0 + "] INFO (app) b\n[" + t1 +
                                        "] ERROR (ai) c \u2014 trace\nline");
}

TEST(DiagnosticLogger, TextLineFormat) {
    DiagnosticLogEntry entry{Uuid::random(), *parseIso8601("2026-03-14T09:26:53.589Z"),
                             LogLevel::info, LogCategory::general,
                             "Saved board",  std::nullopt};
    EXPECT_EQ(DiagnosticLogger::line(entry), "[2026-03-14T09:26:53.589Z] INFO (general) Saved board");
    entry.level = LogLevel::warning;
    entry.category = LogCategory::export_;
    // Empty details are not the same as none: the dash and its space are still written, and the
    // line ends in a space.
    entry.details = "";
    EXPECT_EQ(DiagnosticLogger::line(entry),
              "[2026-03-14T09:26:53.589Z] WARNING (export) Saved board \u2014 ");
}

TEST(DiagnosticLogger, ScrubsMessageAndDetailsBeforeMemoryAndDisk) {
    LogFixture f;
    auto logger = f.logger();
    logger->error("call failed: Bearer abcdefghijklmnopqrst", LogCategory::ai,
                  std::string(R"({"apiKey":"abcdefghijklmnopqrstuvwxyz"})"));
    auto entry = logger->entries().at(0);
    EXPECT_EQ(entry.level, LogLevel::error);
    EXPECT_EQ(entry.message, "call failed: [REDACTED]");
    // The pattern takes the key name, the colon and the value together, so what is left is
    // readable text but no longer a JSON object.
    EXPECT_EQ(entry.details, R"({"[REDACTED]"})");
    const std::string onDisk = *files::readAll(f.file);
    // These letters begin both the bearer token and the API key, so one search covers message and
    // details.
    EXPECT_EQ(onDisk.find("abcdefghijklmnopqrst"), std::string::npos);
}

TEST(DiagnosticLogger, MissingFileAndClear) {
    LogFixture f;
    auto logger = f.logger();
    EXPECT_TRUE(logger->entries().empty());
    EXPECT_EQ(logger->exportText(), "");
    logger->log(LogLevel::info, LogCategory::general, "one");
    EXPECT_EQ(fileLines(f.file).size(), 1u);

    // The logger has loaded by now, so this record is still waiting on disk. clear() must delete
    // it too, or the next start would bring a crash back into a cleared log.
    files::writeAtomically(f.crashFile, linesOf({entryAt(f.clock.now(), "crash")}));
    logger->clear();
    EXPECT_FALSE(fs::exists(f.file));
    EXPECT_FALSE(fs::exists(f.crashFile));
    EXPECT_EQ(logger->exportText(), "");
    logger->clear();  // files already gone: nothing to do
    logger->log(LogLevel::info, LogCategory::general, "again");
    EXPECT_EQ(fileLines(f.file).size(), 1u);
    EXPECT_EQ(messagesOf(logger->entries()), std::vector<std::string>{"again"});
}

// A garbled line in the middle and a torn last line (cut inside a character, no line feed) cost
// only themselves: the entries around them stay, also through the rewrite that takes in a
// waiting crash record, and the next entry starts on a line of its own.
TEST(DiagnosticLogger, TornLinesCostOnlyThemselves) {
    LogFixture f;
    const TimePoint now = f.clock.now();
    const std::string fine = linesOf({entryAt(now - 20s, "fine")});
    const std::string later = linesOf({entryAt(now - 10s, "later")});
    // The cut at 60 bytes falls in the time: 7 bytes up to the id, 36 for the id and 14 up to the
    // number make 57, which leaves three digits. The added byte opens a two-byte UTF-8 character
    // that never ends.
    const std::string torn = linesOf({entryAt(now - 5s, "torn \u00e9")}).substr(0, 60) + "\xc3";
    files::writeAtomically(f.file, fine + "\xff\xfe broken\n" + later + torn);
    {
        auto logger = f.logger();
        // The file does not end in a line feed, so the logger has to write one first. Otherwise
        // this entry would be glued to the torn line and be lost with it.
        logger->log(LogLevel::info, LogCategory::general, "appended");
        EXPECT_EQ(messagesOf(readLogEntries(f.file)),
                  (std::vector<std::string>{"fine", "later", "appended"}));
    }
    files::writeAtomically(f.crashFile,
                           linesOf({entryAt(now - 1s, "Uncaught exception: x", LogCategory::app)}));
    auto logger = f.logger();
    logger->load();
    EXPECT_FALSE(fs::exists(f.crashFile));
    EXPECT_EQ(messagesOf(readLogEntries(f.file)),
              (std::vector<std::string>{"fine", "later", "appended", "Uncaught exception: x"}));
}

// A link planted under the log's name is never written through: the file it points at stays as
// it was. A log folder that is a link, or that another user made, is refused for the private
// fallback.
TEST(DiagnosticLogger, PlantedLinksAndForeignFoldersAreRefused) {
    LogFixture f;
    const fs::path victim = f.dir / "victim.txt";
    files::writeAtomically(victim, "precious\n");
    fs::create_symlink(victim, f.file);
    f.logger()->log(LogLevel::error, LogCategory::app, "planted");
    EXPECT_EQ(*files::readAll(victim), "precious\n");

    test::ScopedXdgHome home;
    const fs::path logDir = home.dataHome() / "Solvarine" / "Diagnostics";
    fs::create_directories(logDir.parent_path());
    fs::create_directories(home.root() / "elsewhere");
    // The link leads to a folder of the same user that could be written to, so it is refused for
    // being a link and for nothing else.
    fs::create_directory_symlink(home.root() / "elsewhere", logDir);
    EXPECT_EQ(DiagnosticLogger::defaultFileURL(), std::nullopt);
    fs::remove(logDir);
    fs::create_directory(logDir);
    if (::geteuid() == 0) {  // only the superuser can hand a folder to someone else
        ASSERT_EQ(::chown(logDir.c_str(), 65534, 65534), 0);
        EXPECT_EQ(DiagnosticLogger::defaultFileURL(), std::nullopt);
        // Handed back, because the checks below expect the folder to be accepted.
        ASSERT_EQ(::chown(logDir.c_str(), 0, 0), 0);
    }
    ::chmod(logDir.c_str(), 0755);
    // A real folder of this user is accepted even with mode 0755, and the call narrows it to 0700,
    // which the mode check below confirms.
    ASSERT_TRUE(DiagnosticLogger::defaultFileURL());
    struct stat st {};
    ASSERT_EQ(::lstat(logDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(DiagnosticLogger, UnwritableLocationIsSilent) {
    test::TempDir dir;
    files::writeAtomically(dir / "plain-file", "x");
    ManualTimeSource clock;
    // The parent is a plain file, so no file can be made here, not even by creating folders.
    // Loading, logging, clearing and recordCrash must all go on without an exception.
    DiagnosticLogger logger(dir / "plain-file" / "diagnostics.jsonl", clock);
    logger.load();
    logger.log(LogLevel::error, LogCategory::app, "kept in memory");
    EXPECT_EQ(messagesOf(logger.entries()), std::vector<std::string>{"kept in memory"});
    logger.clear();
    EXPECT_TRUE(logger.entries().empty());
    DiagnosticLogger::recordCrash("x", "y", {}, dir / "plain-file" / "crashes.jsonl");

    // An empty path means memory only; it is also what resolvedFilePath() answers when no folder
    // can be used.
    DiagnosticLogger memoryOnly{fs::path()};
    memoryOnly.log(LogLevel::info, LogCategory::general, "memory");
    EXPECT_EQ(memoryOnly.entries().size(), 1u);
}

TEST(DiagnosticLogger, HugeLinesDoNotCrash) {
    LogFixture f;
    // A parser or a destructor that recurses once per bracket could run out of stack here. The
    // closed nest below is valid JSON, so it tests a value built to full depth, but it is an array
    // and no entry.
    std::string content(1 << 20, '[');  // deeply nested, never closed
    content += "\n";
    content += std::string(75000, '[') + std::string(75000, ']') + "\n";  // deeply nested, closed
    content += std::string(1 << 20, '"') + "\n";
    const std::string bigMessage(3 << 20, 'm');
    content += linesOf({entryAt(f.clock.now(), bigMessage)});
    files::writeAtomically(f.file, content);
    auto logger = f.logger();
    auto entries = logger->entries();
    ASSERT_EQ(entries.size(), 1u);
    // Length alone is no reason to drop or cut an entry: the message of 3 MiB comes back whole,
    // past three damaged lines.
    EXPECT_EQ(entries[0].message.size(), bigMessage.size());
    logger->log(LogLevel::info, LogCategory::general, std::string(2 << 20, 'x'), std::string(2 << 20, 'y'));
    EXPECT_EQ(logger->entries().size(), 2u);
}

TEST(DiagnosticLogger, DefaultAndFallbackLocations) {
    test::ScopedXdgHome home;
    auto url = DiagnosticLogger::defaultFileURL();
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, home.dataHome() / "Solvarine" / "Diagnostics" / "diagnostics.jsonl");
    // Asking for the path also creates its folder, so a caller can write there straight away.
    EXPECT_TRUE(fs::is_directory(url->parent_path()));
    EXPECT_EQ(DiagnosticLogger::resolvedFilePath(), *url);

    // A data folder that cannot be used: the log moves to a private folder of this user.
    fs::create_directories(home.tmp());
    files::writeAtomically(home.root() / "blocker", "x");
    ::setenv("XDG_DATA_HOME", (home.root() / "blocker" / "data").c_str(), 1);
    EXPECT_EQ(DiagnosticLogger::defaultFileURL(), std::nullopt);
    auto fallback = DiagnosticLogger::fallbackFileURL();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->filename(), "sv-diagnostics.jsonl");
    EXPECT_EQ(fallback->parent_path().parent_path(), home.tmp());
    EXPECT_NE(fallback->parent_path(), home.tmp());
    struct stat st {};
    ASSERT_EQ(::lstat(fallback->parent_path().c_str(), &st), 0);
    // lstat looks at the folder itself and not through a link, and the mask leaves the permission
    // bits without the file type.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(DiagnosticLogger::resolvedFilePath(), *fallback);

    // A link planted in its place is refused: memory only.
    fs::path planted = fallback->parent_path();
    // The folder made above has to go before a link can take its name. The link's target is a
    // usable folder, so a check that followed links would accept it.
    fs::remove_all(planted);
    fs::create_directories(home.root() / "elsewhere");
    fs::create_directory_symlink(home.root() / "elsewhere", planted);
    EXPECT_EQ(DiagnosticLogger::fallbackFileURL(), std::nullopt);
    EXPECT_EQ(DiagnosticLogger::resolvedFilePath(), fs::path());
}
