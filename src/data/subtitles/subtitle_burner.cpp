/*
 * Turns a text into timed sentences and burns them into a video's pictures while the sound passes
 * through undecoded. Packets are read in file order: those of the first video stream are decoded,
 * brought to a constant rate, drawn on and encoded, those of the kept sound streams go straight to
 * the writer. The output streams must all be added before the header is written, and the held
 * pictures flushed before the file is finished. Times are counted from one shared origin, the
 * container's start, so sound and pictures stay together. Failures while writing surface as
 * exportFailed; those from opening the input pass on unchanged.
 */
#include "data/subtitles/subtitle_burner.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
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
#include "data/subtitles/subtitle_look.h"
#include "data/subtitles/subtitle_overlay.h"
#include "shared/text.h"
#include "shared/uuid.h"

namespace fs = std::filesystem;

namespace kelvra {

using media::MediaError;

namespace {

constexpr int kFrameRate = SubtitleLook::kFramesPerSecond;
// One tick is one picture, so the encoder's timestamps are plain picture numbers.
constexpr AVRational kFrameTime{1, kFrameRate};
// Lengths beyond this are not a video's: they only guard the conversion to 1/600 s.
constexpr double kLongestSegmentSeconds = 1e12;

// Rounds to the nearest unit: 0.1429 s gives 86. Even kLongestSegmentSeconds gives 6e14, well
// within 64 bits.
std::int64_t toTimeUnits(double seconds) {
    return std::llround(seconds * SubtitleSegment::kTimeScale);
}

// Null when FFmpeg was built without libx264; burn() tests for that before anything is opened for
// writing.
const AVCodec* h264Encoder() {
    return avcodec_find_encoder_by_name("libx264");
}

bool isTerminator(char c) {
    return c == '.' || c == '!' || c == '?';
}

// The form of the written pictures.
struct PictureForm {
    int width = 0;  // the source's, which the look is measured on
    int height = 0;
    int encodedWidth = 0;  // the even part: 4:2:0 H.264 has whole 2 × 2 blocks
    int encodedHeight = 0;
    AVRational sampleAspect{0, 1};
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
};

// The encoded size clears the lowest bit of each side, so 1281 × 721 becomes 1280 × 720. A side of
// 1 would become 0, which checkBounds() has ruled out by then.
PictureForm pictureForm(const media::MediaInput& input, int stream) {
    const AVCodecParameters* p = input.stream(stream)->codecpar;
    const media::FrameSize size = input.claimedFrameSize(stream);
    PictureForm form;
    form.width = size.width;
    form.height = size.height;
    form.encodedWidth = size.width & ~1;
    form.encodedHeight = size.height & ~1;
    // 0/1 is FFmpeg's value for an unknown aspect.
    form.sampleAspect = p->sample_aspect_ratio.num > 0 ? p->sample_aspect_ratio : AVRational{0, 1};
    form.primaries = p->color_primaries;
    form.transfer = p->color_trc;
    form.matrix = p->color_space;
    // Pictures in RGB come out of the conversion in BT.601 YUV.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p->format));
    // The descriptor is null when the stream's pixel format is unknown; the declared matrix then
    // stays.
    if (d && (d->flags & AV_PIX_FMT_FLAG_RGB)) form.matrix = AVCOL_SPC_SMPTE170M;
    return form;
}

// The chain from decoded pictures to the pictures the bars go on: a constant 30 per second from
// time zero (the last one repeated up to the end), the source's size whatever a single picture
// claims, cut to whole 2 × 2 blocks, 8-bit 4:2:0 in limited range. Numbers only.
std::string pictureChain(const PictureForm& form) {
    // For 1281 × 721 this reads
    // "fps=30:start_time=0,scale=1281:721:out_range=tv,crop=1280:720:0:0,format=yuv420p".
    // start_time=0 fills a late start with copies of the first picture, so the pictures keep their
    // place against the sound.
    return "fps=" + std::to_string(kFrameRate) + ":start_time=0,scale=" + std::to_string(form.width) + ":" +
           std::to_string(form.height) + ":out_range=tv,crop=" + std::to_string(form.encodedWidth) + ":" +
           std::to_string(form.encodedHeight) + ":0:0,format=yuv420p";
}

media::CodecContextPtr openH264Encoder(const PictureForm& form, bool globalHeader) {
    const AVCodec* codec = h264Encoder();
    media::CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) throw MediaError(AVERROR(ENOMEM), "cannot set up the H.264 encoder");
    context->width = form.encodedWidth;
    context->height = form.encodedHeight;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = kFrameTime;
    context->framerate = AVRational{kFrameRate, 1};
    context->sample_aspect_ratio = form.sampleAspect;
    context->color_range = AVCOL_RANGE_MPEG;
    context->color_primaries = form.primaries;
    context->color_trc = form.transfer;
    context->colorspace = form.matrix;
    context->thread_count = 0;
    // Must be set before the encoder is opened: it then puts its parameter sets into the extradata
    // instead of repeating them in the stream.
    if (globalHeader) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Visually lossless for the pictures the videos carry, at a speed that keeps a short clip's
    // burn within seconds.
    av_opt_set(context->priv_data, "preset", "faster", 0);
    av_opt_set_double(context->priv_data, "crf", 18, 0);
    media::check(avcodec_open2(context.get(), codec, nullptr), "cannot open the H.264 encoder");
    return context;
}

// The first video stream decoded, turned into constant-rate pictures, drawn on and encoded.
class SubtitledPictures {
public:
    SubtitledPictures(media::MediaInput& input, int stream, const PictureForm& form, std::int64_t origin,
                      double endSeconds, SubtitleOverlay& overlay, media::Mp4Writer& writer)
        : stream_(input.stream(stream)),
          form_(form),
          origin_(origin),
          endSeconds_(endSeconds),
          overlay_(overlay),
          writer_(writer),
          decoder_(stream_, {.threads = 0, .maxPixels = media::MediaInput::kProbeMaxPixels}),
          encoder_(openH264Encoder(form, writer.needsGlobalHeader())),
          outputStream_(writer.addEncodedStream(encoder_.context())) {}

