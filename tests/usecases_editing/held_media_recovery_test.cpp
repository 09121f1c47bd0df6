// A deletion moves its concepts' media files aside until its undo window ends. A run killed at
// any moment of a deletion, its undo or its release leaves the next start to finish the hold:
// every file a stored concept points at is at its place again, the others are gone, and nothing
// stays aside.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_quiz_repository.h"
#include "data/persistence/sqlite_unit_of_work.h"
#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "domain/usecases/delete_node_use_case.h"
#include "shared/files.h"
#include "support/node_repository_double.h"
#include "support/recording_log.h"
#include "support/temp_home.h"

namespace kelvra::test {
namespace fs = std::filesystem;
namespace {

using Recovery = FileMediaCleanupService::HeldMediaRecovery;
using StoreAtStart = FileMediaCleanupService::StoreAtStart;

// The end of a run: nothing after the point where it is thrown happens.
struct Killed {};

fs::path localFileOf(const std::string& address) {
    return *FileMediaCleanupService::localPath(address);
}

// The file a hold keeps of the i-th address it took: beside that file's media folder.
fs::path heldFileOf(const MediaHold& hold, std::size_t i) {
    return localFileOf(hold.addresses[i]).parent_path() / ".held" / hold.id.toString() / std::to_string(i);
}

// The clean-up of a run that is killed at a chosen moment: before it, the real service does its
// work (or, midway, the first of every two files of it, as a run cut there would have).
class KilledCleanup final : public MediaCleanupService {
public:
    enum class Moment {
        none,
        afterHold,
        midwayThroughHold,
        beforePutBack,
        midwayThroughPutBack,
        midwayThroughRelease,
    };

    KilledCleanup(std::shared_ptr<FileMediaCleanupService> real, Moment moment)
        : real_(std::move(real)), moment_(moment) {}

    void deleteMedia(const std::vector<NodeInfo>& nodes, const std::vector<std::string>& stored) override {
        real_->deleteMedia(nodes, stored);
    }
    MediaHold holdMedia(const std::vector<NodeInfo>& nodes, const std::vector<std::string>& stored) override {
        MediaHold hold = real_->holdMedia(nodes, stored);
        if (moment_ == Moment::afterHold) throw Killed{};
        if (moment_ == Moment::midwayThroughHold) {
            // The files not reached yet are still at their places.
            for (std::size_t i = 1; i < hold.addresses.size(); i += 2)
                fs::rename(heldFileOf(hold, i), localFileOf(hold.addresses[i]));
            throw Killed{};
        }
        return hold;
    }
    void restoreMedia(const MediaHold& hold) override {
        if (moment_ == Moment::beforePutBack) throw Killed{};
        if (moment_ == Moment::midwayThroughPutBack) {
            for (std::size_t i = 0; i < hold.addresses.size(); i += 2)
                fs::rename(heldFileOf(hold, i), localFileOf(hold.addresses[i]));
            throw Killed{};
        }
        real_->restoreMedia(hold);
    }
    void releaseMedia(const MediaHold& hold, const std::vector<std::string>& stored) override {
        if (moment_ == Moment::midwayThroughRelease) {
            for (std::size_t i = 0; i < hold.addresses.size(); i += 2) fs::remove(heldFileOf(hold, i));
            throw Killed{};
        }
        real_->releaseMedia(hold, stored);
    }

private:
    std::shared_ptr<FileMediaCleanupService> real_;
    Moment moment_;
};

// One run of the program over a store file and two media folders: the real store, the real
// clean-up and the deletion over them.
struct ProgramRun {
    ProgramRun(const fs::path& storeFile, const std::vector<fs::path>& folders,
               KilledCleanup::Moment moment = KilledCleanup::Moment::none)
        : controller(std::make_shared<PersistenceController>(storeFile)),
          nodes(std::make_shared<SqliteNodeRepository>(controller)),
          cleanup(std::make_shared<FileMediaCleanupService>(folders)),
          deletion(nodes, std::make_shared<SqliteChatRepository>(controller),
                   std::make_shared<SqliteNoteRepository>(controller),
                   std::make_shared<SqliteNodeVersionRepository>(controller),
                   std::make_shared<SqliteQuizRepository>(controller),
                   std::make_shared<KilledCleanup>(cleanup, moment),
                   std::make_shared<SqliteUnitOfWork>(controller)) {}

