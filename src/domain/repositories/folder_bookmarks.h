#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

// A remembered folder: bytes that find the folder again in a later run.
class FolderBookmarks {
public:
    struct Resolved {
        std::filesystem::path folder;
        // The folder was found, but the bookmark should be made afresh.
        bool stale = false;
    };

    virtual ~FolderBookmarks() = default;
    // The bookmark of a folder; nothing when none can be made for it.
    virtual std::optional<std::string> create(const std::filesystem::path& folder) = 0;
    // The folder a bookmark names; nothing when it no longer resolves.
    virtual std::optional<Resolved> resolve(std::string_view bookmark) = 0;
};

}  // namespace kelvra
