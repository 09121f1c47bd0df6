#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "domain/repositories/media_tools.h"
#include "presentation/views/media/media_playback.h"

namespace kelvra {

// A MediaPlayback over Qt Multimedia's QMediaPlayer (GStreamer on Linux): sound through the
// default output, pictures through a video sink. Qt Multimedia stays inside its .cpp, so only
// the container that makes it links it. When the player leaves a local file's length unknown,
// `tools` read it from the file (none: it stays unknown). `clock` reads the monotonic time by which
// it measures how long the media has played (none: the steady clock).
using PlaybackClock = std::function<std::chrono::steady_clock::time_point()>;
std::unique_ptr<MediaPlayback> makeQtMediaPlayback(MediaPlayback::Kind kind,
                                                   std::shared_ptr<media::MediaTools> tools,
                                                   PlaybackClock clock = {});

}  // namespace kelvra
