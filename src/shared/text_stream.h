#pragma once

// A stream of text pieces made by a thread of its own and read by one consumer: the pieces come
// out in order, the producer never waits (the stream buffers without bound), and the stream ends
// normally or with the producer's error. Dropping the stream (or `cancel`) asks the producer to
// stop and drops what it still sends; the destructor returns once the producer's thread ended.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "shared/event_channel.h"

namespace kelvra {

class TextStream {
public:
    // Hands one piece to the consumer.
    using Yield = std::function<void(std::string)>;
    // Makes the pieces; returns at the end, throws to end the stream with an error. `stop` is
    // requested when the consumer gives up.
    using Producer = std::function<void(const Yield&, std::stop_token)>;

    // Starts `produce` on a new thread at once.
    static TextStream start(Producer produce) {
        TextStream stream;
        auto channel = stream.channel_;
        stream.producer_ = std::jthread([channel, produce = std::move(produce)](std::stop_token stop) {
            try {
                produce([&channel](std::string piece) { channel->push(std::move(piece)); }, stop);
                channel->finish();
            } catch (...) {  // travels to the consumer after the pieces already sent
                channel->fail(std::current_exception());
            }
        });
        return stream;
    }

    TextStream(TextStream&&) noexcept = default;
    TextStream& operator=(TextStream&& other) noexcept {
        if (this != &other) {
            cancel();
            producer_ = std::move(other.producer_);
            channel_ = std::move(other.channel_);
        }
        return *this;
    }
    ~TextStream() { cancel(); }

    // The next piece, waiting for it; nothing at the end (or after `cancel`). Rethrows the
    // producer's error after the last piece; CancellationError when `wait` is stopped first.
    std::optional<std::string> next(const std::stop_token& wait = {}) { return channel_->next(wait); }
    // Stops the producer without waiting for its thread.
    void cancel() {
        if (channel_) channel_->cancel();
        producer_.request_stop();
    }

private:
    TextStream() : channel_(std::make_shared<EventChannel<std::string>>()) {}

    std::jthread producer_;  // holds its own share of the channel; joined when replaced or destroyed
    std::shared_ptr<EventChannel<std::string>> channel_;
};

}  // namespace kelvra
