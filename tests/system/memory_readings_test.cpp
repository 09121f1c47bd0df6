/*
 * Checks how memory figures are read from proc-style text and how they become a pressure level.
 * Most tests write small files into a temporary folder and hand their paths to the reporter or the
 * pressure source, so the expected numbers are exact. One test reads the live process and machine
 * instead and can only check loose bounds. Bad input is expected to give zeros, no level or
 * nominal pressure, not an exception.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "data/services/system/proc_memory_pressure_source.h"
#include "data/services/system/system_memory_usage_reporter.h"
#include "support/temp_home.h"

using namespace kelvra;
using Pressure = MemoryManager::Pressure;

namespace {

// The figures all differ, so a wrong line picked up or left out of a sum changes the result.
constexpr const char* kStatus =
    "Name:\tkelvra\n"
    "VmPeak:\t  900000 kB\n"
    "VmRSS:\t  204800 kB\n"
    "RssAnon:\t  150000 kB\n"
    "RssFile:\t   50000 kB\n"
    "RssShmem:\t    4800 kB\n"
    "VmSwap:\t    1000 kB\n"
    "Threads:\t12\n";

constexpr const char* kMemInfo =
    "MemTotal:       16318540 kB\n"
    "MemFree:         1200000 kB\n"
    "MemAvailable:    4194304 kB\n"
    "Buffers:          100000 kB\n";

// The stream is a temporary, so it is flushed and closed at the end of the statement and the text
// is on disk before a reader opens the file.
void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(SystemMemoryUsageReporter, ReadsTheFiguresOfProcFiles) {
    test::TempDir dir;
    write(dir / "status", kStatus);
    write(dir / "meminfo", kMemInfo);
    SystemMemoryUsageReporter reporter({dir / "status", dir / "meminfo"});
    // A kB in these files counts as 1024 bytes, so 204800 kB is expected as 209715200 bytes.
    EXPECT_EQ(reporter.residentBytes(), 204800ull * 1024);
    // The footprint is RssAnon, RssShmem and VmSwap together: 150000 + 4800 + 1000 = 155800 kB.
    // RssFile is left out, which is why the footprint is smaller than the resident size here.
    EXPECT_EQ(reporter.footprintBytes(), (150000ull + 4800 + 1000) * 1024);
    EXPECT_EQ(reporter.availableBytes(), 4194304ull * 1024);
    EXPECT_GT(reporter.systemRAMBytes(), 0u);
}

TEST(SystemMemoryUsageReporter, UnreadableOrMalformedFilesGiveZeros) {
    test::TempDir dir;
    struct Row {
        const char* name;
        const char* status;  // nullptr: no file at all
        const char* memInfo;
    };
    // Each row must give zero for all three figures. In the overflow row the 23-digit number does
    // not fit in 64 bits at all, while 18446744073709551615 does fit and overflows only when
    // multiplied by 1024. The prefix row demands that the whole name before the colon matches.
    const Row rows[] = {
        {"missing files", nullptr, nullptr},
        {"empty files", "", ""},
        {"truncated mid-line", "Name:\tkelvra\nVmRSS:\t", "MemTotal:  16318540 kB\nMemAvail"},
        {"numbers that are not", "VmRSS:\tlots kB\nRssAnon:\t-5 kB\n", "MemAvailable:  4.5 kB\n"},
        {"unknown units", "VmRSS:\t100 MB\nRssAnon:\t100 pages\n", "MemAvailable:  100 GB\n"},
        {"values that overflow", "VmRSS:\t99999999999999999999999 kB\nRssAnon:\t18446744073709551615 kB\n",
         "MemAvailable: 18446744073709551615 kB\n"},
        {"names only as prefixes", "VmRSSx:\t100 kB\nRssAnonymous:\t5 kB\n", "MemAvailableNow: 5 kB\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The folder is shared by the rows, so the files of the row before must go first;
        // otherwise a nullptr row would read old text instead of finding no file.
        std::filesystem::remove(dir / "status");
        std::filesystem::remove(dir / "meminfo");
        if (row.status) write(dir / "status", row.status);
        if (row.memInfo) write(dir / "meminfo", row.memInfo);
        SystemMemoryUsageReporter reporter({dir / "status", dir / "meminfo"});
        EXPECT_EQ(reporter.residentBytes(), 0u);
        EXPECT_EQ(reporter.footprintBytes(), 0u);
        EXPECT_EQ(reporter.availableBytes(), 0u);
    }
}

TEST(SystemMemoryUsageReporter, ReadsThisProcessAndMachine) {
    SystemMemoryUsageReporter reporter;
    // Live figures move between calls, so this one is read once and both checks below use the same
    // value.
    const std::uint64_t resident = reporter.residentBytes();
    const std::uint64_t ram = reporter.systemRAMBytes();
    EXPECT_GT(resident, 1u << 20);  // a test program holds more than 1 MiB
    EXPECT_LT(resident, ram);
    EXPECT_GT(reporter.footprintBytes(), 0u);
    EXPECT_LE(reporter.footprintBytes(), ram);
    EXPECT_GT(reporter.availableBytes(), 0u);
    EXPECT_LE(reporter.availableBytes(), ram);
}

TEST(ProcMemoryPressureSource, StallSharesGiveTheLevel) {
    struct Row {
        const char* text;
        // No value means the text was not a stall report, which is different from a report of
        // nominal pressure.
        std::optional<Pressure> level;
    };
    // The rows pin both sides of each limit on avg10. A "some" share of 10 gives warning and 40
    // gives critical, limits included, so 9.99 is still nominal and 39.99 still warning. A "full"
    // share of 10 is critical by itself: with "some" at 12.00 the level would otherwise be
    // warning. Both lines must be present and readable, so a lone "some" line gives nothing even
    // at 50.00.
    const Row rows[] = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
         Pressure::nominal},
        {"some avg10=9.99 avg60=0.00 avg300=0.00 total=1\nfull avg10=9.99 avg60=0.00 avg300=0.00 total=1\n",
         Pressure::nominal},
        {"some avg10=10.00 avg60=0.00 avg300=0.00 total=1\nfull avg10=1.00 avg60=0.00 avg300=0.00 total=1\n",
         Pressure::warning},
        {"some avg10=39.99 avg60=0 avg300=0 total=1\nfull avg10=9.99 avg60=0 avg300=0 total=1\n",
         Pressure::warning},
        {"some avg10=40.00 avg60=0 avg300=0 total=1\nfull avg10=0.00 avg60=0 avg300=0 total=1\n",
         Pressure::critical},
        {"some avg10=12.00 avg60=0 avg300=0 total=1\nfull avg10=10.00 avg60=0 avg300=0 total=1\n",
         Pressure::critical},
        // Not a stall report: nothing.
        {"", std::nullopt},
        {"some avg10=50.00 avg60=0 avg300=0 total=1\n", std::nullopt},
        {"some avg10=x avg60=0\nfull avg10=0.00\n", std::nullopt},
        {"some avg10=-1 avg60=0\nfull avg10=0.00\n", std::nullopt},
        {"somewhere avg10=50.00\nfull avg10=0.00\n", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ProcMemoryPressureSource::levelFromPressureStall(row.text), row.level);
    }
}

TEST(ProcMemoryPressureSource, WithoutStallReportsTheAvailableShareDecides) {
    test::TempDir dir;
    struct Row {
        const char* name;
        const char* pressure;  // nullptr: no file
        const char* memInfo;
        Pressure level;
    };
    // Without a usable stall report the level comes from MemAvailable divided by MemTotal. Of
    // 1000000 kB, 100000 is exactly 10 % and nominal, 99999 is warning and 49999 critical. A valid
    // report comes first: 10 kB available would be critical, yet zero stall makes it nominal. With
    // no total, or a total of zero, there is no share to work out and the level stays nominal.
    const Row rows[] = {
        {"plenty available", nullptr, "MemTotal: 1000000 kB\nMemAvailable: 500000 kB\n", Pressure::nominal},
        {"exactly 10 %", nullptr, "MemTotal: 1000000 kB\nMemAvailable: 100000 kB\n", Pressure::nominal},
        {"below 10 %", nullptr, "MemTotal: 1000000 kB\nMemAvailable: 99999 kB\n", Pressure::warning},
        {"below 5 %", nullptr, "MemTotal: 1000000 kB\nMemAvailable: 49999 kB\n", Pressure::critical},
        {"stall file unreadable text", "garbage", "MemTotal: 1000000 kB\nMemAvailable: 10 kB\n",
         Pressure::critical},
        {"stall report wins",
         "some avg10=0.00 avg60=0 avg300=0 total=0\nfull avg10=0.00 avg60=0 avg300=0 total=0\n",
         "MemTotal: 1000000 kB\nMemAvailable: 10 kB\n", Pressure::nominal},
        {"nothing readable", nullptr, nullptr, Pressure::nominal},
        {"no total", nullptr, "MemAvailable: 10 kB\n", Pressure::nominal},
        {"zero total", nullptr, "MemTotal: 0 kB\nMemAvailable: 0 kB\n", Pressure::nominal},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the row before left, so that nullptr really means a missing file.
        std::filesystem::remove(dir / "pressure");
        std::filesystem::remove(dir / "meminfo");
        if (row.pressure) write(dir / "pressure", row.pressure);
        if (row.memInfo) write(dir / "meminfo", row.memInfo);
        ProcMemoryPressureSource source({dir / "pressure", dir / "meminfo"});
        EXPECT_EQ(source.currentLevel(), row.level);
    }
}
