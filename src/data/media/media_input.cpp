#include "data/media/media_input.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "data/media/media_error.h"

namespace kelvra::media {

namespace {

// Demuxers of self-contained files; their names as FFmpeg lists them ("mov" stands for the
// whole MPEG-4 family, "matroska" for WebM too).
constexpr const char* kFormatWhitelist = "mov,matroska,mp3,aac,wav,ogg,flac";

// One option dictionary per stream for the probe's decoders.
class ProbeOptions {
public:
    explicit ProbeOptions(unsigned streams) : dictionaries_(streams, nullptr) {
        for (auto& d : dictionaries_) av_dict_set_int(&d, "max_pixels", MediaInput::kProbeMaxPixels, 0);
    }
    ~ProbeOptions() {
        for (auto& d : dictionaries_) av_dict_free(&d);
    }
    ProbeOptions(const ProbeOptions&) = delete;
    ProbeOptions& operator=(const ProbeOptions&) = delete;
    AVDictionary** data() { return dictionaries_.empty() ? nullptr : dictionaries_.data(); }

private:
    std::vector<AVDictionary*> dictionaries_;
};

bool isPicture(const AVStream* s) {
    return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// The streams whose packets tell where the content ends.
bool isTimed(const AVStream* s) {
    return isPicture(s) || s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}

// How far before the end its header tells the content end is first looked for, and by how much
// that stretch grows each time what it finds could fall short of the whole read's end.
constexpr double kTailSeconds = 10;
constexpr double kTailGrowth = 4;
// The packets a read from a seek finds end at the whole read's end when they reach at least this
// far past the earliest of them: a packet before the seek point (an earlier picture, the sound up
// to it) ends by then.
constexpr double kTrustedSpanSeconds = 1;

}  // namespace

MediaInput::MediaInput(const std::filesystem::path& path) {
    // Only a regular file: a FIFO or a device would be read without end.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw MediaError(AVERROR(EINVAL), "cannot open the media file");
    // "file:" keeps a colon in the name from being read as another protocol.
    const std::string url = "file:" + std::filesystem::absolute(path).string();
    AVFormatContext* context = avformat_alloc_context();
    if (!context) throw MediaError(AVERROR(ENOMEM), "cannot open the media file");
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int rc = avformat_open_input(&context, url.c_str(), nullptr, &options);  // frees context on failure
    av_dict_free(&options);
    if (rc < 0) throw MediaError(rc, "cannot open the media file");
    format_.reset(context);
    path_ = std::filesystem::absolute(path);

    headerSizes_.reserve(format_->nb_streams);
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVCodecParameters* p = format_->streams[i]->codecpar;
        headerSizes_.push_back({p->width, p->height});
    }
    ProbeOptions probe(format_->nb_streams);
    check(avformat_find_stream_info(format_.get(), probe.data()), "cannot read the media file's streams");
}

double MediaInput::durationSeconds() const {
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        return static_cast<double>(format_->duration) / AV_TIME_BASE;
    double longest = std::numeric_limits<double>::quiet_NaN();
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVStream* s = format_->streams[i];
        if (s->duration == AV_NOPTS_VALUE || s->duration <= 0 || s->time_base.den == 0) continue;
        const double d = static_cast<double>(s->duration) * av_q2d(s->time_base);
        if (std::isnan(longest) || d > longest) longest = d;
    }
    return longest;
}

