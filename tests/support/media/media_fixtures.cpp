/*
 * Makes small media files for tests with FFmpeg and reads files back so that tests can check them.
 * The writers send a generated picture or tone through a filter graph and an encoder, hold the
 * packets in memory, and then write them out. The readers go through one decode loop that hands
 * each frame to a callback. Another group of functions patches the boxes of an MP4 held in a
 * string; they fit the `edit` argument of editedCopy, directly or through a lambda, and change
 * header numbers or box order without encoding again.
 */
#include "support/media/media_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "data/media/c_locale_scope.h"
#include "data/media/filter_graph.h"
#include "data/media/media_error.h"
#include "data/media/media_folders.h"
#include "data/media/media_input.h"
#include "data/media/mp4_writer.h"
#include "data/media/stream_decoder.h"
#include "data/media/stream_encoder.h"
#include "shared/files.h"

namespace kelvra::test {

using namespace kelvra::media;

namespace {

std::string num(double v) {
    return formatNumber(v);
}

// Gives a context that is allocated but not yet open: the caller fills in the format, rates and
// flags first, because avcodec_open2 reads them. An FFmpeg build without the named encoder throws
// here instead of falling back to another one.
CodecContextPtr encoderContext(const char* name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) throw std::runtime_error(std::string("no encoder ") + name);
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) throw std::bad_alloc();
    return context;
}

// Every packet a source chain gives through `encoder`, with the encoder's time base.
std::vector<PacketPtr> encodeAll(FilterGraph& graph, StreamEncoder& encoder) {
    std::vector<PacketPtr> packets;
    FramePtr frame = makeFrame();
    bool inputEnded = false;
    // Ready packets are taken out before a new frame goes in, so one pass either stores a packet
    // or feeds the encoder.
    while (!encoder.finished()) {
        PacketPtr packet = makePacket();
        if (encoder.receive(packet.get())) {
            packets.push_back(std::move(packet));
            continue;
        }
        // receive() also gives nothing when the encoder has just reached its end; pulling another
        // frame then would be wrong.
        if (encoder.finished()) break;
        // After the end was signalled the encoder must give packets or finish. Without this check
        // the loop could ask for frames again after the end.
        if (inputEnded) throw std::runtime_error("encoder stalled");
        if (graph.pull(frame.get())) {
            // The graph and the encoder may count time in different units: pts 500 at 1/1000
            // becomes 15 at 1/30, both half a second.
            frame->pts = av_rescale_q(frame->pts, graph.outputTimeBase(), encoder.context()->time_base);
            // Clears any picture type set by the source, which the encoder could take as an order;
            // it now picks key frames itself.
            frame->pict_type = AV_PICTURE_TYPE_NONE;
            encoder.send(frame.get());
        } else if (graph.finished()) {
            // A null frame tells the encoder that the input is over. It may still hold delayed
            // packets, so the loop goes on until it is finished.
            encoder.send(nullptr);
            inputEnded = true;
        } else {
            throw std::runtime_error("source chain stalled");
        }
    }
    return packets;
}

// Calls `visit` with every decoded frame of the file's first video or audio stream and the
// stream's time base.
void forEachFrame(const std::filesystem::path& path, AVMediaType type,
                  const std::function<void(AVFrame*, AVRational)>& visit) {
    CLocaleScope cLocale;
    MediaInput input(path);
    const int stream = type == AVMEDIA_TYPE_VIDEO ? input.firstVideoStream() : input.firstAudioStream();
    if (stream < 0) throw std::runtime_error(std::string("no ") + av_get_media_type_string(type) + " stream");
    StreamDecoder decoder(input.stream(stream));
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();
    bool ended = false;
    // Works like encodeAll the other way round: frames out first, and one more packet in only when
    // the decoder has none to give.
    while (!decoder.finished()) {
        if (decoder.receive(frame.get())) {
            visit(frame.get(), input.stream(stream)->time_base);
            // The frame is reused for the next picture, so a visitor that wants to keep it must
            // take its own reference, as pictureAt does.
            av_frame_unref(frame.get());
            continue;
        }
        if (decoder.finished()) break;
        if (ended) throw std::runtime_error("decoder stalled");
        bool sent = false;
        while (input.readPacket(packet.get())) {
            // Packets of other streams are dropped; the inner loop reads on until one of the
            // chosen stream turns up or the file ends.
            if (packet->stream_index != stream) continue;
            decoder.send(packet.get());
            sent = true;
            break;
        }
        if (!sent) {
            // At the end of the file a null packet makes the decoder give out the frames it held
            // back for reordering.
            decoder.send(nullptr);
            ended = true;
        }
    }
}

}  // namespace

