#pragma once

#include <filesystem>
#include <optional>

namespace kelvra {

class FolderChooser;

// Which folder the skills are read from: the one the user chose, or else the default one.
// Nothing here throws or shows a message.
class SkillsFolder {
public:
    virtual ~SkillsFolder() = default;

    // The folder to read skills from; a chosen folder that can no longer be found is forgotten
    // and the default folder answered.
    virtual std::optional<std::filesystem::path> resolvedFolder() = 0;
    // Asks the user for a folder, starting in resolvedFolder(), and remembers a choice. Nothing
    // when the user cancels (what was remembered stays).
    virtual std::optional<std::filesystem::path> chooseFolder(FolderChooser& chooser) = 0;
    // Whether a chosen folder is remembered.
    virtual bool hasCustomFolder() const = 0;
    // Forgets the chosen folder.
    virtual void resetToDefault() = 0;
};

}  // namespace kelvra