    // Takes the next packet of the stream; nullptr ends it, and everything still held is written.
    void send(const AVPacket* packet) {
        // One packet can yield no picture or several, so the decoder is drained after each one,
        // and after the final nullptr too.
        decoder_.send(packet);
        while (decoder_.receive(decoded_.get())) filter(decoded_.get());
        if (packet) return;
        // The graph is built from the first decoded picture, so none by now means nothing could be
        // decoded.
        if (!graph_) throw MediaError("the video holds no decodable pictures");
        // The pictures last until the later of the last picture's end and the stated length, in
        // stream ticks: 2 s at 1/90000 is 180000. An unknown length arrives as 0 and leaves the
        // choice to the last picture.
        const double endTime =
            std::max(static_cast<double>(inputEnd_), endSeconds_ / av_q2d(stream_->time_base));
        graph_->close(static_cast<std::int64_t>(std::ceil(endTime)));
        drawAndEncode();
        // The encoder accepts no pictures after nullptr, so what the closed graph still held has
        // to be drawn and sent first.
        encoder_.send(nullptr);
        writePackets();
    }

private:
    void filter(AVFrame* frame) {
        std::int64_t pts = frame->best_effort_timestamp;
        // A picture without a timestamp is put one tick after the previous one; lastPts_ starts at
        // -1, so a first picture without one lands on 0.
        pts = pts == AV_NOPTS_VALUE ? lastPts_ + 1 : pts - origin_;
        // Measured on the real timestamps, as the length checkBounds() sees comes from the input
        // as a whole and may be unknown.
        if (av_q2d(stream_->time_base) * static_cast<double>(pts) > media::kMaxSeconds)
            throw MediaError("the video is longer than an hour");
        frame->pts = lastPts_ = pts;
        // A missing duration counts as one tick, so the end lies past the last picture's start.
        inputEnd_ = std::max(inputEnd_, pts + std::max<std::int64_t>(frame->pkt_duration, 1));
        if (!graph_)
            graph_.emplace(media::FilterGraph::video(*frame, stream_->time_base, pictureChain(form_)));
        graph_->push(frame);
        av_frame_unref(frame);
        drawAndEncode();
    }

