#pragma once

// A capture source that plays samples (from a WAV file or given) into the installed feed on a
// thread of its own, as fast as the feed takes them. It records what is asked of it, so tests
// see the feed installs and the order of a stop.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data/services/speech/audio_input.h"

namespace kelvra::test {

// The 16-bit PCM samples and format of a WAV file; none when it is not one.
struct WavData {
    AudioInput::Format format;
    std::vector<std::int16_t> samples;
};
inline std::optional<WavData> readWav(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                          (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(u16(at) | (u16(at + 2) << 16));
    };
    WavData out;
    std::size_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= bytes.size()) {
        const std::string id(bytes.data() + at, 4);
        std::size_t size = u32(at + 4);
        const std::size_t body = at + 8;
        if (id == "data" && (size == 0xFFFFFFFFu || body + size > bytes.size())) size = bytes.size() - body;
        if (body + size > bytes.size()) return std::nullopt;
        if (id == "fmt " && size >= 16) {
            if (u16(body) != 1 || u16(body + 14) != 16) return std::nullopt;  // 16-bit PCM only
            out.format.channels = u16(body + 2);
            out.format.sampleRate = static_cast<int>(u32(body + 4));
            haveFormat = true;
        } else if (id == "data") {
            out.samples.resize(size / 2);
            std::memcpy(out.samples.data(), bytes.data() + body, out.samples.size() * 2);
        }
        at = body + size + (size & 1);
    }
    if (!haveFormat) return std::nullopt;
    return out;
}

class FileAudioInput final : public AudioInput {
public:
    FileAudioInput(Format format, std::vector<std::int16_t> samples)
        : format_(format), samples_(std::move(samples)) {}
    ~FileAudioInput() override { stop(); }

    // Stops delivering after this many buffers, as a device that goes away mid-stream.
    std::optional<int> failAfterBuffers;
    bool failStart = false;
    bool device = true;

    bool hasDevice() const override { return device; }
    Format format() const override { return format_; }
    void installFeed(int frames, Feed feed) override {
        std::lock_guard lock(mutex_);
        calls.push_back("install");
        if (feed_) ++stackedFeeds;
        frames_ = frames;
        feed_ = std::move(feed);
    }
    void removeFeed() override {
        std::lock_guard lock(mutex_);
        calls.push_back("remove");
        feed_ = nullptr;
    }
    void start() override {
        {
            std::lock_guard lock(mutex_);
            calls.push_back("start");
        }
        if (failStart) throw std::runtime_error("device busy");
        stop();
        fed_ = false;
        player_ = std::thread([this] { play(); });
    }
    void stop() override {
        if (player_.joinable()) player_.join();
        std::lock_guard lock(mutex_);
        if (started_) calls.push_back("stop");
        started_ = false;
    }
    // Blocks until every sample went into the feed (or the source failed).
    void waitUntilPlayed() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return fed_; });
    }
    bool feedInstalled() {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(feed_);
    }

    std::vector<std::string> calls;  // "install", "remove", "start", "stop"
    int stackedFeeds = 0;            // feeds installed over one still there
    std::vector<std::size_t> bufferFrames;

private:
    void play() {
        {
            std::lock_guard lock(mutex_);
            started_ = true;
        }
        const std::size_t channels = static_cast<std::size_t>(std::max(1, format_.channels));
        int buffers = 0;
        for (std::size_t at = 0; at < samples_.size();) {
            if (failAfterBuffers && buffers >= *failAfterBuffers) break;
            std::lock_guard lock(mutex_);
            if (!feed_) break;
            const std::size_t chunk =
                std::min(static_cast<std::size_t>(frames_) * channels, samples_.size() - at);
            bufferFrames.push_back(chunk / channels);
            feed_(std::span<const std::int16_t>(samples_.data() + at, chunk));
            at += chunk;
            ++buffers;
        }
        std::lock_guard lock(mutex_);
        fed_ = true;
        done_.notify_all();
    }

    Format format_;
    std::vector<std::int16_t> samples_;
    std::mutex mutex_;
    std::condition_variable done_;
    Feed feed_;
    int frames_ = 0;
    bool fed_ = false;
    bool started_ = false;
    std::thread player_;
};

}  // namespace kelvra::test
