/*
 * Finds the skills folder by decoding the stored Base64 text and resolving the bookmark in it,
 * falling back to the default folder when a step fails. The preference key is the only state, so
 * choosing, resetting and repairing all come down to writing or removing it.
 */
#include "data/services/system/skills_location.h"

#include "shared/base64.h"

namespace kelvra {

SkillsLocation::SkillsLocation(std::shared_ptr<PreferenceStore> preferences,
                               std::shared_ptr<FolderBookmarks> bookmarks, DefaultFolder defaultFolder)
    : preferences_(std::move(preferences)),
      bookmarks_(std::move(bookmarks)),
      defaultFolder_(std::move(defaultFolder)) {}

std::optional<std::filesystem::path> SkillsLocation::defaultFolder() const {
    if (!defaultFolder_) return std::nullopt;
    return defaultFolder_();
}

std::optional<std::filesystem::path> SkillsLocation::resolvedFolder() {
    const std::optional<std::string> stored = preferences_->string(kBookmarkKey);
    if (!stored || stored->empty()) return defaultFolder();
    const std::optional<std::string> bookmark = base64::decodeStrict(*stored);
    if (!bookmark) return defaultFolder();

    const std::optional<FolderBookmarks::Resolved> resolved = bookmarks_->resolve(*bookmark);
    if (!resolved) {
        // Removed so that later calls go straight to the default and hasCustomFolder() stops
        // reporting a choice.
        preferences_->remove(kBookmarkKey);
        return defaultFolder();
    }
    if (resolved->stale) {
        const std::optional<std::string> fresh = bookmarks_->create(resolved->folder);
        if (!fresh) {
            preferences_->remove(kBookmarkKey);
            return defaultFolder();
        }
        // Only the stored text is renewed; the folder already resolved is still the answer below.
        preferences_->setString(kBookmarkKey, base64::encode(*fresh));
    }
    return resolved->folder;
}

// Looks at the text alone, so a deleted folder still counts as chosen until resolvedFolder() runs
// and drops the key.
bool SkillsLocation::hasCustomFolder() const {
    const std::optional<std::string> stored = preferences_->string(kBookmarkKey);
    return stored && !stored->empty() && base64::decodeStrict(*stored).has_value();
}

void SkillsLocation::resetToDefault() {
    preferences_->remove(kBookmarkKey);
}

std::optional<std::filesystem::path> SkillsLocation::chooseFolder(FolderChooser& chooser) {
    FolderChoiceRequest request;
    // Resolving here also does its repairs, so a bookmark that no longer resolves is dropped
    // before the chooser opens.
    request.startFolder = resolvedFolder();
    request.confirmText = kChooseConfirmText;
    request.message = kChooseMessage;
    request.canCreateFolders = true;
    std::optional<std::filesystem::path> chosen = chooser.chooseFolder(request);
    if (!chosen) return std::nullopt;
    // Encoded as Base64 because a bookmark is raw bytes, while the preference holds text.
    if (const std::optional<std::string> bookmark = bookmarks_->create(*chosen))
        preferences_->setString(kBookmarkKey, base64::encode(*bookmark));
    return chosen;
}

}  // namespace kelvra
