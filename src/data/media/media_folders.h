#pragma once

#include <filesystem>
#include <optional>

namespace kelvra::media {

// The folders under "media" in the application's data folder:
//   video       downloaded videos, narrated ("narr-") and subtitled ("sub-") videos
//   audio       spoken narration
//   audioCache  local copies of narration that lives at a remote address
enum class MediaFolder { video, audio, audioCache };

// "media" in the application's data folder, or the folder set with setMediaRootFolder.
std::filesystem::path mediaRootFolder();
// Puts the media of this run in `folder` (none: back to the data folder's). Set once at launch,
// before any work that writes media starts (a run under "--ui-testing" keeps its media apart).
void setMediaRootFolder(std::optional<std::filesystem::path> folder);
// The folder's path; nothing is created.
std::filesystem::path mediaFolderPath(MediaFolder folder);

// mediaFolderPath(folder), made private (0700, with "media") when missing. An existing folder
// that is a link or belongs to someone else is refused, as is making it at all; writing into it
// then fails and says why.
std::filesystem::path prepareMediaFolder(MediaFolder folder);
// The same for a media folder given by its path (its parent stands for "media").
std::filesystem::path prepareMediaFolder(const std::filesystem::path& path);

}  // namespace kelvra::media
