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

}  // namespace kelvra
