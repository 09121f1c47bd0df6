/*
 * Builds a libavfilter graph around a caller's filter chain and runs frames through it. The audio
 * and video factories set up a buffer source from the first frame, while the third leaves source_
 * null; all three end in configure, which adds the sink and parses the chain. After that push or
 * close feeds the source and pull drains the sink until finished() holds.
 */
#include "data/media/filter_graph.h"

#include <charconv>
#include <cmath>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include "data/media/media_error.h"

namespace kelvra::media {

namespace {

// The label is duplicated because avfilter_inout_free also frees the name, so the caller's literal
// must not be stored directly.
FilterInOutPtr endpoint(AVFilterContext* filter, const char* label) {
    FilterInOutPtr io(avfilter_inout_alloc());
    if (!io) throw MediaError(AVERROR(ENOMEM), "cannot build the filter graph");
    io->name = av_strdup(label);
    io->filter_ctx = filter;
    io->pad_idx = 0;
    io->next = nullptr;
    if (!io->name) throw MediaError(AVERROR(ENOMEM), "cannot build the filter graph");
    return io;
}

}  // namespace

FilterGraph FilterGraph::audio(const AVFrame& first, const std::string& chain, int frameSize) {
    FilterGraph g;
    g.graph_.reset(avfilter_graph_alloc());
    if (!g.graph_) throw MediaError(AVERROR(ENOMEM), "cannot build the filter graph");
    g.source_ = avfilter_graph_alloc_filter(g.graph_.get(), avfilter_get_by_name("abuffer"), "in");
    if (!g.source_) throw MediaError(AVERROR_FILTER_NOT_FOUND, "cannot build the filter graph");

    // The source's parameters go in as values, not as an argument string.
    AVBufferSrcParameters* params = av_buffersrc_parameters_alloc();
    if (!params) throw MediaError(AVERROR(ENOMEM), "cannot build the filter graph");
    params->format = first.format;
    params->sample_rate = first.sample_rate;
    // Timestamps count samples: at 48000 Hz the base is 1/48000, so a pts of 24000 means 0.5 s. A
    // rate of 0 gives 1/1 rather than a zero denominator.
    params->time_base = AVRational{1, first.sample_rate > 0 ? first.sample_rate : 1};
    // A frame that knows only its channel count gets the default layout for it, stereo for 2; the
    // comma expression then yields 0 as success.
    int rc = first.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC
                 ? (av_channel_layout_default(&params->ch_layout, first.ch_layout.nb_channels), 0)
                 : av_channel_layout_copy(&params->ch_layout, &first.ch_layout);
    if (rc >= 0) rc = av_buffersrc_parameters_set(g.source_, params);
    // A custom layout has its own allocated channel map, which av_free on the struct would not
    // release. rc is checked after both releases so that they also happen on failure.
    av_channel_layout_uninit(&params->ch_layout);
    av_free(params);
    check(rc, "cannot build the filter graph");
    check(avfilter_init_str(g.source_, nullptr), "cannot build the filter graph");

    g.configure(chain, Output::audio, frameSize);
    return g;
}

FilterGraph FilterGraph::video(const AVFrame& first, AVRational timeBase, const std::string& chain) {
    FilterGraph g;
    g.graph_.reset(avfilter_graph_alloc());
    if (!g.graph_) throw MediaError(AVERROR(ENOMEM), "cannot build the filter graph");
    g.source_ = avfilter_graph_alloc_filter(g.graph_.get(), avfilter_get_by_name("buffer"), "in");
    if (!g.source_) throw MediaError(AVERROR_FILTER_NOT_FOUND, "cannot build the filter graph");

    AVBufferSrcParameters* params = av_buffersrc_parameters_alloc();
    if (!params) throw MediaError(AVERROR(ENOMEM), "cannot build the filter graph");
    params->format = first.format;
    params->width = first.width;
    params->height = first.height;
    params->time_base = timeBase;
    params->sample_aspect_ratio = first.sample_aspect_ratio;
    const int rc = av_buffersrc_parameters_set(g.source_, params);
    av_free(params);
    check(rc, "cannot build the filter graph");
    check(avfilter_init_str(g.source_, nullptr), "cannot build the filter graph");

    g.configure(chain, Output::video, 0);
    return g;
}

FilterGraph FilterGraph::source(const std::string& chain, Output output, int frameSize) {
    FilterGraph g;
    g.graph_.reset(avfilter_graph_alloc());
    if (!g.graph_) throw MediaError(AVERROR(ENOMEM), "cannot build the filter graph");
    g.configure(chain, output, frameSize);
    return g;
}

void FilterGraph::configure(const std::string& chain, Output output, int frameSize) {
    const char* sinkName = output == Output::audio ? "abuffersink" : "buffersink";
    check(avfilter_graph_create_filter(&sink_, avfilter_get_by_name(sinkName), "out", nullptr, nullptr,
                                       graph_.get()),
          "cannot build the filter graph");

    FilterInOutPtr inputs = endpoint(sink_, "out");
    // The lists are named from outside the chain: `inputs` holds the sink's open input, which the
    // chain's last output joins as "out", and `outputs` holds the source, joined as "in". A chain
    // with its own source has no such entry.
    FilterInOutPtr outputs = source_ ? endpoint(source_, "in") : nullptr;
    // The parser consumes entries and rewrites both pointers, so ownership leaves the smart
    // pointers here; what remains is freed before rc is checked.
    AVFilterInOut* in = inputs.release();
    AVFilterInOut* out = outputs.release();
    const int rc = avfilter_graph_parse_ptr(graph_.get(), chain.c_str(), &in, &out, nullptr);
    avfilter_inout_free(&in);
    avfilter_inout_free(&out);
    check(rc, "cannot build the filter graph");
    check(avfilter_graph_config(graph_.get(), nullptr), "cannot set up the filter graph");
    // The size is set on the sink's input link, which exists only once the chain has been parsed.
    if (frameSize > 0) av_buffersink_set_frame_size(sink_, static_cast<unsigned>(frameSize));
}

void FilterGraph::push(AVFrame* frame) {
    if (!source_) throw MediaError("the filter graph takes no input");
    // With KEEP_REF the caller's frame keeps its own reference and is not emptied by the call.
    check(av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF),
          "cannot filter the stream");
}

void FilterGraph::close(long long endTime) {
    if (!source_) throw MediaError("the filter graph takes no input");
    check(av_buffersrc_close(source_, endTime, 0), "cannot filter the stream");
}

bool FilterGraph::pull(AVFrame* frame) {
    av_frame_unref(frame);
    const int rc = av_buffersink_get_frame(sink_, frame);
    if (rc >= 0) return true;
    if (rc == AVERROR(EAGAIN)) return false;
    if (rc == AVERROR_EOF) {
        // Set only here, so finished() stays false after push(nullptr) or close until pull has
        // drained the remaining frames.
        finished_ = true;
        return false;
    }
    check(rc, "cannot filter the stream");
    return false;
}

AVRational FilterGraph::outputTimeBase() const {
    return av_buffersink_get_time_base(sink_);
}

std::string formatNumber(double value) {
    if (!std::isfinite(value)) throw MediaError("a filter argument is not a finite number");
    char text[64];
    // to_chars writes no terminator, hence the end pointer below. 0.0000001 becomes "0.000000",
    // while 1e100 needs more than 64 characters and is refused.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc()) throw MediaError("a filter argument is out of range");
    return std::string(text, result.ptr);
}

}  // namespace kelvra::media