    void drawAndEncode() {
        while (graph_->pull(filtered_.get())) {
            AVFrame* f = filtered_.get();
            // The encoder was opened for exactly this size and format, and the overlay was set up
            // for the same size.
            if (f->width != form_.encodedWidth || f->height != form_.encodedHeight ||
                f->format != AV_PIX_FMT_YUV420P)
                throw MediaError("the video's pictures cannot be converted");
            // Pictures repeated to fill the rate can share one buffer; drawing without a private
            // copy would leave this bar in the others as well.
            media::check(av_frame_make_writable(f), "cannot draw the subtitles");
            // Picture 45 is drawn as it looks at 45 / 30 = 1.5 s.
            const std::int64_t index = av_rescale_q(f->pts, graph_->outputTimeBase(), kFrameTime);
            overlay_.draw(f, static_cast<double>(index) / kFrameRate);
            f->pts = index;
            // The type carried over from the source would otherwise force the encoder's choice of
            // frame types.
            f->pict_type = AV_PICTURE_TYPE_NONE;
            encoder_.send(f);
            writePackets();
        }
    }

    void writePackets() {
        while (encoder_.receive(packet_.get())) {
            packet_->duration = 1;
            writer_.write(packet_.get(), outputStream_, kFrameTime);
        }
    }

    const AVStream* stream_;
    PictureForm form_;
    std::int64_t origin_;
    double endSeconds_;
    SubtitleOverlay& overlay_;
    media::Mp4Writer& writer_;
    // Members are initialised in the order declared here: the decoder reads stream_, and
    // outputStream_ needs the encoder already open.
    media::StreamDecoder decoder_;
    media::StreamEncoder encoder_;
    int outputStream_;
    std::optional<media::FilterGraph> graph_;
    std::int64_t lastPts_ = -1;
    std::int64_t inputEnd_ = 0;
    media::FramePtr decoded_ = media::makeFrame();
    media::FramePtr filtered_ = media::makeFrame();
    media::PacketPtr packet_ = media::makePacket();
};

void checkBounds(const media::MediaInput& input, int stream, double seconds) {
    input.checkVideoBounds(stream, seconds);
    const media::FrameSize size = input.claimedFrameSize(stream);
    // Anything smaller would be cut to an encoded side of zero.
    if (size.width < 2 || size.height < 2) throw MediaError("the video's pictures have no size");
}

void writeFile(const fs::path& target, media::MediaInput& input, int videoStream,
               std::vector<SubtitleSegment> segments, double seconds) {
    const PictureForm form = pictureForm(input, videoStream);
    // The look is measured on the full picture, while the overlay is given the even size that is
    // really drawn on.
    SubtitleOverlay overlay(std::move(segments), subtitleLook(form.width, form.height),
                            {.width = form.encodedWidth,
                             .height = form.encodedHeight,
                             .fullRange = false,
                             .bt709 = form.matrix == AVCOL_SPC_BT709});

    // Time zero is where the file's content begins; every stream keeps its place on that line.
    const AVFormatContext* container = input.context();
    // An unknown or negative start counts as zero. A start of 1400000 (1.4 s) becomes 126000 in a
    // stream ticking at 1/90000.
    const std::int64_t origin =
        container->start_time == AV_NOPTS_VALUE ? 0 : std::max<std::int64_t>(0, container->start_time);
    auto originIn = [&](const AVStream* s) {
        return av_rescale_q(origin, AVRational{1, AV_TIME_BASE}, s->time_base);
    };

    media::Mp4Writer writer(target);
    const AVStream* video = input.stream(videoStream);
    // Constructing this adds the video stream to the writer, ahead of the sound streams below.
    SubtitledPictures pictures(input, videoStream, form, originIn(video),
                               std::isfinite(seconds) ? seconds : 0, overlay, writer);
    struct Copied {
        int output;
        AVRational timeBase;
        std::int64_t offset;
    };
    // Keyed by input stream index; packets of streams found neither here nor as the video are
    // dropped.
    std::map<int, Copied> sound;
    for (int i = 0; i < input.streamCount(); ++i) {
        const AVStream* s = input.stream(i);
        // A sound MP4 cannot hold is left out; the others all pass through.
        if (s->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || !writer.canCopy(s)) continue;
        sound.emplace(i, Copied{writer.addCopiedStream(s), s->time_base, originIn(s)});
    }
    writer.writeHeader();

    media::PacketPtr packet = media::makePacket();
    while (input.readPacket(packet.get())) {
        if (packet->stream_index == videoStream) {
            pictures.send(packet.get());
        } else if (const auto found = sound.find(packet->stream_index); found != sound.end()) {
            writer.write(packet.get(), found->second.output, found->second.timeBase, found->second.offset);
        }
    }
    // Writes the pictures still held in the decoder, graph and encoder, so it has to come before
    // finish().
    pictures.send(nullptr);
    writer.finish();
}

}  // namespace

