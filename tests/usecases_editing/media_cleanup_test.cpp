#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "shared/files.h"
#include "support/temp_home.h"

namespace kelvra::test {
namespace fs = std::filesystem;
namespace {

TEST(FileMediaCleanupTest, LocalPathOfAddresses) {
    struct Case {
        std::string address;
        std::optional<fs::path> expected;
    };
    const std::vector<Case> cases = {
        {"file:///a/b.mp4", fs::path("/a/b.mp4")},
        {"FILE://localhost/a/b%20c.mp4", fs::path("/a/b c.mp4")},
        {"file:///a/b.mp4?x=1#t", fs::path("/a/b.mp4")},
        {"file://server/a/b.mp4", std::nullopt},
        {"file:///a/%00b", std::nullopt},
        {"file:///a/%4", std::nullopt},
        {"file:///a/%zz", std::nullopt},
        {"https://example.com/a.mp4", std::nullopt},
        {"/a/b.mp4", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileMediaCleanupService::localPath(c.address), c.expected) << c.address;
}

TEST(FileMediaCleanupTest, HeldFilesOfAnEarlierRunArePurgedAndPlacesAreNotOverwritten) {
    TempDir media;
    fs::create_directories(media / "video");
    const fs::path file = media / "video" / "v.mp4";
    std::ofstream(file) << "old";
    NodeInfo node;
    node.videoTutorialURL = "file://" + file.string();

    FileMediaCleanupService service({media / "video"});
    const MediaHold hold = service.holdMedia({node});
    EXPECT_EQ(hold.addresses, std::vector<std::string>{*node.videoTutorialURL});
    std::ofstream(file) << "new";  // something took the place meanwhile
    service.restoreMedia(hold);
    std::ifstream in(file);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "new");

    // A later program run clears what this one left held.
    service.holdMedia({node});
    FileMediaCleanupService(std::vector<fs::path>{media / "video"}).purgeHeldMedia();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(media / "video" / ".held"));
}

TEST(FileMediaCleanupTest, StandardFoldersLieInTheApplicationsPlaces) {
    const auto folders = FileMediaCleanupService::standardMediaFolders();
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_TRUE(folders[0].string().ends_with("com.ostravell.kelvra/media/video"));
    EXPECT_TRUE(folders[1].string().ends_with("com.ostravell.kelvra/media/audio-cache"));
    const std::string own = FileMediaCleanupService::temporaryMediaFolderName();
    EXPECT_EQ(own, "com.ostravell.kelvra-media-" + std::to_string(::geteuid()));
    EXPECT_EQ(folders[2], files::tempDirectory() / own / "audio");
    EXPECT_EQ(folders[3], files::tempDirectory() / own / "video");
}

// Undoing a deletion after the file's folder moved away, or after its name was taken, keeps the
// held file in its media folder instead of losing it.
TEST(FileMediaCleanupTest, UndoKeepsTheFileWhenItsPlaceIsGone) {
    TempDir media;
    fs::create_directories(media / "video" / "board");
    const fs::path file = media / "video" / "board" / "v.mp4";
    std::ofstream(file) << "held";
    NodeInfo node;
    node.videoTutorialURL = "file://" + file.string();

    FileMediaCleanupService service({media / "video"});
    const MediaHold hold = service.holdMedia({node});
    ASSERT_FALSE(fs::exists(file));
    fs::rename(media / "video" / "board", media / "moved");
    service.restoreMedia(hold);
    std::ifstream in(media / "video" / "v.mp4");
    std::string content;
    in >> content;
    EXPECT_EQ(content, "held");
}

// A media folder that is a link (planted in the shared temporary folder), or that belongs to
// someone else, is never acted on: the file it leads to stays.
TEST(FileMediaCleanupTest, LinkedOrForeignMediaFoldersAreLeftAlone) {
    TempDir dir;
    fs::create_directories(dir / "elsewhere");
    const fs::path victim = dir / "elsewhere" / "precious.mp4";
    std::ofstream(victim) << "x";
    fs::create_directories(dir / "own");
    fs::create_directory_symlink(dir / "elsewhere", dir / "own" / "audio");
    NodeInfo node;
    node.audioNarrationURL = "file://" + victim.string();
    FileMediaCleanupService({dir / "own" / "audio"}).deleteMedia({node});
    EXPECT_TRUE(fs::exists(victim));

    if (::geteuid() == 0) {  // only the superuser can hand a folder to someone else
        ASSERT_EQ(::chown((dir / "elsewhere").c_str(), 65534, 65534), 0);
        FileMediaCleanupService({dir / "elsewhere"}).deleteMedia({node});
        EXPECT_TRUE(fs::exists(victim));
        ASSERT_EQ(::chown((dir / "elsewhere").c_str(), 0, 0), 0);
    }
    FileMediaCleanupService({dir / "elsewhere"}).deleteMedia({node});
    EXPECT_FALSE(fs::exists(victim)) << "its own real folder is acted on";
}

}  // namespace
}  // namespace kelvra::test
