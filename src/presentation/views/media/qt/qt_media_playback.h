#pragma once

#include <memory>

#include "presentation/views/media/media_playback.h"

namespace kelvra {

// A MediaPlayback over Qt Multimedia's QMediaPlayer (GStreamer on Linux): sound through the
// default output, pictures through a video sink. Qt Multimedia stays inside its .cpp, so only
// the container that makes it links it.
std::unique_ptr<MediaPlayback> makeQtMediaPlayback(MediaPlayback::Kind kind);

}  // namespace kelvra
