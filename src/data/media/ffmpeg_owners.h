#pragma once

// Owners of the FFmpeg objects: each pointer type frees its object with the library's own
// release call. The FFmpeg types are only declared here, so including this header pulls in no
// FFmpeg header.

#include <memory>

struct AVCodecContext;
struct AVFilterGraph;
struct AVFilterInOut;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace kelvra::media {

struct InputFormatDeleter {
    void operator()(AVFormatContext* context) const noexcept;
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const noexcept;
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const noexcept;
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const noexcept;
};
struct FilterGraphDeleter {
    void operator()(AVFilterGraph* graph) const noexcept;
};
struct FilterInOutDeleter {
    void operator()(AVFilterInOut* inOut) const noexcept;
};

// A demuxer opened with avformat_open_input (closed with avformat_close_input).
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using FilterInOutPtr = std::unique_ptr<AVFilterInOut, FilterInOutDeleter>;

// A fresh frame or packet. Throw MediaError when memory runs out.
FramePtr makeFrame();
PacketPtr makePacket();

}  // namespace kelvra::media
