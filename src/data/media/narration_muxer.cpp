/*
 * Builds the narrated video by merging two packet sources in time order: pictures copied from the
 * video, and narration that is decoded, filtered to the fitted length and encoded as AAC. mux()
 * opens and checks both inputs, chooses the fit and names the target; writeFile() then drives the
 * merge. The audio side works on demand: each request for an AAC packet pulls just enough through
 * encoder, filter graph, decoder and input. Errors from opening the inputs reach the caller as
 * MediaError, while MediaErrors from the bounds check or from writing become exportFailed.
 */
#include "data/media/narration_muxer.h"

#include <cmath>
#include <cstdint>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include "data/media/c_locale_scope.h"
#include "data/media/ffmpeg_owners.h"
#include "data/media/filter_graph.h"
#include "data/media/media_error.h"
#include "data/media/media_folders.h"
#include "data/media/media_input.h"
#include "data/media/mp4_writer.h"
#include "data/media/stream_decoder.h"
#include "data/media/stream_encoder.h"
#include "shared/uuid.h"

namespace fs = std::filesystem;

namespace kelvra {

using media::MediaError;

namespace {

// Each atempo step stays within 2×, where the filter still blends rather than skips samples.
constexpr double kMaxTempoStep = 2.0;
constexpr int kFallbackSampleRate = 48000;
constexpr std::int64_t kBitRatePerChannel = 96000;

// Infinity passes a plain comparison with zero, so it is ruled out separately; NaN fails both
// tests.
bool positive(double seconds) {
    return std::isfinite(seconds) && seconds > 0;
}

const AVCodec* aacEncoder() {
    return avcodec_find_encoder_by_name("aac");
}

// The AAC encoder's rate nearest the narration's own: its own when AAC has it.
int outputSampleRate(const AVCodec* codec, int inputRate) {
    if (codec->supported_samplerates) {
        for (const int* r = codec->supported_samplerates; *r; ++r)
            if (*r == inputRate) return inputRate;
    }
    // A rate missing from the encoder's list, such as 50000, ends up here at 48000; the chain's
    // aresample step does the conversion.
    return kFallbackSampleRate;
}

// The narration, decoded, fitted and encoded, one AAC packet at a time.
class NarrationAudio {
public:
    // The AAC encoder is opened here, before any audio is decoded, because its stream must be in
    // the writer before the header is written. The filter graph has to wait for the first decoded
    // frame. mux() has already made sure that aacEncoder() finds a codec.
    NarrationAudio(media::MediaInput& input, int stream, const NarrationFit& fit, double videoSeconds,
                   media::Mp4Writer& writer)
        : input_(input),
          stream_(stream),
          fit_(fit),
          videoSeconds_(videoSeconds),
          decoder_(input.stream(stream)) {
        const AVCodecParameters* in = input.stream(stream)->codecpar;
        const AVCodec* codec = aacEncoder();
        media::CodecContextPtr context(avcodec_alloc_context3(codec));
        if (!context) throw MediaError(AVERROR(ENOMEM), "cannot set up the AAC encoder");
        // Mono stays mono and everything else becomes stereo: a six-channel narration gets 2
        // channels and 2 × 96000 = 192000 bits per second.
        channels_ = in->ch_layout.nb_channels == 1 ? 1 : 2;
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        context->sample_rate = outputSampleRate(codec, in->sample_rate);
        av_channel_layout_default(&context->ch_layout, channels_);
        context->bit_rate = kBitRatePerChannel * channels_;
        // One tick per sample, so encoder timestamps are plain sample counts.
        context->time_base = AVRational{1, context->sample_rate};
        if (writer.needsGlobalHeader()) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        media::check(avcodec_open2(context.get(), codec, nullptr), "cannot open the AAC encoder");
        encoder_.emplace(std::move(context));
        // Added after the encoder is opened, since opening it creates the codec headers that are
        // copied into the stream.
        outputStream_ = writer.addEncodedStream(encoder_->context());
    }

