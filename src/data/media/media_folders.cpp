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
    // A refusal stands: a folder planted as a link must never be written through.
    files::ensurePrivateDirectory(path.parent_path());
    files::ensurePrivateDirectory(path);
    return path;
}

}  // namespace kelvra::media
