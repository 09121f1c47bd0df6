#pragma once

#include <filesystem>

namespace kelvra::media {

// The folders under "media" in the application's data folder:
//   video       downloaded videos, narrated ("narr-") and subtitled ("sub-") videos
//   audio       spoken narration
//   audioCache  local copies of narration that lives at a remote address
enum class MediaFolder { video, audio, audioCache };

// "media" in the application's data folder.
std::filesystem::path mediaRootFolder();
// The folder's path; nothing is created.
std::filesystem::path mediaFolderPath(MediaFolder folder);

// mediaFolderPath(folder), made private (0700, with "media") when missing. An existing folder
// that is a link or belongs to someone else is refused, as is making it at all; writing into it
// then fails and says why.
std::filesystem::path prepareMediaFolder(MediaFolder folder);

}  // namespace kelvra::media