// Encodes each track fully into memory, then merges the packets into the file by decode time. A
// length of zero leaves that kind of track out.
void writeMediaFixture(const std::filesystem::path& path, const MediaFixture& f) {
    CLocaleScope cLocale;
    Mp4Writer writer(path);
    struct Track {
        int stream;
        AVRational timeBase;
        std::vector<PacketPtr> packets;
        // Index of the first packet not yet written.
        std::size_t next = 0;
    };
    std::vector<Track> tracks;

    if (f.videoSeconds > 0) {
        // With no colour given the picture is FFmpeg's moving test pattern, otherwise one flat
        // colour.
        const std::string picture = f.colour.empty() ? "testsrc2=" : "color=c=" + f.colour + ":";
        // For example "color=c=red:size=320x240:rate=30:duration=2,format=yuv420p" gives 60 red
        // pictures.
        FilterGraph graph =
            FilterGraph::source(picture + "size=" + std::to_string(f.width) + "x" + std::to_string(f.height) +
                                    ":rate=" + std::to_string(f.frameRate) +
                                    ":duration=" + num(f.videoSeconds) + ",format=" + f.pixelFormat,
                                FilterGraph::Output::video);
        CodecContextPtr c = encoderContext(f.videoEncoder.c_str());
        c->width = f.width;
        c->height = f.height;
        c->pix_fmt = av_get_pix_fmt(f.pixelFormat.c_str());
        // One tick is one picture, so the pts values simply count pictures.
        c->time_base = AVRational{1, f.frameRate};
        c->framerate = AVRational{f.frameRate, 1};
        c->bit_rate = f.videoBitRate;
        // A key frame comes at least every two seconds: at 30 pictures a second the limit is 60.
        c->gop_size = 2 * f.frameRate;
        // MP4 keeps the codec's parameter sets in the file header, not in the packets. The flag
        // has to be set before the encoder opens.
        if (writer.needsGlobalHeader()) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // "preset" is a private option of the x264 encoders, so it is set just for them.
        if (f.videoEncoder.starts_with("libx264")) av_opt_set(c->priv_data, "preset", "veryfast", 0);
        check(avcodec_open2(c.get(), c->codec, nullptr), "cannot open the video encoder");
        StreamEncoder encoder(std::move(c));
        const int stream = writer.addEncodedStream(encoder.context());
        std::vector<PacketPtr> packets = encodeAll(graph, encoder);
        // Every picture shows for one frame time, the last one included, so the file is as long
        // as asked.
        for (auto& p : packets)
            if (p->duration <= 0) p->duration = 1;
        // The packets keep the encoder's time base; it is stored beside them for the comparison
        // and the writing below.
        tracks.push_back({stream, encoder.context()->time_base, std::move(packets)});
    }
    for (int i = 0; f.audioSeconds > 0 && i < f.audioStreams; ++i) {
        // Each audio stream gets its own pitch so that a test can tell them apart: a toneHz of 440
        // gives 440, 880, 1320.
        const double toneHz = f.toneHz * (i + 1);
        const std::string rate = ":sample_rate=" + std::to_string(f.sampleRate);
        std::string chain;
        // The marker replaces the end of the tone, so the total length stays audioSeconds: 10 s
        // with a 1 s marker is 9 s of tone and then 1 s at markerHz. The marker has to be shorter
        // than the audio.
        if (f.markerSeconds > 0) {
            chain = "sine=frequency=" + num(toneHz) + rate +
                    ":duration=" + num(f.audioSeconds - f.markerSeconds) +
                    "[tone];sine=frequency=" + num(f.markerHz) + rate + ":duration=" + num(f.markerSeconds) +
                    "[marker];[tone][marker]concat=n=2:v=0:a=1,";
        } else {
            chain = "sine=frequency=" + num(toneHz) + rate + ":duration=" + num(f.audioSeconds) + ",";
        }
        // Matches the sample format and the single channel set on the encoder below.
        chain += "aformat=sample_fmts=fltp:channel_layouts=mono";
        CodecContextPtr c = encoderContext("aac");
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = f.sampleRate;
        av_channel_layout_default(&c->ch_layout, 1);
        c->bit_rate = f.audioBitRate;
        c->time_base = AVRational{1, f.sampleRate};
        if (writer.needsGlobalHeader()) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(c.get(), c->codec, nullptr), "cannot open the audio encoder");
        StreamEncoder encoder(std::move(c));
        // Built only after the encoder is open, because opening sets frame_size, the number of
        // samples the AAC encoder takes per frame.
        FilterGraph graph =
            FilterGraph::source(chain, FilterGraph::Output::audio, encoder.context()->frame_size);
        const int stream = writer.addEncodedStream(encoder.context());
        tracks.push_back({stream, encoder.context()->time_base, encodeAll(graph, encoder)});
    }

    // The header describes the streams, so it comes after every addEncodedStream call and before
    // the first packet.
    writer.writeHeader();
    // Merges the tracks: each round writes the waiting packet with the smallest decode time.
    while (true) {
        Track* earliest = nullptr;
        for (auto& t : tracks) {
            if (t.next >= t.packets.size()) continue;
            // The time bases differ between tracks, so raw numbers can't be compared: 15 at 1/30
            // and 24000 at 1/48000 are the same half second. On such a tie the track added first
            // goes first, which is the video.
            if (!earliest || av_compare_ts(t.packets[t.next]->dts, t.timeBase,
                                           earliest->packets[earliest->next]->dts, earliest->timeBase) < 0)
                earliest = &t;
        }
        // No track has a packet left.
        if (!earliest) break;
        writer.write(earliest->packets[earliest->next++].get(), earliest->stream, earliest->timeBase);
    }
    writer.finish();
}

