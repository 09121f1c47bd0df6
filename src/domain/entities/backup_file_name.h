#pragma once

#include <string_view>

namespace kelvra {

// The name every automatic workspace backup file begins with.
inline constexpr std::string_view kBackupFilePrefix = "Solvarine-backup-";

// Whether a file name is a backup's: it begins "Solvarine-backup-" and its extension is exactly
// "json" (both case-sensitive).
inline bool isBackupFileName(std::string_view name) {
    return name.starts_with(kBackupFilePrefix) && name.size() > 5 && name.ends_with(".json");
}

}  // namespace kelvra
