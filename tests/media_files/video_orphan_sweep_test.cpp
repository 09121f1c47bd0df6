#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "data/media/media_folders.h"
#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/services/media_files/video_orphan_sweep.h"
#include "domain/entities/errors.h"
#include "domain/repositories/diagnostic_log.h"
#include "domain/repositories/node_repository.h"
#include "shared/files.h"
#include "shared/task.h"
#include "support/node_repository_double.h"
#include "support/temp_home.h"

namespace kelvra::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace {

constexpr auto kDay = std::chrono::seconds(86400);

// Sets a file's (or a link's own) modification time.
void setModified(const fs::path& path, TimePoint when) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    const struct timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct RecordingLog final : DiagnosticLog {
    std::vector<std::string> messages;
    void log(LogLevel, LogCategory, const std::string& message, const std::optional<std::string>&) override {
        messages.push_back(message);
    }
};

// The video folder of the private home, a clock that stands still and a reference set the test
// fills. The Trash is the one under the private XDG data folder: the home is moved next to it,
// so the desktop's rules never pick the Trash of another mount.
class VideoOrphanSweepTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("HOME", files::dataHome().parent_path().c_str(), 1);
        folder_ = media::prepareMediaFolder(media::MediaFolder::video);
    }

    fs::path video(const std::string& name, std::chrono::seconds age) {
        const fs::path path = folder_ / name;
        std::ofstream(path) << "video " << name;
        setModified(path, clock_.now() - age);
        return path;
    }

    VideoOrphanSweep makeSweep(fs::path folder = {}) {
        return VideoOrphanSweep(
            folder.empty() ? folder_ : folder,
            [this] {
                ++referenceReads_;
                if (failReferences_) throw RepositoryError::persistenceError("disk gone");
                return referenced_;
            },
            log_, &clock_);
    }

    fs::path trash() const { return files::dataHome() / "Trash"; }

    fs::path folder_;
    ManualTimeSource clock_;
    std::unordered_set<std::string> referenced_;
    bool failReferences_ = false;
    int referenceReads_ = 0;
    std::shared_ptr<RecordingLog> log_ = std::make_shared<RecordingLog>();
};

TEST_F(VideoOrphanSweepTest, OldUnreferencedVideosGoToTheTrashAndEverythingElseStays) {
    struct Row {
        std::string name;
        std::chrono::seconds age;
        bool referenced;
        bool orphan;
    };
    const std::vector<Row> rows = {
        {"referenced-old.mp4", 400 * kDay, true, false}, {"six-days.mp4", 6 * kDay, false, false},
        {"just-under.mp4", 604799s, false, false},       {"exactly-seven-days.mp4", 604800s, false, true},
        {"eight-days.mp4", 8 * kDay, false, true},       {"LOUD.MP4", 30 * kDay, false, true},
        {"clip.mov", 30 * kDay, false, false},           {"clip.mp4.part", 30 * kDay, false, false},
        {".hidden-narr.mp4", 30 * kDay, false, true},
    };
    for (const Row& row : rows) {
        const fs::path path = video(row.name, row.age);
        if (row.referenced) referenced_.insert(path.string());
    }
    // Named through a redundant ".": the same file all the same.
    video("dotted.mp4", 30 * kDay);
    referenced_.insert((folder_.parent_path() / "." / "video" / "dotted.mp4").string());

    EXPECT_EQ(makeSweep().sweep(VideoOrphanSweep::kLaunchGracePeriod), 4);
    EXPECT_EQ(referenceReads_, 1);
    for (const Row& row : rows) {
        EXPECT_EQ(fs::exists(folder_ / row.name), !row.orphan) << row.name;
        EXPECT_EQ(fs::exists(trash() / "files" / row.name), row.orphan) << row.name;
        if (!row.orphan) continue;
        const auto info = files::readAll(trash() / "info" / (row.name + ".trashinfo"));
        ASSERT_TRUE(info) << row.name;
        EXPECT_NE(info->find("Path=" + (folder_ / row.name).string()), std::string::npos) << *info;
    }
    EXPECT_TRUE(fs::exists(folder_ / "dotted.mp4"));
}

