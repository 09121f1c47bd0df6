/*
 * Captures from the default audio input and hands the samples to a feed. The audio source is
 * created, read and deleted on a worker thread where the context object lives: start and stop send
 * their work there and wait for it, and readyRead runs deliver there. The feed and its frame count
 * are shared with callers' threads under feedMutex_.
 */
#include "data/services/speech/qt_audio_input.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <QMetaObject>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kelvra {

namespace {

std::optional<QAudioFormat> captureFormat(const QAudioDevice& device) {
    if (device.isNull()) return std::nullopt;
    QAudioFormat format = device.preferredFormat();
    // Rate and channels stay as the device prefers; the sample type is fixed because deliver reads
    // the bytes as 16-bit integers.
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) return std::nullopt;
    return format;
}

}  // namespace

QtAudioInput::QtAudioInput() : context_(std::make_unique<QObject>()) {
    context_->moveToThread(&thread_);
    thread_.start();
}

QtAudioInput::~QtAudioInput() {
    stop();
    // The context goes on its own thread, then the thread ends.
    QObject* context = context_.release();
    // The thread's event loop must still be running here: after quit this blocking call would
    // never return.
    QMetaObject::invokeMethod(
        context, [context] { delete context; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

bool QtAudioInput::hasDevice() const {
    return !QMediaDevices::defaultAudioInput().isNull();
}

AudioInput::Format QtAudioInput::format() const {
    const auto chosen = captureFormat(QMediaDevices::defaultAudioInput());
    if (!chosen) return {};
    return {chosen->sampleRate(), chosen->channelCount()};
}

void QtAudioInput::installFeed(int frames, Feed feed) {
    std::lock_guard lock(feedMutex_);
    // A count of zero would give deliver a chunk of zero, and its loop would never advance.
    frames_ = frames > 0 ? frames : 1024;
    feed_ = std::move(feed);
}

void QtAudioInput::removeFeed() {
    // deliver holds this mutex while it calls the feed, so taking it waits out a call under way.
    std::lock_guard lock(feedMutex_);
    feed_ = nullptr;
}

void QtAudioInput::start() {
    bool started = false;
    // Waiting for the lambda keeps its reference to started valid. The same wait would deadlock on
    // the worker thread, so a feed must not call start or stop.
    QMetaObject::invokeMethod(
        context_.get(),
        [this, &started] {
            const QAudioDevice device = QMediaDevices::defaultAudioInput();
            const auto chosen = captureFormat(device);
            if (!chosen) return;
            delete source_;
            source_ = new QAudioSource(device, *chosen, context_.get());
            QIODevice* io = source_->start();
            if (!io || source_->error() != QAudio::NoError) {
                delete source_;
                source_ = nullptr;
                return;
            }
            QObject::connect(io, &QIODevice::readyRead, context_.get(), [this, io] { deliver(io); });
            started = true;
        },
        Qt::BlockingQueuedConnection);
    if (!started) throw std::runtime_error("the audio input could not start");
}

void QtAudioInput::stop() {
    if (!context_) return;
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            if (!source_) return;
            source_->stop();
            delete source_;
            source_ = nullptr;
        },
        Qt::BlockingQueuedConnection);
}

void QtAudioInput::deliver(QIODevice* io) {
    const QByteArray bytes = io->readAll();
    if (!source_) return;
    const int channels = std::max(1, source_->format().channelCount());
    const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.constData());
    const std::size_t count = static_cast<std::size_t>(bytes.size()) / sizeof(std::int16_t);
    std::lock_guard lock(feedMutex_);
    if (!feed_) return;
    // Whole frames per chunk keep the channels in step: with 1024 frames of 2 channels, 5000
    // samples go out as 2048, 2048 and 904.
    const std::size_t chunk = static_cast<std::size_t>(frames_) * static_cast<std::size_t>(channels);
    for (std::size_t at = 0; at < count; at += chunk) {
        feed_(std::span<const std::int16_t>(samples + at, std::min(chunk, count - at)));
    }
}

}  // namespace kelvra
