/*
 * Forwards media calls to a module loaded at first use and turns its outcomes back into
 * exceptions. Each operation gets the module through module() and passes the outcome through
 * checked(), which throws on failure before the file or seconds is read. A module that cannot be
 * loaded shows up as MediaToolsUnavailable, a failed operation as std::runtime_error.
 */
#include "data/media/module_media_tools.h"

#include <utility>

#include "data/media/media_module_interface.h"
#include "shared/runtime_module.h"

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
    return kelvra::besideExecutable(kMediaModuleFileName);
}

MediaModule& ModuleMediaTools::module() {
    // The lock covers loading only; the returned reference is used after its release, so calls
    // from several threads can run in the module at once.
    std::lock_guard lock(mutex_);
    if (module_) return *module_;
    try {
        // module_ is set only when loading succeeds, so a failed load is tried again on the next
        // call.
        module_ = &openRuntimeModule<MediaModule>(modulePath_, kMediaModuleEntryName, kMediaModuleVersion,
                                                  "The video tools could not be loaded");
    } catch (const RuntimeModuleUnavailable& e) {
        throw MediaToolsUnavailable(e.what());
    }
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

double ModuleMediaTools::contentEndSeconds(const fs::path& file, std::stop_token stop) {
    return checked(module().contentEndSeconds(file, std::move(stop))).seconds;
}

}  // namespace kelvra::media
