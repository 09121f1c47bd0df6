#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelvra {

// What a folder chooser is asked for.
struct FolderChoiceRequest {
    std::optional<std::filesystem::path> startFolder;  // nothing: the chooser's own default
    std::string confirmText;                           // the confirming button's title
    std::string message;                               // shown above the folders
    bool canCreateFolders = true;
};

// Lets the user pick one folder (never a file). Runs modally on the GUI thread.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    // The chosen folder, or nothing when the user cancels.
    virtual std::optional<std::filesystem::path> chooseFolder(const FolderChoiceRequest& request) = 0;
};

}  // namespace kelvra
