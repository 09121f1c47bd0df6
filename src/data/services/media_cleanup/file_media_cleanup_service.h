#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/repositories/media_cleanup_service.h"

namespace kelvra {

// The media clean-up over the file system. A node's address is acted on only when it is a
// "file:" address whose file, once the folder that holds it is resolved to its real location,
// lies inside one of the given media folders (also resolved), and is a regular file there. The
// final step goes folder by folder from the media folder without following any link, and the
// file's own name is never followed either, so a link placed in the way (even after the check)
// leads nowhere. Anything else (a folder, a link, a device, a file elsewhere) is left alone.
//
// Held files wait in a ".held" folder inside their own media folder (same file system, so the
// move is a rename). Holds live as long as this object; purgeHeldMedia() clears what an earlier
// run left behind. Thread-safe.
class FileMediaCleanupService final : public MediaCleanupService {
public:
    static constexpr std::string_view kHoldFolderName = ".held";

    // `mediaFolders`: the only folders whose files may be removed. Missing ones are skipped.
    explicit FileMediaCleanupService(std::vector<std::filesystem::path> mediaFolders);

    // The folders whose files belong to the concepts: "media/video" and "media/audio" in the
    // application's data folder. The narration cache ("media/audio-cache") is not one of them:
    // its copies stand for remote addresses and are kept. A folder that is a link, or that (or
    // whose parent) belongs to someone else, is never used.
    static std::vector<std::filesystem::path> standardMediaFolders();

    void deleteMedia(const std::vector<NodeInfo>& nodes) override;
    MediaHold holdMedia(const std::vector<NodeInfo>& nodes) override;
    void restoreMedia(const MediaHold& hold) override;
    void releaseMedia(const MediaHold& hold) override;

    // Removes every file held by an earlier run (an undo never outlives the program).
    void purgeHeldMedia();

    // The local path of a "file:" address (no host or "localhost", percent escapes decoded), or
    // nothing for any other address.
    static std::optional<std::filesystem::path> localPath(std::string_view address);

private:
    // A file found inside a media folder: the folder's real path, the folders below it and the
    // file's name.
    struct Location {
        std::filesystem::path root;
        std::vector<std::string> folders;
        std::string name;

        friend bool operator==(const Location&, const Location&) = default;
    };
    struct HeldFile {
        Location original;
        std::string address;
        bool moved = false;  // false: it could not be moved and still sits at its place
    };

    std::optional<Location> locate(std::string_view address) const;
    static void removeAt(const Location& location);

    std::vector<std::filesystem::path> folders_;
    std::mutex mutex_;
    // Removes a hold's files from the table and hands them over (empty when unknown).
    std::vector<HeldFile> takeHold(const Uuid& id);

    std::map<Uuid, std::vector<HeldFile>> holds_;
};

}  // namespace kelvra
