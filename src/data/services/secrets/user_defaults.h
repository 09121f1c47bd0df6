#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "shared/json.h"

namespace kelvra {

// The per-user key-value database of small preferences: one JSON object in
// $XDG_CONFIG_HOME/com.ostravell.kelvra/preferences.json whose members are the keys. Text
// preferences are JSON strings; structured values ("appSettings", "userProfile") are nested
// JSON values.
//
// Every read takes the file as it is on disk; every write is a read-modify-write of the whole
// document under one process-wide lock and a lock file beside it ("preferences.json.lock") that
// keeps other processes out, stored atomically (temporary file, flush, rename) and compactly, so
// concurrent writers from any thread or process never lose each other's keys or leave a torn
// file; temporary copies a killed write left behind are removed by the next write.
// A file that is missing, unreadable, not JSON or not a JSON object reads as empty; it is left
// as it is until the next write, which first moves it aside to "preferences.broken-<UTC time>.json"
// (an empty file is simply replaced). Nothing here throws: a write that cannot reach the disk is
// dropped.
//
// The object is a small value (the file's path); copies are cheap and share the lock.
class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path file);

    // The standard database of this user, at the location the environment names now.
    static UserDefaults standard();
    static std::filesystem::path standardFile();

    const std::filesystem::path& file() const { return file_; }

    // The value under the key, or nothing.
    std::optional<Json> value(const std::string& key) const;
    // Stores the value under the key, replacing any earlier one.
    void setValue(const std::string& key, const Json& value);
    // Removes the key's value (no write when there is none).
    void removeValue(const std::string& key);
    // A flag: true only for a key set to true.
    bool flag(const std::string& key) const;
    void setFlag(const std::string& key);

    // Deletes the database: its file, its lock file and temporary copies a write left behind,
    // each by its own name (a link of that name goes, never what it points to). From then on every
    // write of this process to this database is dropped, so nothing (an exit hook, a late worker)
    // can write the wiped preferences back.
    void wipeAndRefuseWrites() const;
    // Whether this database was wiped in this process.
    bool writesRefused() const;

private:
    std::filesystem::path file_;
};

}  // namespace kelvra