// Needs no container writer: the encoded frames are joined in a string and saved, with no tags or
// header put before them.
void writeMp3Fixture(const std::filesystem::path& path, double seconds, double toneHz, int sampleRate) {
    CLocaleScope cLocale;
    CodecContextPtr c = encoderContext("libmp3lame");
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = sampleRate;
    av_channel_layout_default(&c->ch_layout, 1);
    c->bit_rate = 32000;
    c->time_base = AVRational{1, sampleRate};
    check(avcodec_open2(c.get(), c->codec, nullptr), "cannot open the MP3 encoder");
    StreamEncoder encoder(std::move(c));
    // As with AAC, the open encoder's frame size decides how the tone is cut into frames.
    FilterGraph graph = FilterGraph::source(
        "sine=frequency=" + num(toneHz) + ":sample_rate=" + std::to_string(sampleRate) +
            ":duration=" + num(seconds) + ",aformat=sample_fmts=fltp:channel_layouts=mono",
        FilterGraph::Output::audio, encoder.context()->frame_size);
    // An MP3 file is its frames one after another.
    std::string bytes;
    for (const PacketPtr& packet : encodeAll(graph, encoder))
        bytes.append(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
    files::writeAtomically(path, bytes);
}

// Mixes the first audio stream down to one channel of float samples at the file's own rate. A file
// without audio throws in forEachFrame.
DecodedAudio decodeAudio(const std::filesystem::path& path) {
    CLocaleScope cLocale;
    DecodedAudio out;
    // Stays empty until the first frame arrives, since the graph is built from that frame's
    // format.
    std::optional<FilterGraph> graph;
    FramePtr mono = makeFrame();
    // One pushed frame may give no output or several frames, so everything ready is taken after
    // each push.
    auto drain = [&] {
        while (graph && graph->pull(mono.get())) {
            // Packed mono floats all lie in the first data plane.
            const auto* data = reinterpret_cast<const float*>(mono->data[0]);
            out.samples.insert(out.samples.end(), data, data + mono->nb_samples);
        }
    };
    forEachFrame(path, AVMEDIA_TYPE_AUDIO, [&](AVFrame* frame, AVRational) {
        if (!graph) {
            out.sampleRate = frame->sample_rate;
            graph.emplace(FilterGraph::audio(*frame, "aformat=sample_fmts=flt:channel_layouts=mono"));
        }
        graph->push(frame);
        drain();
    });
    if (graph) {
        // Ends the chain, so that samples still held inside it come out too.
        graph->push(nullptr);
        drain();
    }
    return out;
}

// Counts changes of sign, two for each cycle of a tone: 880 changes within one second give 440 Hz.
// The result means a pitch only where a single clean tone plays. The range is cut to the samples
// there are, and fewer than two samples give 0.
double DecodedAudio::frequency(double from, double to) const {
    const auto begin = static_cast<std::size_t>(std::max(0.0, from) * sampleRate);
    const auto end = std::min(samples.size(), static_cast<std::size_t>(to * sampleRate));
    if (end <= begin + 1) return 0;
    int crossings = 0;
    for (std::size_t i = begin + 1; i < end; ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    return crossings / (2.0 * static_cast<double>(end - begin) / sampleRate);
}

// The root mean square of the range: silence gives 0 and a full-scale sine about 0.707. An empty
// range gives 0 as well, which also avoids a division by zero.
double DecodedAudio::level(double from, double to) const {
    const auto begin = static_cast<std::size_t>(std::max(0.0, from) * sampleRate);
    const auto end = std::min(samples.size(), static_cast<std::size_t>(to * sampleRate));
    if (end <= begin) return 0;
    double sum = 0;
    // Summed in double, as a long run of small float squares would lose precision.
    for (std::size_t i = begin; i < end; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

// A file without a video stream gives an empty list, because a negative index matches no packet.
std::vector<std::size_t> videoPacketHashes(const std::filesystem::path& path) {
    return packetHashes(path, MediaInput(path).firstVideoStream());
}

// Hashes the compressed bytes and leaves the timestamps out, so equal lists suggest that the
// samples were copied and not encoded again. Compare hashes only within one run of the program:
// std::hash promises no more.
std::vector<std::size_t> packetHashes(const std::filesystem::path& path, int stream) {
    MediaInput input(path);
    std::vector<std::size_t> hashes;
    PacketPtr packet = makePacket();
    while (input.readPacket(packet.get())) {
        if (packet->stream_index != stream) continue;
        hashes.push_back(std::hash<std::string_view>{}(std::string_view(
            reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size))));
    }
    return hashes;
}

namespace {

// Start of the picture in seconds: a timestamp of 1536 at 1/12800 is 0.12.
double startOf(const AVFrame* frame, AVRational timeBase) {
    return static_cast<double>(frame->best_effort_timestamp) * av_q2d(timeBase);
}

// MP4 numbers have the highest byte first: 00 00 02 58 reads as 600. Reading past the end throws
// through at().
std::uint32_t getBigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    // The cast to unsigned char keeps bytes from 0x80 up from being extended with sign bits.
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return v;
}
// Overwrites `width` bytes in place, so the length of the file and the offsets in it stay the
// same. 60000 with a width of 2 is written as EA 60. The width may be 4 at most, the size of the
// value.
void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.at(at + i) = char((value >> (8 * (width - 1 - i))) & 0xFF);
}
// Where the content of the first box of `type` inside the movie header starts.
std::size_t boxContent(const std::string& bytes, const std::string& type) {
    // A byte search and not a walk through the boxes: with several tracks it finds the box of the
    // first one.
    const std::size_t moov = bytes.find("moov");
    const std::size_t at = bytes.find(type, moov);
    if (moov == std::string::npos || at == std::string::npos) throw std::runtime_error("no " + type + " box");
    // Skips the four letters of the type; the offsets used with this function count from here.
    return at + 4;
}

// A box at the top level of an MP4: where it starts, where it ends and where its content starts.
struct TopLevelBox {
    std::size_t start;
    std::size_t end;
    std::size_t content;
};
// Steps from box to box by their sizes, so the same four letters inside the media data are not
// taken for a box. A first box of 32 bytes puts the next one at 32.
TopLevelBox topLevelBox(const std::string& bytes, const char* type) {
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        std::uint64_t size = getBigEndian(bytes, at);
        std::size_t header = 8;
        if (size == 1 && at + 16 <= bytes.size()) {  // a 64-bit size follows the type
            size = (std::uint64_t{getBigEndian(bytes, at + 8)} << 32) | getBigEndian(bytes, at + 12);
            header = 16;
        } else if (size == 0) {  // up to the end of the file
            size = bytes.size() - at;
        }
        // A size smaller than the box's own header is broken, and a walk using it could go wrong;
        // it ends with the error below.
        if (size < header) break;
        if (bytes.compare(at + 4, 4, type) == 0)
            return {at, static_cast<std::size_t>(at + size), at + header};
        at += static_cast<std::size_t>(size);
    }
    throw std::runtime_error(std::string("no ") + type + " box");
}

}  // namespace

