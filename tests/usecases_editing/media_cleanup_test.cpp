#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <vector>

#include "data/media/media_folders.h"
#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "shared/files.h"
#include "support/node_repository_double.h"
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
        // The other spellings the players accept: no host part, and a bare path as it stands.
        {"file:/a/b%20c.mp4", fs::path("/a/b c.mp4")},
        {"File:/a/b.mp4#t", fs::path("/a/b.mp4")},
        {"/a/b.mp4", fs::path("/a/b.mp4")},
        {"/a/b%20c?.mp4#1", fs::path("/a/b%20c?.mp4#1")},
        {"file:a/b.mp4", std::nullopt},
        {"a/b.mp4", std::nullopt},
        {std::string("/a/b") + '\0' + ".mp4", std::nullopt},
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
    const MediaHold hold = service.holdMedia({node}, {});
    EXPECT_EQ(hold.addresses, std::vector<std::string>{*node.videoTutorialURL});
    std::ofstream(file) << "new";  // something took the place meanwhile
    service.restoreMedia(hold);
    std::ifstream in(file);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "new");

    // A later program run clears what this one left held and no concept points at.
    service.holdMedia({node}, {});
    NodeRepositoryDouble noConcepts;
    FileMediaCleanupService(std::vector<fs::path>{media / "video"})
        .recoverHeldMedia(noConcepts, FileMediaCleanupService::StoreAtStart::opened);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_empty(media / "video" / ".held"));
}

TEST(FileMediaCleanupTest, StandardFoldersAreTheConceptsMediaFoldersOnly) {
    const fs::path media = files::dataHome() / "com.ostravell.kelvra" / "media";
    EXPECT_EQ(FileMediaCleanupService::standardMediaFolders(),
              (std::vector<fs::path>{media / "video", media / "audio"}));
}

std::string fileAddress(const fs::path& path) {
    return "file://" + path.string();
}

// The concepts' files in the standard folders go; everything a node record may name besides them
// stays: a remote narration and its cache copy, the user's own document named directly, through
// a link in a media folder or through a folder link leading out, and a path climbing out with
// "..". Deletion and the undo hold follow the same rule.
TEST(FileMediaCleanupTest, OnlyTheConceptsOwnFilesInTheMediaFoldersAreRemoved) {
    const fs::path video = media::prepareMediaFolder(media::MediaFolder::video);
    const fs::path audio = media::prepareMediaFolder(media::MediaFolder::audio);
    const fs::path cache = media::prepareMediaFolder(media::MediaFolder::audioCache);
    TempDir documents;
    const fs::path document = documents / "thesis.mp4";
    const auto write = [](const fs::path& p) { std::ofstream(p) << "bytes"; };
    for (const fs::path& p :
         {video / "a.mp4", audio / "a.mp3", audio / "b.mp3", video / "c.mp4", cache / "c.mp3", document})
        write(p);
    fs::create_symlink(document, video / "link.mp4");
    fs::create_directory_symlink(documents.path(), video / "out");

    std::vector<NodeInfo> nodes(4);
    nodes[0].videoTutorialURL = fileAddress(video / "a.mp4");
    nodes[0].audioNarrationURL = fileAddress(audio / "a.mp3");
    nodes[1].videoTutorialURL = fileAddress(video / "gone.mp4");  // already removed
    nodes[1].audioNarrationURL = fileAddress(audio / "b.mp3");
    nodes[2].videoTutorialURL = fileAddress(video / "c.mp4");
    nodes[2].audioNarrationURL = "https://example.com/c.mp3";
    nodes[3].audioNarrationURL = fileAddress(cache / "c.mp3");

    const std::vector<std::string> foreign = {
        fileAddress(document),
        fileAddress(video / "link.mp4"),
        fileAddress(video / "out" / "thesis.mp4"),
        fileAddress(video / ".." / ".." / ".." / ".." / ".." / ".." / ".." / ".." / document.relative_path()),
    };
    for (const auto& address : foreign) {
        NodeInfo node;
        node.videoTutorialURL = address;
        node.audioNarrationURL = address;
        nodes.push_back(node);
    }

    FileMediaCleanupService service(FileMediaCleanupService::standardMediaFolders());
    // Held and released: gone for good, yet nothing outside moved.
    const MediaHold hold = service.holdMedia(std::vector<NodeInfo>(nodes.begin() + 3, nodes.end()), {});
    EXPECT_TRUE(hold.empty());
    service.releaseMedia(hold, {});
    service.deleteMedia(nodes, {});

    for (const fs::path& p : {video / "a.mp4", audio / "a.mp3", audio / "b.mp3", video / "c.mp4"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    EXPECT_TRUE(fs::exists(cache / "c.mp3")) << "cache copies are kept";
    EXPECT_EQ(files::readAll(document), "bytes");
    EXPECT_TRUE(fs::is_symlink(video / "link.mp4"));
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
    const MediaHold hold = service.holdMedia({node}, {});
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
    FileMediaCleanupService({dir / "own" / "audio"}).deleteMedia({node}, {});
    EXPECT_TRUE(fs::exists(victim));

    if (::geteuid() == 0) {  // only the superuser can hand a folder to someone else
        ASSERT_EQ(::chown((dir / "elsewhere").c_str(), 65534, 65534), 0);
        FileMediaCleanupService({dir / "elsewhere"}).deleteMedia({node}, {});
        EXPECT_TRUE(fs::exists(victim));
        ASSERT_EQ(::chown((dir / "elsewhere").c_str(), 0, 0), 0);
    }
    FileMediaCleanupService({dir / "elsewhere"}).deleteMedia({node}, {});
    EXPECT_FALSE(fs::exists(victim)) << "its own real folder is acted on";
}

}  // namespace
}  // namespace kelvra::test
