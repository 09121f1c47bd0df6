#pragma once

#include <filesystem>

#include "data/media/ffmpeg_owners.h"

struct AVIOContext;
struct AVPacket;
struct AVRational;
struct AVStream;

namespace kelvra::media {

// Writes one MPEG-4 file (mode 0600) whose target name is new. Until finish() the data goes to an
// unnamed file in the target's folder (O_TMPFILE), so a program that dies mid-write leaves
// nothing; where the file system has none, to a hidden file beside the target (".narr-….part.mp4"
// for "narr-….mp4"; its ".mp4" end lets the media sweep find it). finish() writes the index,
// flushes the file to disk and gives it the target's name. A writer that is destroyed
// unfinished removes its temporary file, so a failed write leaves nothing behind.
class Mp4Writer {
public:
    // Whether FFmpeg has its MP4 muxer.
    static bool available();

    // Creates the temporary file. Throws MediaError when it cannot be created.
    explicit Mp4Writer(std::filesystem::path target);
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // Whether MP4 can hold the codec of `source`, so addCopiedStream() takes it.
    bool canCopy(const AVStream* source) const;
    // A stream whose packets are copied from `source` unchanged (its codec parameters and
    // picture rotation included). Returns the new stream's index. Throws MediaError when MP4 cannot
    // hold the source's codec.
    int addCopiedStream(const AVStream* source);
    // A stream fed by `encoder` (opened; opened with the global-header flag when
    // needsGlobalHeader() says so). Returns the new stream's index.
    int addEncodedStream(const AVCodecContext* encoder);
    // Whether encoders for this file must put their headers out of band (AV_CODEC_FLAG_GLOBAL_HEADER).
    bool needsGlobalHeader() const;

    // Writes the file header; call once after adding the streams and before write().
    void writeHeader();

    // Writes `packet` (taken over and left empty) into `stream`; its timestamps are in `from`
    // and are moved earlier by `offset` (in `from` units). Packets of all streams are
    // interleaved by the writer.
    void write(AVPacket* packet, int stream, AVRational from, long long offset = 0);

    // Completes the file and renames it to the target. Throws MediaError; the temporary file is
    // then removed.
    void finish();

    const std::filesystem::path& temporaryPath() const { return temporary_; }

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool named_ = false;                 // the data goes to temporary_, not to an unnamed file
    AVFormatContext* format_ = nullptr;  // owns its streams, not its I/O context
    AVIOContext* io_ = nullptr;
    bool headerWritten_ = false;
    bool finished_ = false;
};

}  // namespace kelvra::media
