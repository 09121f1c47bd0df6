#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "shared/date_time.h"

namespace kelvra {

// Where a copied share card is written so that other programs can take it as a file.
//
// The file is named "Solvarine_<whole seconds since 1970>.png" and lies in a folder of this user's
// own inside the temporary folder ("com.ostravell.kelvra-<uid>", mode 0700, never a link or a
// folder of another user), not straight in the shared temporary folder. It is written to a
// temporary file beside it and renamed, so a second copy within the same second replaces the
// first whole. The application never deletes these files.
class ShareImageFile {
public:
    // "Solvarine_1700000000.png" for that moment (the fraction of the second dropped; moments
    // before 1970 count down, as whole seconds toward minus infinity).
    static std::string fileName(TimePoint now);
    // The private folder the files go to (not created).
    static std::filesystem::path folder();
    // Writes `png` and returns the file, or nothing when the folder cannot be had or the write
    // fails (nothing is left half written).
    static std::optional<std::filesystem::path> write(std::string_view png, TimePoint now);
};

}  // namespace kelvra
