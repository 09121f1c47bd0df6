#pragma once

#include <filesystem>
#include <string>

namespace kelvra::test {

// A fresh folder under the process's temporary folder, removed with everything in it when the
// object goes away.
class TempDir {
public:
    TempDir();
    // A fresh folder under `base` instead, as "/tmp" for a local socket, whose path must be short
    // whatever the temporary folder.
    explicit TempDir(const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Points XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and TMPDIR into a fresh folder for
// its lifetime and restores the previous values afterwards. The test main installs one for
// the whole process and the per-test listener (test_isolation.h) one more for each test; a test
// that wants a second clean slate makes its own.
class ScopedXdgHome {
public:
    ScopedXdgHome();
    ~ScopedXdgHome();
    ScopedXdgHome(const ScopedXdgHome&) = delete;
    ScopedXdgHome& operator=(const ScopedXdgHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path dataHome() const { return root_ / "data"; }
    std::filesystem::path configHome() const { return root_ / "config"; }
    std::filesystem::path cacheHome() const { return root_ / "cache"; }
    std::filesystem::path tmp() const { return root_ / "tmp"; }

private:
    std::filesystem::path root_;
    std::string saved_[4];
    bool had_[4] = {};
};

// Installed by the test main; the process-wide private home.
void installProcessHome();

}  // namespace kelvra::test