// Entries named like videos that are no videos of this program: left where they are, not counted.
TEST_F(VideoOrphanSweepTest, FoldersLinksAndOtherUsersFilesNamedLikeVideosStay) {
    TempDir elsewhere;
    const fs::path precious = elsewhere / "precious.mp4";
    std::ofstream(precious) << "keep";
    setModified(precious, clock_.now() - 30 * kDay);
    fs::create_directory(folder_ / "folder.mp4");
    setModified(folder_ / "folder.mp4", clock_.now() - 30 * kDay);
    fs::create_symlink(precious, folder_ / "link.mp4");
    setModified(folder_ / "link.mp4", clock_.now() - 30 * kDay);
    const bool canChown = ::geteuid() == 0;
    if (canChown) {
        const fs::path foreign = video("foreign.mp4", 30 * kDay);
        ASSERT_EQ(::lchown(foreign.c_str(), 65534, 65534), 0);
    }

    EXPECT_EQ(makeSweep().sweep(VideoOrphanSweep::kLaunchGracePeriod), 0);
    EXPECT_TRUE(fs::is_directory(folder_ / "folder.mp4"));
    EXPECT_TRUE(fs::is_symlink(folder_ / "link.mp4"));
    EXPECT_EQ(files::readAll(precious), "keep");
    if (canChown) {
        EXPECT_TRUE(fs::exists(folder_ / "foreign.mp4"));
    }
}

// A Trash that cannot be written: the orphan is deleted instead, and still counted; nothing is
// set down in the working folder in the Trash's place.
TEST_F(VideoOrphanSweepTest, WithoutAUsableTrashOrphansAreDeleted) {
    TempDir workingFolder;
    const fs::path previous = fs::current_path();
    fs::current_path(workingFolder.path());
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{previous};
    if (::geteuid() == 0) {
        std::ofstream(trash()) << "not a folder";  // permissions do not stop the superuser
    } else {
        fs::create_directories(trash() / "files");
        fs::create_directories(trash() / "info");
        for (const fs::path& p : {trash() / "files", trash() / "info", trash()})
            fs::permissions(p, fs::perms::owner_read | fs::perms::owner_exec);
    }
    video("old.mp4", 10 * kDay);
    EXPECT_EQ(makeSweep().sweep(VideoOrphanSweep::kLaunchGracePeriod), 1);
    EXPECT_FALSE(fs::exists(folder_ / "old.mp4"));
    EXPECT_TRUE(fs::is_empty(workingFolder.path()));
    if (::geteuid() != 0) {
        EXPECT_FALSE(fs::exists(trash() / "files" / "old.mp4"));
        for (const fs::path& p : {trash(), trash() / "files", trash() / "info"})
            fs::permissions(p, fs::perms::owner_all);
    }
}

// Beside a set-aside library, an orphan goes only when it changed clearly (more than the margin)
// after the library was set aside; one from before it, or from just around that moment, stays and
// is counted as kept. Referenced videos and those within the grace period are no orphans at all.
TEST_F(VideoOrphanSweepTest, OrphansNotClearlyNewerThanASetAsideLibraryStay) {
    const TimePoint setAside = clock_.now() - 10 * kDay;
    struct Row {
        std::string name;
        TimePoint modified;
        bool referenced;
        bool goes;
    };
    const std::vector<Row> rows = {
        {"long-before.mp4", setAside - 30 * kDay, false, false},
        {"just-before.mp4", setAside - 1s, false, false},
        {"at-the-moment.mp4", setAside, false, false},
        {"within-the-margin.mp4", setAside + VideoOrphanSweep::kSetAsideMargin, false, false},
        {"past-the-margin.mp4", setAside + VideoOrphanSweep::kSetAsideMargin + 1s, false, true},
        {"days-after.mp4", setAside + 2 * kDay, false, true},
        {"referenced-before.mp4", setAside - kDay, true, false},
        {"within-the-grace.mp4", clock_.now() - kDay, false, false},
    };
    for (const Row& row : rows) {
        const fs::path path = folder_ / row.name;
        std::ofstream(path) << "video " << row.name;
        setModified(path, row.modified);
        if (row.referenced) referenced_.insert(path.string());
    }

    const auto outcome = makeSweep().sweep(VideoOrphanSweep::kLaunchGracePeriod, setAside);
    EXPECT_EQ(outcome.handled, 2);
    EXPECT_EQ(outcome.keptAsEarlier, 4);
    EXPECT_TRUE(outcome.swept);
    for (const Row& row : rows) {
        EXPECT_EQ(fs::exists(folder_ / row.name), !row.goes) << row.name;
        EXPECT_EQ(fs::exists(trash() / "files" / row.name), row.goes) << row.name;
    }
}

