#pragma once

#include <utility>

#include "data/media/ffmpeg_owners.h"

namespace kelvra::media {

// An opened encoder: frames in, packets out.
class StreamEncoder {
public:
    // Takes an encoder context already opened with avcodec_open2.
    explicit StreamEncoder(CodecContextPtr opened) : codec_(std::move(opened)) {}

    // Hands the encoder a frame; nullptr tells it no more frames come. Call receive() until it
    // gives false before sending the next frame. Throws MediaError.
    void send(const AVFrame* frame);

    // The next packet into `packet`; false when the encoder needs another frame or has given
    // all it had after the end (then finished() holds). Throws MediaError.
    bool receive(AVPacket* packet);

    bool finished() const { return finished_; }
    AVCodecContext* context() const { return codec_.get(); }

private:
    CodecContextPtr codec_;
    bool finished_ = false;
};

}  // namespace kelvra::media
