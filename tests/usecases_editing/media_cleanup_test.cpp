#include <gtest/gtest.h>

#include <fstream>

#include "data/services/media_cleanup/file_media_cleanup_service.h"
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
    EXPECT_TRUE(folders[2].string().ends_with("sv-media/audio"));
    EXPECT_TRUE(folders[3].string().ends_with("sv-media/video"));
}

}  // namespace
}  // namespace kelvra::test
