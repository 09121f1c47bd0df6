#pragma once

#include "data/media/ffmpeg_owners.h"

struct AVStream;

namespace kelvra::media {

// A decoder for one stream of a MediaInput.
class StreamDecoder {
public:
    struct Options {
        int threads = 1;                        // 0: as many as FFmpeg sees fit
        long long maxPixels = 4096LL * 4096LL;  // larger pictures are refused, never allocated
    };

    // Throws MediaError when FFmpeg has no decoder for the stream or cannot open it.
    explicit StreamDecoder(const AVStream* stream) : StreamDecoder(stream, Options{}) {}
    StreamDecoder(const AVStream* stream, const Options& options);

    // Hands the decoder the next packet of its stream; nullptr tells it the stream has ended. A
    // packet the decoder finds damaged is skipped. Call receive() until it gives false before
    // sending the next packet.
    void send(const AVPacket* packet);

    // The next decoded frame into `frame`; false when the decoder needs another packet or has
    // given all it had after the end (then finished() holds).
    bool receive(AVFrame* frame);

    bool finished() const { return finished_; }
    AVCodecContext* context() const { return codec_.get(); }

private:
    CodecContextPtr codec_;
    bool finished_ = false;
};

}  // namespace kelvra::media