    std::shared_ptr<PersistenceController> controller;
    std::shared_ptr<SqliteNodeRepository> nodes;
    std::shared_ptr<FileMediaCleanupService> cleanup;
    DeleteNodeUseCase deletion;
};

class HeldMediaRecoveryTest : public ::testing::Test {
protected:
    TempDir dir;
    const fs::path video = dir / "media" / "video";
    const fs::path audio = dir / "media" / "audio";
    const fs::path store = dir / "Kelvra.sqlite";

    void SetUp() override {
        fs::create_directories(video);
        fs::create_directories(audio);
    }
    std::vector<fs::path> folders() const { return {video, audio}; }

    // A stored concept under `parent` with a video and, when asked, a narration file in the
    // media folders, each holding the concept's title and the kind.
    NodeInfo storedConcept(SqliteNodeRepository& nodes, const std::string& title,
                           const std::optional<NodeInfo>& parent, bool narrated) {
        NodeInfo n = NodeInfo::makeNew(title, parent ? std::optional(parent->id) : std::nullopt,
                                       parent ? parent->depth + 1 : 0, SystemTimeSource::shared().now());
        const auto file = [&](const fs::path& folder, const std::string& name, const std::string& kind) {
            std::ofstream(folder / name) << title << " " << kind;
            return files::fileURL(folder / name);
        };
        n.videoTutorialURL = file(video, title + ".mp4", "video");
        if (narrated) n.audioNarrationURL = file(audio, title + " narration.mp3", "narration");
        nodes.create(n);
        return n;
    }

    // Every regular file under the media folders, the hold folders included.
    std::set<fs::path> filesUnderMedia() const {
        std::set<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "media"))
            if (entry.is_regular_file()) found.insert(entry.path());
        return found;
    }
    bool holdsAreEmpty() const {
        for (const auto& folder : folders())
            if (fs::exists(folder / ".held") && !fs::is_empty(folder / ".held")) return false;
        return true;
    }
};

// The moments a deletion, its undo and its release can be cut, each followed by a start over the
// same store and folders: the concepts the store keeps have each file at its place with its own
// content, a deletion that was kept has taken its concepts' files, and no hold is left.
TEST_F(HeldMediaRecoveryTest, AStartAfterAKillAtAnyMomentPutsBackWhatTheStoreKeeps) {
    using Moment = KilledCleanup::Moment;
    struct Row {
        const char* name;
        Moment moment;
        bool undone;        // the undo was started
        bool released;      // the undo window passed
        bool subtreeStays;  // what the store holds at the kill
    };
    const std::vector<Row> rows = {
        {"killed after the hold, before the store's removal", Moment::afterHold, false, false, true},
        {"killed midway through the hold", Moment::midwayThroughHold, false, false, true},
        {"killed in the undo window", Moment::none, false, false, false},
        {"killed after the undo was stored, before its files went back", Moment::beforePutBack, true, false,
         true},
        {"killed midway through putting the files back", Moment::midwayThroughPutBack, true, false, true},
        {"killed midway through the release", Moment::midwayThroughRelease, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir / "media");
        fs::remove(store);
        SetUp();
        std::vector<NodeInfo> subtree;
        std::vector<NodeInfo> others;
        {
            ProgramRun run(store, folders(), row.moment);
            auto& nodes = *run.nodes;
            const NodeInfo root = storedConcept(nodes, "Root", std::nullopt, true);
            others = {root, storedConcept(nodes, "Sibling", root, true)};
            const NodeInfo gone = storedConcept(nodes, "Gone", root, true);
            const NodeInfo a = storedConcept(nodes, "Child A", gone, false);
            const NodeInfo b = storedConcept(nodes, "Child B", gone, true);
            subtree = {gone, a, b, storedConcept(nodes, "Grandchild", a, true)};
            try {
                const auto outcome = run.deletion.execute(gone.id);
                ASSERT_FALSE(fs::exists(localFileOf(*gone.videoTutorialURL)));
                if (row.undone) run.deletion.restore(outcome);
                if (row.released) run.deletion.releaseMedia(outcome);
                ASSERT_EQ(row.moment, Moment::none) << "the run was to be killed";
            } catch (const Killed&) {
            }
            ASSERT_EQ(nodes.fetch(gone.id).has_value(), row.subtreeStays);
        }

        // The next start.
        ProgramRun next(store, folders());
        const Recovery recovery = next.cleanup->recoverHeldMedia(*next.nodes, StoreAtStart::opened);
        EXPECT_EQ(recovery.leftHeld, std::nullopt);
        std::set<fs::path> expected;
        for (const NodeInfo& n : next.nodes->fetchAllNodes())
            for (const auto& [address, kind] :
                 {std::pair{n.videoTutorialURL, "video"}, std::pair{n.audioNarrationURL, "narration"}}) {
                if (!address) continue;
                const fs::path file = localFileOf(*address);
                EXPECT_EQ(files::readAll(file), n.title + " " + kind) << file;
                expected.insert(file);
            }
        EXPECT_EQ(expected.size(), row.subtreeStays ? 11u : 4u);
        EXPECT_EQ(filesUnderMedia(), expected) << "the deleted concepts' files are gone, and only theirs";
        EXPECT_TRUE(holdsAreEmpty());
        EXPECT_EQ(recovery.ofUnknownOrigin + recovery.keptBeside, 0);
    }
}