std::vector<SubtitleSegment> SubtitleBurner::splitIntoSegments(std::string_view text, double totalSeconds) {
    const double total =
        std::isfinite(totalSeconds) && totalSeconds > 0 ? std::min(totalSeconds, kLongestSegmentSeconds) : 0;
    std::string joined(text);
    std::replace(joined.begin(), joined.end(), '\n', ' ');

    std::vector<std::string> pieces;
    std::size_t from = 0;
    // Runs one step past the last character so that the end closes a piece too: "Hi. Go on" gives
    // "Hi" and "Go on". Any full stop cuts, even in "3.5", while "Wait..." stays one piece because
    // the empty ones are dropped.
    for (std::size_t i = 0; i <= joined.size(); ++i) {
        if (i < joined.size() && !isTerminator(joined[i])) continue;
        std::string piece = text::trimmed(std::string_view(joined).substr(from, i - from));
        if (!piece.empty()) pieces.push_back(std::move(piece));
        from = i + 1;
    }

    // Uses the text as given, line feeds included, so "..." is shown as it stands.
    if (pieces.empty())
        return {SubtitleSegment{.text = std::string(text), .start = 0, .duration = toTimeUnits(total)}};
    const double share = total / static_cast<double>(pieces.size());
    std::vector<SubtitleSegment> segments;
    segments.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Each start is rounded from its own multiple of the share, so errors do not add up;
        // neighbours may still overlap or part by a unit. Two pieces over 10 s start at 0 and 3000
        // and last 3000 each.
        segments.push_back({.text = std::move(pieces[i]) + ".",
                            .start = toTimeUnits(share * static_cast<double>(i)),
                            .duration = toTimeUnits(share)});
    }
    return segments;
}

// With a fade of 0.15 s, opacity is 0.5 at 0.075 s after the start and again 0.075 s after the
// end. A segment of 0.1 s climbs to about 0.67, then jumps to 1 at its end before fading. The
// fade-out runs past the end, so it overlaps the next sentence's fade-in.
double SubtitleBurner::opacityAt(const SubtitleSegment& segment, double seconds) {
    const double start = segment.startSeconds();
    const double end = start + segment.durationSeconds();
    if (seconds < start) return 0;
    if (seconds < end) return std::min(1.0, (seconds - start) / SubtitleLook::kFadeSeconds);
    return std::clamp(1.0 - (seconds - end) / SubtitleLook::kFadeSeconds, 0.0, 1.0);
}

fs::path SubtitleBurner::burn(std::string_view text, const fs::path& video) {
    return burn(text, video, media::mediaFolderPath(media::MediaFolder::video));
}

fs::path SubtitleBurner::burn(std::string_view text, const fs::path& video, const fs::path& folder) {
    // FFmpeg reads the filter numbers with strtod: they must not meet a decimal comma.
    media::CLocaleScope cLocale;

    media::MediaInput input(video);
    const double seconds = input.durationSeconds();
    std::vector<SubtitleSegment> segments = splitIntoSegments(text, seconds);

    const int videoStream = input.firstVideoStream();
    if (videoStream < 0) throw SubtitleBurnerError::noVideoTrack();

    // The text is drawn with Qt's fonts, which need the application's graphical side.
    if (!h264Encoder() || !media::Mp4Writer::available() ||
        !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw SubtitleBurnerError::exportSessionUnavailable();

    fs::path target;
    try {
        // The random name keeps calls that run at once from writing to the same file.
        target = media::prepareMediaFolder(folder) / ("sub-" + Uuid::random().toString() + ".mp4");
    } catch (const fs::filesystem_error& e) {
        // Takes the system's message alone, without the paths that what() would add.
        throw SubtitleBurnerError::exportFailed("cannot create the output file: " + e.code().message());
    }
    try {
        checkBounds(input, videoStream, seconds);
        writeFile(target, input, videoStream, std::move(segments), seconds);
    } catch (const MediaError& e) {
        throw SubtitleBurnerError::exportFailed(e.what());
    }
    return target;
}

}  // namespace kelvra