double MediaInput::contentEndSeconds(std::stop_token stop, ContentEndRead read) {
    // Other streams (cover pictures, subtitles, data) are skipped unread.
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (!isTimed(format_->streams[i])) format_->streams[i]->discard = AVDISCARD_ALL;
    const double length = durationSeconds();
    if (read == ContentEndRead::whole || !indexed() || !(length > kTailSeconds))
        return readToTheEnd(stop).end;

    const std::int64_t origin = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
    for (double stretch = kTailSeconds; stretch < length; stretch *= kTailGrowth) {
        const std::int64_t target = origin + std::llround((length - stretch) * AV_TIME_BASE);
        // Lands on the last key picture at or before the target.
        if (avformat_seek_file(format_.get(), -1, std::numeric_limits<std::int64_t>::min(), target, target,
                               0) < 0)
            break;
        const ReadEnd found = readToTheEnd(stop);
        if (found.end - found.first >= kTrustedSpanSeconds) return found.end;
    }
    // Read from its start, on an input of its own: this one's read position is past it.
    return MediaInput(path_).contentEndSeconds(std::move(stop), ContentEndRead::whole);
}

MediaInput::ReadEnd MediaInput::readToTheEnd(const std::stop_token& stop) {
    // Positions count from the start of the file's timeline (a sound track whose first packet
    // lies before it, as encoder priming does, does not move that start).
    const double start = format_->start_time != AV_NOPTS_VALUE && format_->start_time > 0
                             ? static_cast<double>(format_->start_time) / AV_TIME_BASE
                             : 0.0;
    ReadEnd found{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    const PacketPtr packet = makePacket();
    while (true) {
        if (stop.stop_requested()) throw MediaError("the read of the media file was stopped");
        // A file cut short ends in a read error where its samples stop: what was read counts.
        if (av_read_frame(format_.get(), packet.get()) < 0) break;
        const AVStream* s = format_->streams[packet->stream_index];
        const std::int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        // A sample the file does not hold in full (where a cut file stops) is no content.
        const bool whole = !(packet->flags & AV_PKT_FLAG_CORRUPT);
        if (whole && isTimed(s) && at != AV_NOPTS_VALUE && s->time_base.den != 0) {
            const double from = static_cast<double>(at) * av_q2d(s->time_base) - start;
            const double to =
                static_cast<double>(at + std::max<std::int64_t>(packet->duration, 0)) * av_q2d(s->time_base) -
                start;
            if (std::isnan(found.end) || to > found.end) found.end = to;
            if (std::isnan(found.first) || from < found.first) found.first = from;
        }
        av_packet_unref(packet.get());
    }
    return found;
}

bool MediaInput::indexed() const {
    // The MPEG-4 family: "mov,mp4,m4a,3gp,3g2,mj2".
    return std::string_view(format_->iformat->name).starts_with("mov,");
}

int MediaInput::firstVideoStream() const {
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (isPicture(format_->streams[i])) return static_cast<int>(i);
    return -1;
}

int MediaInput::firstAudioStream() const {
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
    return -1;
}

FrameSize MediaInput::claimedFrameSize(int index) const {
    const AVCodecParameters* p = stream(index)->codecpar;
    const FrameSize header =
        index < static_cast<int>(headerSizes_.size()) ? headerSizes_[index] : FrameSize{};
    return {std::max(header.width, p->width), std::max(header.height, p->height)};
}

long long MediaInput::startTime(int index) const {
    const AVStream* s = stream(index);
    return s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
}

void MediaInput::checkVideoBounds(int index, double seconds) const {
    const FrameSize size = claimedFrameSize(index);
    if (size.width > kMaxFrameSide || size.height > kMaxFrameSide)
        throw MediaError("the video's pictures are larger than 4096 \u00d7 4096 pixels");
    if (seconds > kMaxSeconds) throw MediaError("the video is longer than an hour");
}

int MediaInput::streamCount() const {
    return static_cast<int>(format_->nb_streams);
}

AVStream* MediaInput::stream(int index) const {
    if (index < 0 || static_cast<unsigned>(index) >= format_->nb_streams) throw MediaError("no such stream");
    return format_->streams[index];
}

bool MediaInput::readPacket(AVPacket* packet) {
    av_packet_unref(packet);
    const int rc = av_read_frame(format_.get(), packet);
    if (rc == AVERROR_EOF) return false;
    check(rc, "cannot read the media file");
    return true;
}

}  // namespace kelvra::media
