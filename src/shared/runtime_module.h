#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvra {

// A shared object of the application that could not be opened; `what()` says which file and why.
class RuntimeModuleUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `fileName` in the running executable's folder (an absolute path); empty when the executable's
// own path cannot be read.
std::filesystem::path besideExecutable(std::string_view fileName);

// Opens the shared object at `path` and returns the address of its C function `entryName`. Only an
// absolute path is opened, so no search path or working folder is ever looked at. The object is
// never closed: its code stays mapped for whatever it hands out. Throws RuntimeModuleUnavailable,
// whose text starts with `what` (as "The dictation recognizer could not be loaded").
void* openRuntimeModuleEntry(const std::filesystem::path& path, const char* entryName,
                             const std::string& what);

// Opens the module at `path` and asks its C entry point `entryName`, a `Module* (int version)`, for
// the interface of `version`. The module answers null when it belongs to another version of the
// application; that, like a module that does not open, throws RuntimeModuleUnavailable.
template <class Module>
Module& openRuntimeModule(const std::filesystem::path& path, const char* entryName, int version,
                          const std::string& what) {
    using Entry = Module* (*)(int);
    const auto entry = reinterpret_cast<Entry>(openRuntimeModuleEntry(path, entryName, what));
    if (Module* module = entry(version)) return *module;
    throw RuntimeModuleUnavailable(what + ": " + path.string() +
                                   " belongs to another version of the application.");
}

}  // namespace kelvra
