#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "domain/repositories/folder_bookmarks.h"
#include "domain/repositories/folder_chooser.h"
#include "domain/repositories/preference_store.h"
#include "domain/repositories/skills_folder.h"

namespace kelvra {

// Which folder the skill library reads: the folder the user chose, remembered as the Base64 of
// its bookmark under "skills.folder.bookmark", or else the default skills folder. Holds no
// state of its own: every call reads the stored bookmark afresh. Nothing here throws, logs or
// shows a message.
class SkillsLocation final : public SkillsFolder {
public:
    static constexpr const char* kBookmarkKey = "skills.folder.bookmark";
    static constexpr const char* kChooseConfirmText = "Choose Skills Folder";
    static constexpr const char* kChooseMessage =
        "Select a folder of skill files (`*.md` with `name:`/`description:` frontmatter). You can also "
        "create a new folder here.";

    // The default skills folder, created when missing (its path is answered even when it could
    // not be created); nothing only when no such folder can be named.
    using DefaultFolder = std::function<std::optional<std::filesystem::path>()>;

    SkillsLocation(std::shared_ptr<PreferenceStore> preferences, std::shared_ptr<FolderBookmarks> bookmarks,
                   DefaultFolder defaultFolder);

    // The folder to read skills from:
    //  - no stored text, an empty one or one that is not Base64: the default folder, the text
    //    left as it is;
    //  - a bookmark that no longer resolves: the key is removed, the default folder answered;
    //  - a stale one: made afresh and stored, and its folder answered; when that fails the key
    //    is removed and the default folder answered;
    //  - else the bookmark's folder.
    std::optional<std::filesystem::path> resolvedFolder() override;

    // Asks the user for a folder, starting in resolvedFolder(). On a choice its bookmark is
    // stored (nothing is stored when none can be made) and the folder answered either way;
    // nothing when the user cancels, and the stored bookmark is then left as it was.
    std::optional<std::filesystem::path> chooseFolder(FolderChooser& chooser) override;

    // Whether a chosen folder is stored: the key holds a non-empty text that decodes as Base64
    // (the bookmark is not resolved for this).
    bool hasCustomFolder() const override;
    // Forgets the chosen folder: the key is removed.
    void resetToDefault() override;

private:
    std::optional<std::filesystem::path> defaultFolder() const;

    std::shared_ptr<PreferenceStore> preferences_;
    std::shared_ptr<FolderBookmarks> bookmarks_;
    DefaultFolder defaultFolder_;
};

}  // namespace kelvra