    int outputStream() const { return outputStream_; }
    AVRational timeBase() const { return encoder_->context()->time_base; }

    // The next AAC packet; false when the narration is through.
    bool next(AVPacket* packet) {
        // Asks the stages from last to first and restarts after every step, so little is held
        // between them. The end travels the other way as a null: feedDecoder() sends it to the
        // decoder, the finished decoder passes it to the graph, and the finished graph to the
        // encoder, which then hands out its remaining packets.
        while (true) {
            if (encoder_->receive(packet)) return true;
            if (encoder_->finished()) return false;
            if (graph_ && graph_->pull(filtered_.get())) {
                // The graph may count in another time base than the encoder, which expects its
                // own.
                filtered_->pts = av_rescale_q(filtered_->pts, graph_->outputTimeBase(), timeBase());
                encoder_->send(filtered_.get());
                continue;
            }
            // Tested before the decoder, so once the graph reports its end, as it can after a
            // trim, the rest of the narration is not decoded.
            if (graph_ && graph_->finished()) {
                encoder_->send(nullptr);
                continue;
            }
            if (decoder_.receive(decoded_.get())) {
                filter(decoded_.get());
                continue;
            }
            if (decoder_.finished()) {
                // No graph at this point means that not one frame was decoded.
                if (!graph_) throw MediaError("the narration holds no decodable audio");
                graph_->push(nullptr);
                continue;
            }
            feedDecoder();
        }
    }

private:
    void filter(AVFrame* frame) {
        // The graph is built from the first decoded frame, whose format is what the decoder really
        // delivers. It also gets the encoder's frame size, known since the encoder was opened.
        if (!graph_) {
            if (frame->sample_rate <= 0 || frame->sample_rate > 768000 || frame->ch_layout.nb_channels <= 0 ||
                frame->ch_layout.nb_channels > 64)
                throw MediaError("the narration's audio format is not supported");
            sampleRate_ = frame->sample_rate;
            graph_.emplace(media::FilterGraph::audio(
                *frame,
                NarrationMuxer::filterChain(fit_, videoSeconds_, encoder_->context()->sample_rate, channels_),
                encoder_->context()->frame_size));
        }
        // Timestamps count samples from the narration's start, whatever the file wrote.
        frame->pts = samples_;
        // Frames of 1024 samples thus start at 0, 1024, 2048 and so on, without gaps.
        // feedDecoder() uses the same count to limit the length.
        samples_ += frame->nb_samples;
        graph_->push(frame);
        av_frame_unref(frame);
    }

    void feedDecoder() {
        // Counts decoded samples instead of relying on the duration the file declares. Past the
        // limit the narration is treated as ended, not as an error. The product is 64-bit because
        // an hour at 768000 Hz is 2764800000 samples, too many for a 32-bit int.
        const bool tooLong = sampleRate_ > 0 &&
                             samples_ > static_cast<std::int64_t>(NarrationMuxer::kMaxSeconds) * sampleRate_;
        while (!tooLong && input_.readPacket(packet_.get())) {
            if (packet_->stream_index != stream_) continue;
            decoder_.send(packet_.get());
            return;
        }
        // Reached at the end of the input too. A repeated null does no harm, as
        // StreamDecoder::send() ignores the end-of-stream answer.
        decoder_.send(nullptr);
    }

    media::MediaInput& input_;
    int stream_;
    NarrationFit fit_;
    double videoSeconds_;
    media::StreamDecoder decoder_;
    std::optional<media::StreamEncoder> encoder_;
    std::optional<media::FilterGraph> graph_;
    int outputStream_ = -1;
    int channels_ = 2;
    int sampleRate_ = 0;
    std::int64_t samples_ = 0;
    media::PacketPtr packet_ = media::makePacket();
    media::FramePtr decoded_ = media::makeFrame();
    media::FramePtr filtered_ = media::makeFrame();
};

// The video's first video stream, packet by packet.
class VideoPackets {
public:
    VideoPackets(media::MediaInput& input, int stream) : input_(input), stream_(stream) {}

