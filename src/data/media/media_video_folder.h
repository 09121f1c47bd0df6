#pragma once

#include <filesystem>

namespace kelvra::media {

// "media/video" in the application's data folder: where the media steps write their videos.
std::filesystem::path mediaVideoFolder();

// mediaVideoFolder(), made (0700, with its parent) when missing. Making it may fail; writing
// into it then fails and says why.
std::filesystem::path prepareMediaVideoFolder();

}  // namespace kelvra::media