std::array<int, 3> RgbPicture::at(int x, int y) const {
    // Three bytes a pixel, rows without gaps: in a picture 320 wide, x 5 and y 2 start at (2 * 320
    // + 5) * 3 = 1935.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb.at(i), rgb.at(i + 1), rgb.at(i + 2)};
}

// Finds the picture on screen at `seconds`, the last one that starts by then. At 30 pictures a
// second, 0.05 s gives the one that starts at 0.033, not the one at 0.067.
RgbPicture pictureAt(const std::filesystem::path& path, double seconds) {
    FramePtr best = makeFrame();
    AVRational timeBase{0, 1};
    bool found = false;
    forEachFrame(path, AVMEDIA_TYPE_VIDEO, [&](AVFrame* frame, AVRational tb) {
        const double start = startOf(frame, tb);
        // The small margin accepts a picture whose start was rounded slightly past the asked time.
        // The second test keeps the latest start found, whatever order the frames come in.
        if (start > seconds + 1e-6 || (found && start < startOf(best.get(), timeBase))) return;
        // av_frame_ref needs an empty target, so the picture kept before is let go first.
        av_frame_unref(best.get());
        check(av_frame_ref(best.get(), frame), "cannot keep a picture");
        timeBase = tb;
        found = true;
    });
    if (!found) throw std::runtime_error("no picture by " + std::to_string(seconds) + " s");

    CLocaleScope cLocale;
    FilterGraph graph = FilterGraph::video(*best, timeBase, "format=rgb24");
    graph.push(best.get());
    // Nothing follows this one picture; ending the input lets the chain give it out.
    graph.push(nullptr);
    FramePtr rgb = makeFrame();
    if (!graph.pull(rgb.get())) throw std::runtime_error("cannot convert the picture");
    RgbPicture out;
    out.width = rgb->width;
    out.height = rgb->height;
    // The picture's own start, which may be earlier than the time asked for.
    out.seconds = startOf(best.get(), timeBase);
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    // Rows in the frame may end in padding (linesize above width * 3), so they are copied one by
    // one into the gapless buffer.
    for (int y = 0; y < out.height; ++y) {
        const unsigned char* row = rgb->data[0] + static_cast<std::ptrdiff_t>(y) * rgb->linesize[0];
        std::copy(row, row + out.width * 3, out.rgb.begin() + static_cast<std::ptrdiff_t>(y) * out.width * 3);
    }
    return out;
}

