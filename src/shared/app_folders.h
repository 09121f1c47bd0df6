#pragma once

#include <filesystem>

namespace kelvra::files {

// The application's own folder in dataHome(): named by the bundle identifier, with ".uitesting"
// appended for a run under "--ui-testing" (whose store, media, image cache and log stay apart
// from the user's). Nothing is created.
std::filesystem::path applicationDataFolder(bool uiTesting);

}  // namespace kelvra::files
