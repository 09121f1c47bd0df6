/*
 * Builds the data folder's path from the bundle identifier, a test suffix when asked, and
 * dataHome().
 */
#include "shared/app_folders.h"

#include <string>

#include "shared/files.h"

namespace kelvra::files {

std::filesystem::path applicationDataFolder(bool uiTesting) {
    std::string name(kBundleIdentifier);
    if (uiTesting) name += ".uitesting";
    return dataHome() / name;
}

}  // namespace kelvra::files
