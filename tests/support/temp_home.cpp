/*
 * Makes uniquely named temporary folders and redirects the environment's folder variables into
 * them. Homes can be nested: each new root is created under the TMPDIR in force at that moment,
 * and each home puts back the values it found, so they must be destroyed in reverse order.
 */
#include "support/temp_home.h"

#include <unistd.h>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace kelvra::test {

namespace {

// Same order as `dirs` in the ScopedXdgHome constructor, which pairs them by index.
const char* const kVars[4] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"};

fs::path makeTemp(const fs::path& base) {
    std::string pattern = (base / "kelvra-test-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so `pattern` then holds the real path.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed under " + base.string());
    return fs::path(pattern);
}

fs::path currentTmp() {
    const char* t = std::getenv("TMPDIR");
    return (t && *t) ? fs::path(t) : fs::path("/tmp");
}

}  // namespace

TempDir::TempDir() : path_(makeTemp(currentTmp())) {}

TempDir::TempDir(const fs::path& base) : path_(makeTemp(base)) {}

TempDir::~TempDir() {
    std::error_code ec;
    // Restores the owner's access in case a test took it from the folder, which would block the
    // removal. Errors go to `ec` because a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

ScopedXdgHome::ScopedXdgHome() : root_(makeTemp(currentTmp())) {
    for (int i = 0; i < 4; ++i) {
        // An unset variable is kept apart from an empty one, so that the destructor unsets it
        // again.
        if (const char* v = std::getenv(kVars[i])) {
            had_[i] = true;
            saved_[i] = v;
        }
    }
    const fs::path dirs[4] = {dataHome(), configHome(), cacheHome(), tmp()};
    for (int i = 0; i < 4; ++i) {
        fs::create_directories(dirs[i]);
        ::setenv(kVars[i], dirs[i].c_str(), 1);
    }
}

ScopedXdgHome::~ScopedXdgHome() {
    for (int i = 0; i < 4; ++i) {
        if (had_[i])
            ::setenv(kVars[i], saved_[i].c_str(), 1);
        else
            ::unsetenv(kVars[i]);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void installProcessHome() {
    static std::unique_ptr<ScopedXdgHome> home;
    if (!home) {
        home = std::make_unique<ScopedXdgHome>();
        std::atexit([] { home.reset(); });
    }
}

}  // namespace kelvra::test
