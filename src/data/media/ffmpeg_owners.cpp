/*
 * Connects FFmpeg's allocation and release functions to owning pointers: the deleters release each
 * kind of object, and the two factories turn a failed allocation into a MediaError, so callers
 * never receive a null frame or packet.
 */
#include "data/media/ffmpeg_owners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include "data/media/media_error.h"

namespace kelvra::media {

void InputFormatDeleter::operator()(AVFormatContext* context) const noexcept {
    // FFmpeg's release functions take the pointer's address and null it; here that only changes
    // the parameter's copy.
    avformat_close_input(&context);
}
void CodecContextDeleter::operator()(AVCodecContext* context) const noexcept {
    avcodec_free_context(&context);
}
void FrameDeleter::operator()(AVFrame* frame) const noexcept {
    av_frame_free(&frame);
}
void PacketDeleter::operator()(AVPacket* packet) const noexcept {
    av_packet_free(&packet);
}
void FilterGraphDeleter::operator()(AVFilterGraph* graph) const noexcept {
    avfilter_graph_free(&graph);
}
void FilterInOutDeleter::operator()(AVFilterInOut* inOut) const noexcept {
    avfilter_inout_free(&inOut);
}

// The new frame has no data buffers yet; only the structure itself is allocated.
FramePtr makeFrame() {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw MediaError(AVERROR(ENOMEM), "cannot allocate a frame");
    return frame;
}

PacketPtr makePacket() {
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw MediaError(AVERROR(ENOMEM), "cannot allocate a packet");
    return packet;
}

}  // namespace kelvra::media
