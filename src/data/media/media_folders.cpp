/*
 * Resolves the media folders under one root that can be replaced for the run, and creates them on
 * request. Paths are computed from the current root on each call, so a change of root affects only
 * paths asked for afterwards.
 */
#include "data/media/media_folders.h"

#include <mutex>
#include <string>

#include "shared/app_folders.h"
#include "shared/files.h"

namespace kelvra::media {

namespace {

std::mutex rootMutex;
std::optional<std::filesystem::path> chosenRoot;

}  // namespace

std::filesystem::path mediaRootFolder() {
    {
        std::lock_guard lock(rootMutex);
        // The copy is made under the lock, so a concurrent setMediaRootFolder cannot change the
        // path while it is read.
        if (chosenRoot) return *chosenRoot;
    }
    return files::applicationDataFolder(false) / "media";
}

void setMediaRootFolder(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(rootMutex);
    chosenRoot = std::move(folder);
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
    // Reached only by a value outside the enumerators.
    return mediaRootFolder() / "video";
}

std::filesystem::path prepareMediaFolder(MediaFolder folder) {
    return prepareMediaFolder(mediaFolderPath(folder));
}

std::filesystem::path prepareMediaFolder(const std::filesystem::path& path) {
    // A refusal stands: a folder planted as a link must never be written through.
    files::ensurePrivateDirectory(path.parent_path());
    files::ensurePrivateDirectory(path);
    return path;
}

}  // namespace kelvra::media
