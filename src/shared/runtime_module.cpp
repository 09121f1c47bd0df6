/*
 * Finds a module next to the running binary and resolves one symbol in it, reporting loader
 * failures as RuntimeModuleUnavailable.
 */
#include "shared/runtime_module.h"

#include <dlfcn.h>

#include <system_error>

namespace kelvra {

namespace fs = std::filesystem;

fs::path besideExecutable(std::string_view fileName) {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    // The empty path returned here is refused later by openRuntimeModuleEntry.
    if (error || !executable.is_absolute()) return {};
    return executable.parent_path() / fileName;
}

void* openRuntimeModuleEntry(const fs::path& path, const char* entryName, const std::string& what) {
    // A bare or relative name would let the loader search for the file.
    if (path.empty() || !path.is_absolute())
        throw RuntimeModuleUnavailable(what + ": no absolute path to the module (\"" + path.string() +
                                       "\").");
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Reading dlerror clears its message, so it is read once and kept.
        const char* reason = dlerror();
        throw RuntimeModuleUnavailable(what + " (" + (reason ? reason : path.string()) + ").");
    }
    void* entry = dlsym(handle, entryName);
    if (!entry) {
        // Nothing points into the module yet, so closing it is still possible.
        dlclose(handle);
        throw RuntimeModuleUnavailable(what + ": " + path.string() + " is not the expected module.");
    }
    return entry;
}

}  // namespace kelvra
