#pragma once

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

#include "domain/repositories/media_tools.h"

namespace kelvra::media {

class MediaModule;

// The media module could not be opened; `what()` says which file and why.
class MediaToolsUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The media tools of the media module, opened on the first call, on the calling thread, and kept
// open until the process ends. The module is opened from the one absolute path given, never
// looked up on a search path. When it is missing or cannot be opened, every call throws
// MediaToolsUnavailable (and the next call tries again).
class ModuleMediaTools final : public MediaTools {
public:
    explicit ModuleMediaTools(std::filesystem::path modulePath);

    // The module's place beside the running executable (an absolute path); empty when the
    // executable's own path cannot be read.
    static std::filesystem::path besideExecutable();

    const std::filesystem::path& modulePath() const { return modulePath_; }

    std::filesystem::path muxNarration(const std::filesystem::path& audio, const std::filesystem::path& video,
                                       const std::filesystem::path& folder) override;
    std::filesystem::path burnSubtitles(std::string_view text, const std::filesystem::path& video,
                                        const std::filesystem::path& folder) override;
    double durationSeconds(const std::filesystem::path& file) override;
    double contentEndSeconds(const std::filesystem::path& file, std::stop_token stop) override;

private:
    MediaModule& module();

    const std::filesystem::path modulePath_;
    std::mutex mutex_;
    MediaModule* module_ = nullptr;
};

}  // namespace kelvra::media
