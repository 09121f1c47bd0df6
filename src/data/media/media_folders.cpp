#include "data/media/media_folders.h"

#include <string>

#include "shared/files.h"

namespace kelvra::media {

std::filesystem::path mediaRootFolder() {
    return files::dataHome() / std::string(files::kBundleIdentifier) / "media";
}

std::filesystem::path mediaFolderPath(MediaFolder folder) {
    switch (folder) {
        case MediaFolder::video:
            return mediaRootFolder() / "video";
        case MediaFolder::audio:
            return mediaRootFolder() / "audio";
        case MediaFolder::audioCache:
            return mediaRootFolder() / "audio-cache";
    }
    return mediaRootFolder() / "video";
}

std::filesystem::path prepareMediaFolder(MediaFolder folder) {
    const std::filesystem::path path = mediaFolderPath(folder);
    try {
        files::ensurePrivateDirectory(path.parent_path());
        files::ensurePrivateDirectory(path);
    } catch (const std::filesystem::filesystem_error&) {
        // Not fatal here: creating the file inside fails next and reports it.
    }
    return path;
}

}  // namespace kelvra::media