// No folder to list (or one that is not this user's real folder), and no whole reference set:
// nothing is moved, and without a folder the references are not even read.
TEST_F(VideoOrphanSweepTest, NothingMovesWithoutAFolderOrWithoutTheWholeReferenceSet) {
    TempDir other;
    fs::create_directory(other / "real");
    fs::create_directory_symlink(other / "real", other / "link");
    std::ofstream(other / "real" / "old.mp4") << "x";
    setModified(other / "real" / "old.mp4", clock_.now() - 30 * kDay);
    for (const fs::path& folder : {other / "missing", other / "link"}) {
        EXPECT_EQ(makeSweep(folder).sweep(VideoOrphanSweep::kLaunchGracePeriod), 0) << folder;
    }
    EXPECT_EQ(referenceReads_, 0);
    EXPECT_TRUE(fs::exists(other / "real" / "old.mp4"));

    video("old.mp4", 30 * kDay);
    failReferences_ = true;
    EXPECT_EQ(makeSweep().sweep(VideoOrphanSweep::kLaunchGracePeriod), 0);
    EXPECT_EQ(referenceReads_, 1);
    EXPECT_TRUE(fs::exists(folder_ / "old.mp4"));
    ASSERT_EQ(log_->messages.size(), 1u);
}

TEST(VideoReferencesTest, TheStoresFileVideoAddressesNormalisedAndNothingFromAPartialRead) {
    auto store = std::make_shared<NodeRepositoryDouble>();
    store->nodes.resize(5);
    store->nodes[0].videoTutorialURL = "file:///data/media/./video/a.mp4";
    store->nodes[1].videoTutorialURL = "https://example.com/b.mp4";
    store->nodes[2].audioNarrationURL = "file:///data/media/audio/c.mp3";  // narration plays no part
    store->nodes[3].videoTutorialURL = "file://localhost/data/media/video/d%20e.mp4";

    const auto references = VideoOrphanSweep::nodeReferences(store);
    EXPECT_EQ(references(),
              (std::unordered_set<std::string>{"/data/media/video/a.mp4", "/data/media/video/d e.mp4"}));

    store->nodes.resize(NodeRepository::kAllNodesLimit);
    EXPECT_THROW(references(), VideoOrphanSweep::IncompleteReferences)
        << "a store that reads its nodes in one bounded read may have left some out";
    store->nodes.resize(5);
    store->fail("fetchVideoAddresses");
    EXPECT_THROW(references(), VideoOrphanSweep::IncompleteReferences);
}

// A library larger than one read of every concept returns: the launch's sweep reads every
// concept's video all the same, keeps the videos the first and the last concept refer to and
// moves the orphan.
TEST_F(VideoOrphanSweepTest, TheLaunchSweepReadsEveryConceptOfALargeLibrary) {
    const auto old = std::chrono::system_clock::now() - 30 * kDay;
    for (const char* name : {"first.mp4", "last.mp4", "orphan.mp4"}) {
        std::ofstream(folder_ / name) << "video";
        setModified(folder_ / name, old);
    }
    auto controller = std::make_shared<PersistenceController>(true);
    auto nodes = std::make_shared<SqliteNodeRepository>(controller);
    const std::int64_t count = static_cast<std::int64_t>(NodeRepository::kAllNodesLimit) + 10;
    const std::string address = "file://" + folder_.string() + "/";
    controller->runUnitOfWork([&](StoreContext& ctx) {
        auto q = ctx.prepare(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
            "INSERT INTO Node (id, title, mediaData) "
            "SELECT printf('%08X-0000-4000-8000-000000000000', i), 'Concept ' || i, "
            "CASE i WHEN 1 THEN json_object('videoTutorialURL', ?2 || 'first.mp4') "
            "WHEN ?1 THEN json_object('videoTutorialURL', ?2 || 'last.mp4') "
            "ELSE '{\"videoStatus\":\"none\"}' END FROM n");
        q.bindInt(1, count).bindText(2, address).run();
    });

    std::ostringstream out;
    EXPECT_EQ(VideoOrphanSweep::sweepAtLaunch(folder_, nodes, log_, out), 1);
    EXPECT_TRUE(fs::exists(folder_ / "first.mp4"));
    EXPECT_TRUE(fs::exists(folder_ / "last.mp4"));
    EXPECT_FALSE(fs::exists(folder_ / "orphan.mp4"));
    EXPECT_EQ(out.str(), "[SH.7] video sweep trashed 1 orphaned file(s)\n");
    EXPECT_TRUE(log_->messages.empty());
}

}  // namespace
}  // namespace kelvra::test