    bool next(AVPacket* packet) {
        while (input_.readPacket(packet)) {
            if (packet->stream_index == stream_) {
                ++count_;
                return true;
            }
        }
        return false;
    }
    long long count() const { return count_; }

private:
    media::MediaInput& input_;
    int stream_;
    long long count_ = 0;
};

// Packets are merged by decode time, which rises steadily; presentation times can jump back and
// forth where pictures are stored out of order. The result can still be AV_NOPTS_VALUE when a
// packet has neither.
std::int64_t decodeTime(const AVPacket* packet) {
    return packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
}

void checkBounds(const media::MediaInput& video, int videoStream, double videoSeconds,
                 double narrationSeconds) {
    video.checkVideoBounds(videoStream, videoSeconds);
    if (narrationSeconds > NarrationMuxer::kMaxSeconds)
        throw MediaError("the narration is longer than an hour");
}

void writeFile(const fs::path& target, media::MediaInput& video, int videoStream,
               media::MediaInput& narration, int narrationStream, const NarrationFit& fit,
               double videoSeconds) {
    media::Mp4Writer writer(target);
    const int videoOut = writer.addCopiedStream(video.stream(videoStream));
    NarrationAudio audio(narration, narrationStream, fit, videoSeconds, writer);
    writer.writeHeader();

    VideoPackets pictures(video, videoStream);
    const AVRational videoBase = video.stream(videoStream)->time_base;
    // Taken off every video timestamp, so that the picture starts at zero as the narration does.
    const long long videoStart = video.startTime(videoStream);
    media::PacketPtr videoPacket = media::makePacket();
    media::PacketPtr audioPacket = media::makePacket();
    bool haveVideo = pictures.next(videoPacket.get());
    bool haveAudio = audio.next(audioPacket.get());
    if (!haveVideo) throw MediaError("the video holds no pictures");
    std::int64_t lastVideoTime = 0;
    // Packets go out in time order, so the writer never has to hold much back.
    while (haveVideo || haveAudio) {
        // With one source used up, the other is written without comparing times.
        bool takeVideo = haveVideo;
        if (haveVideo && haveAudio) {
            std::int64_t t = decodeTime(videoPacket.get());
            // A packet without any time takes the place of the last one compared. The start is
            // added because the next line subtracts it: with a start of 900 and a last time of
            // 300, t is 1200 and comes out as 300 again.
            if (t == AV_NOPTS_VALUE) t = lastVideoTime + videoStart;
            lastVideoTime = t - videoStart;
            // Compares across time bases, and a tie goes to the video. Video at 3000 in 1/90000
            // (33 ms) waits for audio at 1024 in 1/48000 (21 ms).
            takeVideo =
                av_compare_ts(lastVideoTime, videoBase, decodeTime(audioPacket.get()), audio.timeBase()) <= 0;
        }
        if (takeVideo) {
            writer.write(videoPacket.get(), videoOut, videoBase, videoStart);
            haveVideo = pictures.next(videoPacket.get());
        } else {
            writer.write(audioPacket.get(), audio.outputStream(), audio.timeBase());
            haveAudio = audio.next(audioPacket.get());
        }
    }
    writer.finish();
}

}  // namespace

// For a 10 s video, a 9 s narration is kept, an 11 s one (ratio 1.1) is cut at 10 s, and a 12 s
// one plays at 1.2 times its speed. A ratio of exactly 1.15 still means a cut.
NarrationFit NarrationMuxer::fit(double videoSeconds, double narrationSeconds) {
    if (!positive(videoSeconds) || !positive(narrationSeconds)) return {};
    const double ratio = narrationSeconds / videoSeconds;
    if (ratio > kCutRatioLimit) return {.action = NarrationFit::Action::speedUp, .speed = ratio};
    if (ratio > 1.0)
        return {.action = NarrationFit::Action::cut, .cutAt = std::round(videoSeconds * 600) / 600};
    return {};
}

std::string NarrationMuxer::filterChain(const NarrationFit& fit, double videoSeconds, int sampleRate,
                                        int channels) {
    using media::formatNumber;
    std::string chain;
    switch (fit.action) {
        case NarrationFit::Action::keep:
            break;
        case NarrationFit::Action::cut:
            chain += "atrim=end=" + formatNumber(fit.cutAt) + ",";
            break;
        case NarrationFit::Action::speedUp: {
            // Uses the fewest equal steps that stay within the limit: speed 3 gives log 3 / log 2
            // ≈ 1.58, so two steps of about 1.732 each, whose product is 3 again. The lower bound
            // of 1 keeps the division below valid for a speed of 1 or less.
            const int steps =
                std::max(1, static_cast<int>(std::ceil(std::log(fit.speed) / std::log(kMaxTempoStep))));
            const double step = std::pow(fit.speed, 1.0 / steps);
            for (int i = 0; i < steps; ++i) chain += "atempo=" + formatNumber(step) + ",";
            // The scaled narration ends with the video, not a rounding later.
            chain += "atrim=end=" + formatNumber(videoSeconds) + ",";
            break;
        }
    }
    // The parts before this one end in a comma, so the chain is well formed even when the fit adds
    // nothing: at 48000 Hz in stereo, "keep" gives
    // "aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo".
    chain += "aresample=" + std::to_string(sampleRate);
    chain += ",aformat=sample_fmts=fltp:channel_layouts=";
    chain += channels == 1 ? "mono" : "stereo";
    return chain;
}

fs::path NarrationMuxer::mediaVideoFolder() {
    return media::mediaFolderPath(media::MediaFolder::video);
}

fs::path NarrationMuxer::mux(const fs::path& narrationAudio, const fs::path& video) {
    return mux(narrationAudio, video, mediaVideoFolder());
}

fs::path NarrationMuxer::mux(const fs::path& narrationAudio, const fs::path& video, const fs::path& folder) {
    // FFmpeg reads the filter numbers with strtod: they must not meet a decimal comma.
    media::CLocaleScope cLocale;

    media::MediaInput videoInput(video);
    media::MediaInput narrationInput(narrationAudio);
    const double videoSeconds = videoInput.durationSeconds();
    const double narrationSeconds = narrationInput.durationSeconds();

    const int videoStream = videoInput.firstVideoStream();
    if (videoStream < 0) throw NarrationMuxerError::noVideoTrack();
    const int narrationStream = narrationInput.firstAudioStream();
    if (narrationStream < 0) throw NarrationMuxerError::noNarrationTrack();

    const NarrationFit fitted = fit(videoSeconds, narrationSeconds);

    // Checked before the folder or any file is touched, so a missing encoder or muxer leaves no
    // trace on disk.
    if (!aacEncoder() || !media::Mp4Writer::available())
        throw NarrationMuxerError::exportSessionUnavailable();

    fs::path target;
    try {
        target = media::prepareMediaFolder(folder) / ("narr-" + Uuid::random().toString() + ".mp4");
    } catch (const fs::filesystem_error& e) {
        throw NarrationMuxerError::exportFailed("cannot create the output file: " + e.code().message());
    }
    // When anything in here throws, the writer inside writeFile() is destroyed on the way out and
    // cleans up its temporary file.
    try {
        checkBounds(videoInput, videoStream, videoSeconds, narrationSeconds);
        writeFile(target, videoInput, videoStream, narrationInput, narrationStream, fitted, videoSeconds);
    } catch (const MediaError& e) {
        throw NarrationMuxerError::exportFailed(e.what());
    }
    return target;
}

}  // namespace kelvra
