#include "data/media/module_media_tools.h"

#include <dlfcn.h>

#include <system_error>
#include <utility>

#include "data/media/media_module_interface.h"

namespace kelvra::media {

namespace fs = std::filesystem;

namespace {

MediaModuleOutcome checked(MediaModuleOutcome outcome) {
    if (!outcome.ok)
        throw std::runtime_error(outcome.error.empty() ? "unknown media failure" : outcome.error);
    return outcome;
}

}  // namespace

ModuleMediaTools::ModuleMediaTools(fs::path modulePath) : modulePath_(std::move(modulePath)) {}

fs::path ModuleMediaTools::besideExecutable() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error || !executable.is_absolute()) return {};
    return executable.parent_path() / kMediaModuleFileName;
}

MediaModule& ModuleMediaTools::module() {
    std::lock_guard lock(mutex_);
    if (module_) return *module_;
    const std::string unavailable = "The video tools could not be loaded";
    // Only an absolute path: a bare or relative name would let the loader search for the file.
    if (modulePath_.empty() || !modulePath_.is_absolute())
        throw MediaToolsUnavailable(unavailable + ": no absolute path to the media module (\"" +
                                    modulePath_.string() + "\").");
    // The handle is never closed: the module's code stays mapped for the objects it handed out.
    void* handle = dlopen(modulePath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        throw MediaToolsUnavailable(unavailable + " (" + (reason ? reason : modulePath_.string()) + ").");
    }
    auto entry = reinterpret_cast<KelvraMediaModuleEntry>(dlsym(handle, kMediaModuleEntryName));
    if (!entry) {
        dlclose(handle);
        throw MediaToolsUnavailable(unavailable + ": " + modulePath_.string() + " is not the media module.");
    }
    MediaModule* module = entry(kMediaModuleVersion);
    if (!module) {
        dlclose(handle);
        throw MediaToolsUnavailable(unavailable + ": " + modulePath_.string() +
                                    " belongs to another version of the application.");
    }
    module_ = module;
    return *module_;
}

fs::path ModuleMediaTools::muxNarration(const fs::path& audio, const fs::path& video,
                                        const fs::path& folder) {
    return checked(module().muxNarration(audio, video, folder)).file;
}

fs::path ModuleMediaTools::burnSubtitles(std::string_view text, const fs::path& video,
                                         const fs::path& folder) {
    return checked(module().burnSubtitles(text, video, folder)).file;
}

double ModuleMediaTools::durationSeconds(const fs::path& file) {
    return checked(module().durationSeconds(file)).seconds;
}

}  // namespace kelvra::media
