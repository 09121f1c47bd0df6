#pragma once

#include <QThread>

#include <memory>
#include <mutex>

#include "data/services/speech/audio_input.h"

class QAudioSource;
class QIODevice;

namespace kelvra {

// The default audio input device through Qt Multimedia, captured as 16-bit samples at the
// device's preferred rate and channel count, on a capture thread of its own.
class QtAudioInput final : public AudioInput {
public:
    QtAudioInput();
    ~QtAudioInput() override;

    bool hasDevice() const override;
    Format format() const override;
    void installFeed(int frames, Feed feed) override;
    void removeFeed() override;
    void start() override;
    void stop() override;

private:
    void deliver(QIODevice* io);

    QThread thread_;
    std::unique_ptr<QObject> context_;  // lives on the capture thread
    QAudioSource* source_ = nullptr;    // capture thread only
    std::mutex feedMutex_;              // held while the feed runs
    Feed feed_;
    int frames_ = 1024;
};

}  // namespace kelvra
