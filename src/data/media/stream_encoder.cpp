/*
 * Feeds frames to an opened FFmpeg encoder and collects its packets; send() and receive()
 * alternate until finished_ records the end.
 */
#include "data/media/stream_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "data/media/media_error.h"

namespace kelvra::media {

void StreamEncoder::send(const AVFrame* frame) {
    const int rc = avcodec_send_frame(codec_.get(), frame);
    if (rc == AVERROR_EOF && !frame) return;  // end already sent
    check(rc, "cannot encode the stream");
}

bool StreamEncoder::receive(AVPacket* packet) {
    const int rc = avcodec_receive_packet(codec_.get(), packet);
    if (rc >= 0) return true;
    // EAGAIN is no failure: the encoder wants another frame through send() first.
    if (rc == AVERROR(EAGAIN)) return false;
    if (rc == AVERROR_EOF) {
        finished_ = true;
        return false;
    }
    check(rc, "cannot encode the stream");
    return false;
}

}  // namespace kelvra::media
