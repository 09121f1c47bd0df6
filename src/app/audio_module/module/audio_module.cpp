/*
 * Supplies the Qt microphone, speech synthesizer and media player behind the AudioModule
 * interface. The exported C function hands the application one static factory when the versions
 * agree, and each make method then returns a new object that the caller owns.
 */
#include "app/audio_module/audio_module_interface.h"

#include "data/services/speech/qt_audio_input.h"
#include "data/services/speech/qt_speech_synthesizer.h"
#include "presentation/views/media/qt/qt_media_playback.h"

namespace kelvra::audio {

namespace {

class QtAudioModule final : public AudioModule {
public:
    std::unique_ptr<AudioInput> makeInput() override { return std::make_unique<QtAudioInput>(); }
    std::unique_ptr<SpeechSynthesizing> makeSynthesizer() override {
        return std::make_unique<SystemSpeechSynthesizer>();
    }
    std::unique_ptr<MediaPlayback> makePlayback(MediaPlayback::Kind kind,
                                                std::shared_ptr<media::MediaTools> tools) override {
        return makeQtMediaPlayback(kind, std::move(tools));
    }
};

}  // namespace

}  // namespace kelvra::audio

// The module's one entry point: null for an application of another interface version.
extern "C" __attribute__((visibility("default"))) kelvra::audio::AudioModule* kelvra_audio_module(
    int version) {
    // Built on the first call whatever the version, and owned here: callers get its address and
    // must not delete it.
    static kelvra::audio::QtAudioModule module;
    return version == kelvra::audio::kModuleVersion ? &module : nullptr;
}
