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
    std::lock_guard lock(mutex_);
    if (module_) return *module_;
    const std::string unavailable = "The video tools could not be loaded";
    KelvraMediaModuleEntry entry = nullptr;
    try {
        entry = reinterpret_cast<KelvraMediaModuleEntry>(
            openRuntimeModuleEntry(modulePath_, kMediaModuleEntryName, unavailable));
    } catch (const RuntimeModuleUnavailable& e) {
        throw MediaToolsUnavailable(e.what());
    }
    MediaModule* module = entry(kMediaModuleVersion);
    if (!module)
        throw MediaToolsUnavailable(unavailable + ": " + modulePath_.string() +
                                    " belongs to another version of the application.");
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