// A hold left by an earlier run is finished only when it is safe: never one of this run's own,
// never without a store to judge it by, never over a file that took a place, never through a
// link or out of the media folder; a file whose origin cannot be read from its journal is kept
// in its media folder.
TEST_F(HeldMediaRecoveryTest, WhatCannotBeJudgedSafelyIsKept) {
    struct Row {
        const char* name;
        StoreAtStart store = StoreAtStart::opened;
        bool conceptStays = true;  // the concept pointing at the held file is stored
        bool sameRun = false;      // the start is asked of the service that holds the file
        bool addressesUnreadable = false;
        std::function<void(const fs::path& holdFolder)> meanwhile = [](const fs::path&) {};
        // Where the held file ("v" in "v.mp4") is after the start, relative to the video folder
        // (none: still held), and what the start says.
        std::optional<std::string> endsAt = std::nullopt;
        Recovery said = {};
        bool leftHeld = false;
    };
    const auto rewriteJournal = [](std::string from, std::string to) {
        return [from, to](const fs::path& hold) {
            std::string text = *files::readAll(hold / "journal");
            const auto at = text.find(from);
            ASSERT_NE(at, std::string::npos) << text;
            text.replace(at, from.size(), to);
            std::ofstream(hold / "journal", std::ios::trunc) << text;
        };
    };
    const std::vector<Row> rows = {
        {.name = "a stored concept's file goes back", .endsAt = "v.mp4", .said = {.putBack = 1}},
        {.name = "a hold of this run stays held", .sameRun = true},
        {.name = "the store could not be opened", .store = StoreAtStart::unreadable, .leftHeld = true},
        {.name = "the addresses cannot be read", .addressesUnreadable = true, .leftHeld = true},
        {.name = "a store set aside keeps no concept, yet every file goes back",
         .store = StoreAtStart::setAside,
         .conceptStays = false,
         .endsAt = "v.mp4",
         .said = {.putBack = 1}},
        {.name = "a file that took the place stays; the held one is kept beside",
         .meanwhile = [this](const fs::path&) { std::ofstream(video / "v.mp4") << "newer"; },
         .endsAt = "v (2).mp4",
         .said = {.keptBeside = 1}},
        {.name = "no journal (a hold of an older version)",
         .meanwhile = [](const fs::path& hold) { fs::remove(hold / "journal"); },
         .endsAt = "held-@-0",
         .said = {.ofUnknownOrigin = 1}},
        {.name = "a damaged journal",
         .meanwhile = rewriteJournal("\nend ", "\nen"),
         .endsAt = "held-@-0",
         .said = {.ofUnknownOrigin = 1}},
        {.name = "a journal leading out of the media folder",
         .store = StoreAtStart::setAside,
         .meanwhile = rewriteJournal(" v.mp4", " ../../v.mp4"),
         .endsAt = "held-@-0",
         .said = {.ofUnknownOrigin = 1}},
        {.name = "a journal leading through a link",
         .store = StoreAtStart::setAside,
         .meanwhile =
             [this, rewriteJournal](const fs::path& hold) {
                 fs::create_directory_symlink(dir / "elsewhere", video / "linked");
                 rewriteJournal(" v.mp4", " linked/v.mp4")(hold);
             },
         .endsAt = "v.mp4",
         .said = {.keptBeside = 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir / "media");
        fs::remove_all(dir / "elsewhere");
        fs::create_directories(dir / "elsewhere");
        fs::remove(store);
        SetUp();
        auto earlier = std::make_unique<ProgramRun>(store, folders());
        const NodeInfo held = storedConcept(*earlier->nodes, "v", std::nullopt, false);
        const MediaHold hold = earlier->cleanup->holdMedia({held}, {});
        ASSERT_EQ(hold.addresses.size(), 1u);
        const fs::path holdFolder = video / ".held" / hold.id.toString();
        ASSERT_TRUE(fs::exists(holdFolder / "0"));
        if (!row.conceptStays) earlier->nodes->deleteNode(held.id);
        row.meanwhile(holdFolder);
        // The store lets go of its file; the earlier run's clean-up may still be asked.
        const std::shared_ptr<FileMediaCleanupService> earlierCleanup = earlier->cleanup;
        earlier.reset();

        ProgramRun next(store, folders());
        auto nodes = std::make_shared<NodeRepositoryDouble>(next.nodes);
        if (row.addressesUnreadable) nodes->fail("fetchMediaAddresses");
        FileMediaCleanupService& service = row.sameRun ? *earlierCleanup : *next.cleanup;
        const Recovery said = service.recoverHeldMedia(*nodes, row.store);

        EXPECT_EQ(said.leftHeld.has_value(), row.leftHeld);
        Recovery expected = row.said;
        expected.leftHeld = said.leftHeld;
        EXPECT_EQ(said, expected);
        if (!row.endsAt) {
            EXPECT_EQ(files::readAll(holdFolder / "0"), "v video") << "still held";
            continue;
        }
        std::string endsAt = *row.endsAt;
        if (const auto at = endsAt.find('@'); at != std::string::npos)
            endsAt.replace(at, 1, hold.id.toString());
        EXPECT_EQ(files::readAll(video / endsAt), "v video");
        EXPECT_TRUE(holdsAreEmpty());
        EXPECT_TRUE(fs::is_empty(dir / "elsewhere")) << "nothing went out of the media folder";
    }
}

// What a start cannot judge safely in the hold folders (a ".held" or a hold folder that is a
// link, a ".held" that is no folder, an entry of ".held" not named by a hold's identifier, a
// folder or other non-file inside a hold) is left as it is, nothing it leads to followed, and
// named in one warning of the start's log. The rest of the holds is finished as ever.
TEST_F(HeldMediaRecoveryTest, WhatCannotBeJudgedIsLeftAsItIsAndLogged) {
    const fs::path elsewhere = dir / "elsewhere";
    // An earlier run's hold of a stored concept's video; its hold folder.
    const auto heldVideo = [&](ProgramRun& run) {
        const NodeInfo n = storedConcept(*run.nodes, "v", std::nullopt, false);
        const MediaHold hold = run.cleanup->holdMedia({n}, {});
        EXPECT_EQ(hold.addresses.size(), 1u);
        return video / ".held" / hold.id.toString();
    };
    struct Row {
        const char* name;
        std::function<fs::path(ProgramRun&)> make;  // makes the odd entry, gives its path
        std::string why;
        int putBack = 1;  // the narration held beside it, and what else was held
    };
    const std::vector<Row> rows = {
        {".held a link",
         [&](ProgramRun&) {
             fs::create_directory_symlink(elsewhere, video / ".held");
             return video / ".held";
         },
         "a link"},
        {".held a file",
         [&](ProgramRun&) {
             std::ofstream(video / ".held") << "not a folder";
             return video / ".held";
         },
         "not a folder"},
        {"a hold folder that is a link",
         [&](ProgramRun&) {
             fs::create_directories(video / ".held");
             const fs::path link = video / ".held" / Uuid::random().toString();
             fs::create_directory_symlink(elsewhere / "hold", link);
             return link;
         },
         "a link"},
        {"a hold folder not named by an identifier",
         [&](ProgramRun&) {
             const fs::path odd = video / ".held" / "not a hold";
             fs::create_directories(odd);
             std::ofstream(odd / "0") << "mine";
             return odd;
         },
         "not named by a hold's identifier"},
        {"a file in .held",
         [&](ProgramRun&) {
             fs::create_directories(video / ".held");
             std::ofstream(video / ".held" / "notes.txt") << "mine";
             return video / ".held" / "notes.txt";
         },
         "not named by a hold's identifier"},
        {"a folder inside a hold",
         [&](ProgramRun& run) {
             const fs::path inside = heldVideo(run) / "7";
             fs::create_directories(inside);
             std::ofstream(inside / "0") << "mine";
             return inside;
         },
         "a folder", 2},
        {"a named pipe inside a hold",
         [&](ProgramRun& run) {
             const fs::path inside = heldVideo(run) / "1";
             EXPECT_EQ(::mkfifo(inside.c_str(), 0600), 0);
             return inside;
         },
         "not a regular file", 2},
    };
    // Every entry under a folder with its bytes (a link as where it leads).
    const auto listing = [](const fs::path& folder) {
        std::map<fs::path, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            found[entry.path()] = entry.is_symlink()        ? fs::read_symlink(entry.path()).string()
                                  : entry.is_regular_file() ? files::readAll(entry.path()).value_or("?")
                                                            : "";
        return found;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir / "media");
        fs::remove_all(elsewhere);
        fs::remove(store);
        SetUp();
        // A place outside the media folders shaped as a hold, to be left alone.
        fs::create_directories(elsewhere / "hold");
        std::ofstream(elsewhere / "hold" / "0") << "precious";
        std::ofstream(elsewhere / "hold" / "journal") << "kelvra held media 1\n0 precious.mp4\nend 1\n";
        const auto outside = listing(elsewhere);

        fs::path odd;
        {
            ProgramRun earlier(store, folders());
            // A narration held beside, in the other media folder: finished as ever.
            NodeInfo narrated = NodeInfo::makeNew("n", std::nullopt, 0, SystemTimeSource::shared().now());
            std::ofstream(audio / "n.mp3") << "narration";
            narrated.audioNarrationURL = files::fileURL(audio / "n.mp3");
            earlier.nodes->create(narrated);
            ASSERT_EQ(earlier.cleanup->holdMedia({narrated}, {}).addresses.size(), 1u);
            odd = row.make(earlier);
        }
        const fs::path reported = fs::canonical(odd.parent_path()) / odd.filename();

        ProgramRun next(store, folders());
        const Recovery said = next.cleanup->recoverHeldMedia(*next.nodes, StoreAtStart::opened);
        EXPECT_EQ(said.putBack, row.putBack);
        std::vector<std::string> left;
        for (const auto& entry : said.leftAsItIs)
            left.push_back(entry.path.string() + " (" + entry.why + ")");
        EXPECT_EQ(left, std::vector<std::string>{reported.string() + " (" + row.why + ")"});
        EXPECT_EQ(files::readAll(audio / "n.mp3"), "narration");
        EXPECT_TRUE(fs::exists(fs::symlink_status(odd))) << "left as it is";
        EXPECT_EQ(listing(elsewhere), outside) << "nothing outside the media folders touched";

        RecordingLog log;
        logHeldMediaRecovery(log, said);
        const auto warned = log.withMessage("Entries of the held media files were left as they are");
        EXPECT_EQ(warned.size(), 1u);
        for (const auto& entry : warned) {
            EXPECT_EQ(entry.level, LogLevel::warning);
            EXPECT_EQ(entry.details, reported.string() + " (" + row.why + ")");
        }
    }
}

}  // namespace
}  // namespace kelvra::test