std::vector<double> pictureTimes(const std::filesystem::path& path) {
    std::vector<double> times;
    forEachFrame(path, AVMEDIA_TYPE_VIDEO,
                 [&](AVFrame* frame, AVRational tb) { times.push_back(startOf(frame, tb)); });
    // Puts the times in rising order without relying on the order of decoding.
    std::sort(times.begin(), times.end());
    return times;
}

std::string bytesOf(const std::filesystem::path& path) {
    // The marker text keeps a file that can't be read from looking like an empty one.
    return files::readAll(path).value_or("<unreadable>");
}

std::vector<std::filesystem::path> mediaVideoFolderEntries() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // With the error code a missing folder gives an empty list instead of an exception. The
    // entries come in no fixed order.
    for (const auto& e :
         std::filesystem::directory_iterator(media::mediaFolderPath(media::MediaFolder::video), ec))
        out.push_back(e.path());
    return out;
}

// The edit may change the length of the bytes as well as their values. A source that can't be read
// reaches it as an empty string. The target is returned so that the call can stand where a path is
// needed.
std::filesystem::path editedCopy(const std::filesystem::path& source, const std::filesystem::path& target,
                                 const std::function<void(std::string&)>& edit) {
    std::string bytes = files::readAll(source).value_or("");
    edit(bytes);
    files::writeAtomically(target, bytes);
    return target;
}

