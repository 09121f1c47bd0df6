/*
 * Puts muxing, subtitle burning and two time measurements behind one C entry point that hands out
 * a single module object. Each method wraps its work in a lambda for guarded(), which returns the
 * work's own outcome or one built from the exception. Callers learn of a failure from the outcome,
 * not from a throw.
 */
#include <exception>
#include <type_traits>
#include <utility>

#include "data/media/media_input.h"
#include "data/media/media_module_interface.h"
#include "data/media/narration_muxer.h"
#include "data/subtitles/subtitle_burner.h"

namespace kelvra::media {
namespace {

MediaModuleOutcome made(std::filesystem::path file) {
    MediaModuleOutcome outcome;
    outcome.ok = true;
    outcome.file = std::move(file);
    return outcome;
}

MediaModuleOutcome failed(std::string text) {
    MediaModuleOutcome outcome;
    outcome.error = std::move(text);
    return outcome;
}

// Runs one piece of media work and turns whatever it throws into the outcome's text.
template <typename Work>
MediaModuleOutcome guarded(Work&& work) noexcept {
    // The methods that call this are noexcept, so an exception that got past it would end the
    // process through std::terminate.
    try {
        return work();
    } catch (const std::exception& e) {
        return failed(e.what());
    } catch (...) {
        return failed("unknown media failure");
    }
}

class FfmpegMediaModule final : public MediaModule {
public:
    MediaModuleOutcome muxNarration(const std::filesystem::path& audio, const std::filesystem::path& video,
                                    const std::filesystem::path& folder) noexcept override {
        return guarded([&] { return made(NarrationMuxer::mux(audio, video, folder)); });
    }
    MediaModuleOutcome burnSubtitles(std::string_view text, const std::filesystem::path& video,
                                     const std::filesystem::path& folder) noexcept override {
        return guarded([&] { return made(SubtitleBurner::burn(text, video, folder)); });
    }
    MediaModuleOutcome durationSeconds(const std::filesystem::path& file) noexcept override {
        return guarded([&] {
            MediaModuleOutcome outcome;
            // Set ahead of the work without harm: if MediaInput throws, this outcome is dropped
            // and failed() makes a new one.
            outcome.ok = true;
            outcome.seconds = MediaInput(file).durationSeconds();
            return outcome;
        });
    }
    MediaModuleOutcome contentEndSeconds(const std::filesystem::path& file,
                                         std::stop_token stop) noexcept override {
        return guarded([&] {
            MediaModuleOutcome outcome;
            outcome.ok = true;
            outcome.seconds = MediaInput(file).contentEndSeconds(std::move(stop));
            return outcome;
        });
    }
};

}  // namespace
}  // namespace kelvra::media

// C linkage keeps the symbol name unmangled, and default visibility exports it even from a library
// built with hidden symbols.
extern "C" __attribute__((visibility("default"))) kelvra::media::MediaModule* kelvra_media_module(
    int version) {
    // Built on the first call and shared by later ones; the caller borrows the pointer and must
    // not delete it.
    static kelvra::media::FfmpegMediaModule module;
    return version == kelvra::media::kMediaModuleVersion ? &module : nullptr;
}

// Stops the build if the signature drifts from the entry type.
static_assert(std::is_same_v<decltype(&kelvra_media_module), KelvraMediaModuleEntry>);
