#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "presentation/views/media/media_playback.h"

class QThreadPool;

namespace kelvra {

class TimerSource;

// What the video view and the narration strip are built with; the container fills it.
struct MediaPlayerServices {
    // A new, empty playback of the kind asked for.
    std::function<std::unique_ptr<MediaPlayback>(MediaPlayback::Kind)> makePlayback;
    // A local copy of the narration at an http or https address, or nothing when it cannot be
    // had. Runs on a worker of `pool` and checks the stop token.
    std::function<std::optional<std::filesystem::path>(const std::string& address, std::stop_token)>
        copyRemoteNarration;
    // The strip's tick while playing; none: timers of the GUI thread's event loop.
    std::shared_ptr<TimerSource> timers;
    // Where the remote copy is made; none: the application's global pool.
    QThreadPool* pool = nullptr;
};

}  // namespace kelvra
