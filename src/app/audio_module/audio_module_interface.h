#pragma once

#include <memory>

#include "data/services/speech/audio_input.h"
#include "domain/repositories/media_tools.h"
#include "domain/speech/speech_synthesizing.h"
#include "presentation/views/media/media_playback.h"

namespace kelvra::audio {

// The sound code over Qt Multimedia and Qt TextToSpeech (and through them the sound server's
// client, the codecs and the speech engines) lives in a module beside the executable: the
// microphone, read-aloud and the players of a concept's media. The application opens it on the
// first of those uses, so a start loads none of it.
inline constexpr int kModuleVersion = 4;
inline constexpr const char* kModuleFile = "kelvra-audio.so";
inline constexpr const char* kModuleEntry = "kelvra_audio_module";

// What the module hands out; each object is made on the calling thread (the GUI thread) and
// deleted through its interface. The module lives until the process ends.
class AudioModule {
public:
    // The default input device, captured on a thread of its own.
    virtual std::unique_ptr<AudioInput> makeInput() = 0;
    // Read-aloud through the default engine.
    virtual std::unique_ptr<SpeechSynthesizing> makeSynthesizer() = 0;
    // One player's media; `tools` read where a local file's content ends, and its length where the
    // back end leaves it unknown.
    virtual std::unique_ptr<MediaPlayback> makePlayback(MediaPlayback::Kind kind,
                                                        std::shared_ptr<media::MediaTools> tools) = 0;

protected:
    ~AudioModule() = default;
};

}  // namespace kelvra::audio
