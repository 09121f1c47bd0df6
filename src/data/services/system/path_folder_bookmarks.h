#pragma once

#include "domain/repositories/folder_bookmarks.h"

namespace kelvra {

// Folder bookmarks on Linux, where a folder is found again by its path: the bookmark is the
// folder's absolute path as UTF-8. It resolves while that path names an existing folder; it is
// never stale.
class PathFolderBookmarks final : public FolderBookmarks {
public:
    // Nothing for a relative path or one that is not valid UTF-8.
    std::optional<std::string> create(const std::filesystem::path& folder) override;
    // Nothing unless the bytes are valid UTF-8 without NUL, form an absolute path, and that path
    // is a folder now.
    std::optional<Resolved> resolve(std::string_view bookmark) override;
};

}  // namespace kelvra
