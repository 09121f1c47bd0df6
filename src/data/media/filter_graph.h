#pragma once

#include <string>

#include "data/media/ffmpeg_owners.h"

struct AVFilterContext;
struct AVRational;

namespace kelvra::media {

// A libavfilter graph with one output: either a chain fed with audio or video frames (an
// "abuffer" or "buffer" set up with the parameters of the first frame), or a chain that starts
// with a source of its own ("testsrc2", "sine"). The chain is written in FFmpeg's filter syntax; callers
// build it from their own constants and numbers only (see formatNumber), never from file names or other text.
// Numbers in it are read by FFmpeg under the thread's locale: build and run graphs inside a
// CLocaleScope.
class FilterGraph {
public:
    enum class Output { audio, video };

    // An audio chain fed by push(); `frameSize` > 0 makes every output frame that many samples
    // long (the last one may be shorter), as an audio encoder wants.
    static FilterGraph audio(const AVFrame& firstInput, const std::string& chain, int frameSize = 0);

    // A video chain fed by push(); the frames' timestamps count in `timeBase`.
    static FilterGraph video(const AVFrame& firstInput, AVRational timeBase, const std::string& chain);

    // A chain that begins with a source filter and ends in an output of the given kind.
    static FilterGraph source(const std::string& chain, Output output, int frameSize = 0);

    FilterGraph(FilterGraph&&) noexcept = default;
    FilterGraph& operator=(FilterGraph&&) noexcept = default;

    // Feeds a frame to the chain; nullptr ends the input. Throws MediaError (a frame whose format
    // differs from the first one included).
    void push(AVFrame* frame);
    // Ends the input at `endTime` (in the input's time base): the end of the last frame, which
    // filters that fill time up to the end (such as "fps") go by.
    void close(long long endTime);

    // The next output frame into `frame`; false when the chain needs more input or has given
    // everything after the end (then finished() holds).
    bool pull(AVFrame* frame);

    bool finished() const { return finished_; }

    // The time base of the output frames' timestamps.
    AVRational outputTimeBase() const;

private:
    FilterGraph() = default;
    void configure(const std::string& chain, Output output, int frameSize);

    FilterGraphPtr graph_;
    AVFilterContext* source_ = nullptr;  // owned by graph_
    AVFilterContext* sink_ = nullptr;    // owned by graph_
    bool finished_ = false;
};

// A number as FFmpeg's option syntax reads it: fixed notation with a point, never the user's
// decimal comma, whatever the locale ("1.300000").
std::string formatNumber(double value);

}  // namespace kelvra::media
