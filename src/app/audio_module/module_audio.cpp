/*
 * Gives the application its microphone, read-aloud and players from a module opened at run time.
 * The loader opens the module once, under a lock, and the input wrapper and the two make functions
 * go through it. They catch RuntimeModuleUnavailable, so callers get a missing device, a
 * synthesizer whose utterances fail, or media that fails on any source that is not empty; start()
 * alone turns the reason into a runtime_error.
 */
#include "app/audio_module/module_audio.h"

#include <QMetaObject>
#include <QObject>

#include <stdexcept>

#include "shared/runtime_module.h"

namespace kelvra::audio {

namespace {

constexpr const char* kUnavailableText = "The sound system of this installation could not be loaded";

// Read-aloud without an engine: each utterance fails right after it began, saying why.
class SilentSynthesizer final : public QObject, public SpeechSynthesizing {
public:
    void setOnFinish(FinishHandler onFinish) override { onFinish_ = std::move(onFinish); }
    void speak(const std::string&) override {
        utterances_.spoke();
        // Queued even when the caller is on the same thread, so speak() returns before the handler
        // runs. With this as the context object, Qt drops the pending call if the synthesizer is
        // destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The tracker is asked when the queued call runs, so a stop() made in between has
                // already reached it.
                if (utterances_.engineEnded() && onFinish_) onFinish_(std::string(kUnavailableText));
            },
            Qt::QueuedConnection);
    }
    void pause() override {}
    void resume() override {}
    void stop() override { utterances_.stopped(); }

private:
    UtteranceTracker utterances_;
    FinishHandler onFinish_;
};

// Media without a back end: a source is taken and fails at once.
class UnplayableMedia final : public MediaPlayback {
public:
    void setSource(const QUrl& source) override {
        source_ = source;
        const Status next = source.isEmpty() ? Status::empty : Status::failed;
        // A second source that is not empty finds the status already failed: source_ changes but
        // no signal is sent.
        if (next == status_) return;
        status_ = next;
        emit statusChanged();
    }
    QUrl source() const override { return source_; }
    Status status() const override { return status_; }
    double duration() const override { return 0; }
    double end() const override { return 0; }
    double position() const override { return 0; }
    void setPosition(double) override {}
    bool isPlaying() const override { return false; }
    void play() override {}
    void pause() override {}
    void stop() override {}
    void settleAtEnd() override {}
    QImage currentFrame() const override { return {}; }

private:
    QUrl source_;
    Status status_ = Status::empty;
};

}  // namespace

AudioModuleLoader::AudioModuleLoader(std::filesystem::path modulePath) : modulePath_(std::move(modulePath)) {}

std::filesystem::path AudioModuleLoader::besideExecutable() {
    return kelvra::besideExecutable(kModuleFile);
}

AudioModule& AudioModuleLoader::module() {
    std::lock_guard lock(mutex_);
    // If opening throws, nothing is assigned and module_ stays null.
    if (!module_)
        module_ =
            &openRuntimeModule<AudioModule>(modulePath_, kModuleEntry, kModuleVersion, kUnavailableText);
    return *module_;
}

ModuleAudioInput::ModuleAudioInput(std::shared_ptr<AudioModuleLoader> loader) : loader_(std::move(loader)) {}

ModuleAudioInput::~ModuleAudioInput() = default;

// The pointer stays valid as long as this object, since input_ is never reset once made. The lock
// is held while the module opens, so two first callers get one device.
AudioInput* ModuleAudioInput::input(std::string* error) const {
    std::lock_guard lock(mutex_);
    if (!input_) {
        try {
            input_ = loader_->module().makeInput();
        } catch (const RuntimeModuleUnavailable& unavailable) {
            if (error) *error = unavailable.what();
            return nullptr;
        }
    }
    return input_.get();
}

bool ModuleAudioInput::hasDevice() const {
    AudioInput* device = input();
    return device && device->hasDevice();
}

AudioInput::Format ModuleAudioInput::format() const {
    AudioInput* device = input();
    return device ? device->format() : Format{};
}

void ModuleAudioInput::installFeed(int frames, Feed feed) {
    // Without a device the feed is dropped, not kept for a later try.
    if (AudioInput* device = input()) device->installFeed(frames, std::move(feed));
}

void ModuleAudioInput::removeFeed() {
    if (AudioInput* device = input()) device->removeFeed();
}

void ModuleAudioInput::start() {
    std::string error;
    AudioInput* device = input(&error);
    if (!device) throw std::runtime_error(error);
    device->start();
}

void ModuleAudioInput::stop() {
    if (AudioInput* device = input()) device->stop();
}

std::unique_ptr<SpeechSynthesizing> makeSynthesizer(AudioModuleLoader& loader) {
    try {
        return loader.module().makeSynthesizer();
    } catch (const RuntimeModuleUnavailable&) {
        // The choice is final for this object: it stays silent even if a later call opens the
        // module.
        return std::make_unique<SilentSynthesizer>();
    }
}

std::unique_ptr<MediaPlayback> makePlayback(AudioModuleLoader& loader, MediaPlayback::Kind kind,
                                            std::shared_ptr<media::MediaTools> tools) {
    try {
        return loader.module().makePlayback(kind, std::move(tools));
    } catch (const RuntimeModuleUnavailable&) {
        return std::make_unique<UnplayableMedia>();
    }
}

}  // namespace kelvra::audio