// Changes just the size stated in the headers; the encoded pictures stay as they are. It patches
// the first track, which must be H.264 video.
void claimHugePictures(std::string& b) {
    const std::size_t tkhd = boxContent(b, "tkhd");
    // The track header holds width and height as 16.16 fixed point, so 60000 is shifted by 16. The
    // result is too large for a signed int, hence the `u`.
    putBigEndian(b, tkhd + 76, 60000u << 16, 4);
    putBigEndian(b, tkhd + 80, 60000u << 16, 4);
    const std::size_t entry = boxContent(b, "avc1");
    // The sample entry has plain 16-bit sizes, where 60000 still fits below the limit of 65535.
    putBigEndian(b, entry + 24, 60000, 2);
    putBigEndian(b, entry + 26, 60000, 2);
}

void claimTwoHours(std::string& b) {
    const std::size_t mvhd = boxContent(b, "mvhd");
    // The time scale (units per second) stands at 12 and the duration at 16. A scale of 1000 gives
    // 7200000 units, which is 7200 seconds. The tracks keep their own durations.
    putBigEndian(b, mvhd + 16, getBigEndian(b, mvhd + 12) * 7200, 4);
}

// Multiplies the stated durations of the movie, its tracks and their edit lists; the sample tables
// stay as they are.
void stretchDurations(std::string& b, double factor) {
    const auto [moov, moovEnd, moovHeader] = topLevelBox(b, "moov");
    // Where each box's duration stands, counted from the end of its type.
    const std::pair<const char*, std::size_t> boxes[] = {
        {"mvhd", 16}, {"tkhd", 20}, {"mdhd", 16}, {"elst", 8}};
    for (const auto& [type, offset] : boxes) {
        // Every track has boxes of its own, so each match up to the end of the movie box is
        // changed, not just the first.
        for (std::size_t at = b.find(type, moov); at != std::string::npos && at < moovEnd;
             at = b.find(type, at + 4)) {
            // Version 1 boxes use 64-bit times, which would move the fields away from the offsets
            // above.
            if (b.at(at + 4) != 0) throw std::runtime_error(std::string(type) + " is not of version 0");
            const std::size_t field = at + 4 + offset;
            // The fraction is cut off: 1001 times 1.5 is stored as 1501.
            putBigEndian(b, field, static_cast<std::uint32_t>(getBigEndian(b, field) * factor), 4);
        }
    }
}

