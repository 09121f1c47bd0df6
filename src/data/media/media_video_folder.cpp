#include "data/media/media_video_folder.h"

#include <string>

#include "shared/files.h"

namespace kelvra::media {

std::filesystem::path mediaVideoFolder() {
    return files::dataHome() / std::string(files::kBundleIdentifier) / "media" / "video";
}

std::filesystem::path prepareMediaVideoFolder() {
    const std::filesystem::path folder = mediaVideoFolder();
    try {
        files::ensurePrivateDirectory(folder.parent_path());
        files::ensurePrivateDirectory(folder);
    } catch (const std::filesystem::filesystem_error&) {
        // Not fatal here: creating the output file fails next and reports it.
    }
    return folder;
}

}  // namespace kelvra::media
