/*
 * Names the picture's file after the moment of copying and writes it into a folder that carries
 * the effective user's id, so users sharing one temporary folder do not meet.
 */
#include "presentation/views/share/share_image_file.h"

#include <unistd.h>

#include <chrono>
#include <string>

#include "shared/files.h"

namespace kelvra {

namespace fs = std::filesystem;

std::string ShareImageFile::fileName(TimePoint now) {
    // floor, not a plain cast, which would round toward zero: half a second before 1970 gives -1,
    // not 0.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    return "Solvarine_" + std::to_string(seconds) + ".png";
}

fs::path ShareImageFile::folder() {
    return files::tempDirectory() /
           (std::string(files::kBundleIdentifier) + "-" + std::to_string(::geteuid()));
}

std::optional<fs::path> ShareImageFile::write(std::string_view png, TimePoint now) {
    const fs::path dir = folder();
    const fs::path file = dir / fileName(now);
    try {
        // Comes first, as the write needs the folder to exist.
        files::ensurePrivateDirectory(dir);
        files::writeAtomically(file, png, 0600);
    } catch (const fs::filesystem_error&) {
        // The copy still carries the picture itself; only the file is missing.
        return std::nullopt;
    }
    return file;
}

}  // namespace kelvra
