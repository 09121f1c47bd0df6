/*
 * Uses a folder's absolute path itself as its bookmark, checking the form when one is made and the
 * folder's existence when it is resolved.
 */
#include "data/services/system/path_folder_bookmarks.h"

#include <system_error>

#include "shared/text.h"

namespace kelvra {

std::optional<std::string> PathFolderBookmarks::create(const std::filesystem::path& folder) {
    const std::string& bytes = folder.native();
    if (!folder.is_absolute() || !text::isValidUtf8(bytes)) return std::nullopt;
    return bytes;
}

std::optional<FolderBookmarks::Resolved> PathFolderBookmarks::resolve(std::string_view bookmark) {
    // A NUL would cut the path short in system calls, which could then name another folder.
    if (bookmark.empty() || bookmark.find('\0') != std::string_view::npos || !text::isValidUtf8(bookmark))
        return std::nullopt;
    std::filesystem::path folder{std::string(bookmark)};
    if (!folder.is_absolute()) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
    // A path cannot go stale, so callers never need to renew it.
    return Resolved{std::move(folder), false};
}

}  // namespace kelvra
