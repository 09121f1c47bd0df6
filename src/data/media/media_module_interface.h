#pragma once

#include <filesystem>
#include <limits>
#include <stop_token>
#include <string>
#include <string_view>

// What the media module hands across its boundary. The module is opened at run time and holds
// all the FFmpeg-linked code; its one C entry point returns the object below. No exception
// crosses the boundary: every call answers with an outcome.

namespace kelvra::media {

// The answer of one call: the new file or the length, else the user text of the failure.
struct MediaModuleOutcome {
    bool ok = false;
    std::filesystem::path file;
    double seconds = std::numeric_limits<double>::quiet_NaN();
    std::string error;
};

class MediaModule {
public:
    virtual ~MediaModule() = default;
    virtual MediaModuleOutcome muxNarration(const std::filesystem::path& audio,
                                            const std::filesystem::path& video,
                                            const std::filesystem::path& folder) noexcept = 0;
    virtual MediaModuleOutcome burnSubtitles(std::string_view text, const std::filesystem::path& video,
                                             const std::filesystem::path& folder) noexcept = 0;
    virtual MediaModuleOutcome durationSeconds(const std::filesystem::path& file) noexcept = 0;
    // Stops between packets once `stop` is requested (an outcome with an error).
    virtual MediaModuleOutcome contentEndSeconds(const std::filesystem::path& file,
                                                 std::stop_token stop) noexcept = 0;
};

// Raised whenever the object above changes; a module of another version answers null.
inline constexpr int kMediaModuleVersion = 3;
// The module's file, beside the application's executable, and its entry point.
inline constexpr std::string_view kMediaModuleFileName = "kelvra-media.so";
inline constexpr const char* kMediaModuleEntryName = "kelvra_media_module";

}  // namespace kelvra::media

extern "C" {
// The entry point's type: the module's tools (owned by the module, alive until the process ends),
// or null when `version` is not the one the module was built for.
using KelvraMediaModuleEntry = kelvra::media::MediaModule* (*)(int version);
}
