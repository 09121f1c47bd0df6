#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "data/services/speech/audio_input.h"
#include "domain/speech/voice_recognition.h"

namespace kelvra {

// Dictation over pocketsphinx with its packaged English model. One decoder and one capture
// source serve every session, so one session runs at a time. The recognizer's library lives in the
// dictation module beside the executable; the module and the model (some 40 MB, a second to load)
// are loaded by the first start, on the worker that starts; a module or a model that then fails to
// load makes the recognizer unsupported from there on (`loadError()` says why). There are no
// permissions to ask for here: speech counts as granted when the model is there, the microphone
// when an input device exists.
class SpeechVoiceRecognition final : public VoiceRecognition {
public:
    static constexpr int kBufferFrames = 1024;
    // The packaged model's folder (holding "en-us", "en-us.lm.bin", "cmudict-en-us.dict").
    static std::filesystem::path defaultModelFolder();
    // The dictation module beside the running executable.
    static std::filesystem::path defaultModulePath();

    // A recognizer for `locale` (as "en_GB.UTF-8" or "en-US"): only English locales, and the C
    // (POSIX) locale, which names no language, are supported, when the model files are there. The
    // dictation module is opened from `modulePath` only.
    SpeechVoiceRecognition(const std::string& locale, std::shared_ptr<AudioInput> input,
                           const std::filesystem::path& modelFolder = defaultModelFolder(),
                           const std::filesystem::path& modulePath = defaultModulePath());
    ~SpeechVoiceRecognition() override;

    bool isSupported() const override;
    // A language other than English, a missing model, a module or model that did not load, no
    // input device.
    std::string unavailableReason() const override;
    VoiceAuthorization authorizationStatus() const override;
    VoiceAuthorization requestAuthorization() override;
    VoiceHandle start(std::function<void(std::string)> onPartial) override;

    // Why the module or the model did not load; empty before the first start and after a good one.
    std::string loadError() const;

private:
    struct Decoder;
    struct Session;
    // The decoder, loaded by the first start; none before, or for good when it failed.
    std::shared_ptr<Decoder> loadDecoder();

    std::filesystem::path modelFolder_;
    std::filesystem::path modulePath_;
    std::atomic<bool> supported_{false};
    std::string unsupportedReason_;  // set once by the constructor: the language or the model files
    mutable std::mutex loadMutex_;
    std::string loadError_;
    std::shared_ptr<Decoder> decoder_;
    std::shared_ptr<AudioInput> input_;
};

}  // namespace kelvra