// Moves the movie box in front of the media data, so a reader meets the index first. A file
// already in that order is left alone.
void putIndexFirst(std::string& b) {
    const TopLevelBox moov = topLevelBox(b, "moov");
    const TopLevelBox mdat = topLevelBox(b, "mdat");
    if (moov.start < mdat.start) return;
    std::string index = b.substr(moov.start, moov.end - moov.start);
    // The media data slides back by exactly this much once the index stands before it.
    const std::size_t shift = index.size();
    // Every chunk offset (32-bit in "stco", 64-bit in "co64") moves on by the index's size.
    for (const auto& [type, width] : {std::pair<const char*, int>{"stco", 4}, {"co64", 8}}) {
        for (std::size_t at = index.find(type); at != std::string::npos; at = index.find(type, at + 4)) {
            // Counted from the start of the type: 4 bytes of type, 4 of version and flags, the
            // entry count at 8, and the entries from 12 on.
            const std::size_t count = getBigEndian(index, at + 8);
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t field = at + 12 + i * static_cast<std::size_t>(width);
                if (width == 4) {
                    // Chunk offsets count from the start of the file: with an index of 2000 bytes,
                    // a chunk at 48 is then found at 2048.
                    putBigEndian(index, field, static_cast<std::uint32_t>(getBigEndian(index, field) + shift),
                                 4);
                } else {
                    // The two halves are joined before adding, so that a carry out of the low half
                    // reaches the high one.
                    const std::uint64_t offset =
                        ((std::uint64_t{getBigEndian(index, field)} << 32) | getBigEndian(index, field + 4)) +
                        shift;
                    putBigEndian(index, field, static_cast<std::uint32_t>(offset >> 32), 4);
                    putBigEndian(index, field + 4, static_cast<std::uint32_t>(offset), 4);
                }
            }
        }
    }
    // What came before the media data stays, then the index, then the media data up to the old
    // place of the index, then the rest. The total length doesn't change.
    b = b.substr(0, mdat.start) + index + b.substr(mdat.start, moov.start - mdat.start) + b.substr(moov.end);
}

// Copies the encoded packets into a new container without decoding them.
void writeFragmentedCopy(const std::filesystem::path& source, const std::filesystem::path& target) {
    CLocaleScope cLocale;
    MediaInput input(source);
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, "mp4", target.c_str()), "cannot make the MP4 writer");
    // Closes the file and frees the writer on every way out, exceptions included; `pb` is null
    // when the file was not opened.
    const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> output(raw, [](AVFormatContext* c) {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    });
    // The streams are made in the order of the input, so one stream index serves both sides.
    for (int i = 0; i < input.streamCount(); ++i) {
        AVStream* stream = avformat_new_stream(output.get(), nullptr);
        if (!stream) throw std::bad_alloc();
        check(avcodec_parameters_copy(stream->codecpar, input.stream(i)->codecpar), "cannot copy a stream");
        // The tag belongs to the source container; zero lets the MP4 writer choose its own.
        stream->codecpar->codec_tag = 0;
        stream->time_base = input.stream(i)->time_base;
    }
    check(avio_open(&output->pb, target.c_str(), AVIO_FLAG_WRITE), "cannot create the MP4 file");
    AVDictionary* options = nullptr;
    // A new fragment starts at each video key frame, and the movie box at the front lists no
    // samples.
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov", 0);
    const int written = avformat_write_header(output.get(), &options);
    // Freed before the result is checked, so that a failure doesn't leak the options.
    av_dict_free(&options);
    check(written, "cannot write the MP4 header");
    PacketPtr packet = makePacket();
    while (input.readPacket(packet.get())) {
        const AVStream* to = output->streams[packet->stream_index];
        // Writing the header may have changed the time base asked for above, so the stream's
        // present one is used.
        av_packet_rescale_ts(packet.get(), input.stream(packet->stream_index)->time_base, to->time_base);
        // The byte position in the source means nothing in the new file; -1 marks it as unknown.
        packet->pos = -1;
        // The writer takes over the packet's data and leaves the packet blank, ready for the next
        // read.
        check(av_interleaved_write_frame(output.get(), packet.get()), "cannot write a sample");
    }
    // Writes out what is still buffered, so it must come before the file is closed.
    check(av_write_trailer(output.get()), "cannot complete the MP4 file");
}

std::size_t samplesStart(const std::string& b) {
    // The first byte after the box header, which takes 8 bytes, or 16 with a 64-bit size.
    return topLevelBox(b, "mdat").content;
}

}  // namespace kelvra::test
