/*
 * Wraps an FFmpeg decoder for one stream in a send and receive pair. The caller sends a packet,
 * receives frames until receive() returns false, and sends null at the end to get the frames still
 * held back. Damaged data is skipped, while other errors are thrown.
 */
#include "data/media/stream_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "data/media/media_error.h"

namespace kelvra::media {

StreamDecoder::StreamDecoder(const AVStream* stream, const Options& options) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) throw MediaError(AVERROR_DECODER_NOT_FOUND, "cannot decode the stream");
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_) throw MediaError(AVERROR(ENOMEM), "cannot decode the stream");
    check(avcodec_parameters_to_context(codec_.get(), stream->codecpar), "cannot decode the stream");
    codec_->pkt_timebase = stream->time_base;
    codec_->thread_count = options.threads;
    codec_->max_pixels = options.maxPixels;
    check(avcodec_open2(codec_.get(), codec, nullptr), "cannot open the stream's decoder");
}

// Call receive() until it returns false before sending more: a full decoder answers EAGAIN, which
// is not excused here.
void StreamDecoder::send(const AVPacket* packet) {
    const int rc = avcodec_send_packet(codec_.get(), packet);
    if (rc == AVERROR_INVALIDDATA || rc == AVERROR_EOF) return;  // damaged packet skipped; end already sent
    check(rc, "cannot decode the stream");
}

bool StreamDecoder::receive(AVFrame* frame) {
    while (true) {
        const int rc = avcodec_receive_frame(codec_.get(), frame);
        if (rc >= 0) return true;
        // The decoder wants another packet; finished_ stays unset, which tells this false from the
        // one at the end.
        if (rc == AVERROR(EAGAIN)) return false;
        if (rc == AVERROR_EOF) {
            finished_ = true;
            return false;
        }
        if (rc == AVERROR_INVALIDDATA) continue;  // a damaged frame is skipped, as a player would
        check(rc, "cannot decode the stream");
    }
}

}  // namespace kelvra::media
