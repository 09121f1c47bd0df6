#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/audio_module/audio_module_interface.h"

namespace kelvra::audio {

// The sound module, opened from the one absolute path given on the first call of module() and
// kept open until the process ends. When it cannot be opened, module() throws
// RuntimeModuleUnavailable and the next call tries again.
class AudioModuleLoader {
public:
    explicit AudioModuleLoader(std::filesystem::path modulePath);

    // The module's place beside the running executable (an absolute path); empty when the
    // executable's own path cannot be read.
    static std::filesystem::path besideExecutable();

    const std::filesystem::path& modulePath() const { return modulePath_; }
    AudioModule& module();

private:
    const std::filesystem::path modulePath_;
    std::mutex mutex_;
    AudioModule* module_ = nullptr;
};

// The module's input device, made when first asked about. Without the module there is no
// device: hasDevice() is false, the format empty, and start() throws with the reason.
class ModuleAudioInput final : public AudioInput {
public:
    explicit ModuleAudioInput(std::shared_ptr<AudioModuleLoader> loader);
    ~ModuleAudioInput() override;

    bool hasDevice() const override;
    Format format() const override;
    void installFeed(int frames, Feed feed) override;
    void removeFeed() override;
    void start() override;
    void stop() override;

private:
    // The module's input; null (with the reason in `error`) when the module does not open.
    AudioInput* input(std::string* error = nullptr) const;

    std::shared_ptr<AudioModuleLoader> loader_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<AudioInput> input_;
};

// Read-aloud from the module; without it, a synthesizer that fails every utterance at once
// (after the call, on the GUI thread) for want of the module, as an engine that is missing does.
std::unique_ptr<SpeechSynthesizing> makeSynthesizer(AudioModuleLoader& loader);

// One player's media from the module; without it, media that never loads: any source fails.
std::unique_ptr<MediaPlayback> makePlayback(AudioModuleLoader& loader, MediaPlayback::Kind kind,
                                            std::shared_ptr<media::MediaTools> tools);

}  // namespace kelvra::audio
