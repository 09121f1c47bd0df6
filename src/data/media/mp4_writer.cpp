/*
 * Feeds FFmpeg's MP4 muxer through a file descriptor opened here, so the data is complete and on
 * disk before the file gets its target name. Construction opens the descriptor and ties it to the
 * muxer with two callbacks; then streams are added, the header written, packets written and
 * finish() called, in that order. The destructor releases what is still held and removes a named
 * temporary file unless finish() got through.
 */
#include "data/media/mp4_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "data/media/media_error.h"

namespace kelvra::media {

namespace {

constexpr int kIoBufferSize = 64 * 1024;

// write() may store fewer bytes than asked, so the loop goes on where it stopped: of 65536 bytes
// with 40000 stored, 25536 are left for the next round. An interruption by a signal is no error
// and is tried again.
int writeToFile(void* opaque, std::uint8_t* data, int size) {
    const int fd = *static_cast<int*>(opaque);
    int left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<std::size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return AVERROR(errno);
        }
        data += n;
        left -= static_cast<int>(n);
    }
    return size;
}

// The MP4 muxer goes back to fill in sizes it learns late, so its output must be seekable.
// AVSEEK_SIZE asks for the file's size without moving the position; AVSEEK_FORCE means nothing to
// lseek() and is masked out.
std::int64_t seekInFile(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

}  // namespace

bool Mp4Writer::available() {
    return av_guess_format("mp4", nullptr, nullptr) != nullptr;
}

Mp4Writer::Mp4Writer(std::filesystem::path target) : target_(std::move(target)) {
    const auto folder = target_.parent_path();
    temporary_ = folder / ("." + target_.stem().string() + ".part" + target_.extension().string());

    if (avformat_alloc_output_context2(&format_, nullptr, "mp4", nullptr) < 0 || !format_)
        throw MediaError(AVERROR_MUXER_NOT_FOUND, "cannot write MP4");

    // An unnamed file where the file system has them: a writer killed midway leaves nothing.
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Whatever made the first open fail, the named file is tried next; if the folder itself is at
    // fault, that open fails too and its error is the one reported.
    named_ = fd_ < 0;
    if (named_) fd_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        // Saved first, as the clean-up may change errno. The destructor does not run when a
        // constructor throws, so the context is freed by hand.
        const int err = errno;
        avformat_free_context(format_);
        throw MediaError(AVERROR(err), "cannot create the output file");
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    // The callbacks get the address of fd_, not its value, so the writer must not move in memory
    // while io_ lives.
    io_ = buffer ? avio_alloc_context(buffer, kIoBufferSize, 1, &fd_, nullptr, writeToFile, seekInFile)
                 : nullptr;
    if (!io_) {
        av_free(buffer);
        ::close(fd_);
        ::unlink(temporary_.c_str());
        avformat_free_context(format_);
        throw MediaError(AVERROR(ENOMEM), "cannot create the output file");
    }
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
}

Mp4Writer::~Mp4Writer() {
    if (io_) {
        // FFmpeg may have replaced the buffer, so the one io_ holds now is freed; freeing the I/O
        // context alone would leak it.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    avformat_free_context(format_);
    if (fd_ >= 0) ::close(fd_);
    if (named_ && !finished_) ::unlink(temporary_.c_str());
}

bool Mp4Writer::canCopy(const AVStream* source) const {
    // A negative answer means FFmpeg cannot tell, and counts as no.
    return avformat_query_codec(format_->oformat, source->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 1;
}

int Mp4Writer::addCopiedStream(const AVStream* source) {
    const AVCodecParameters* in = source->codecpar;
    if (!canCopy(source)) throw MediaError(AVERROR_INVALIDDATA, "the stream's codec cannot be stored in MP4");
    AVStream* out = avformat_new_stream(format_, nullptr);
    if (!out) throw MediaError(AVERROR(ENOMEM), "cannot add a stream");
    check(avcodec_parameters_copy(out->codecpar, in), "cannot add a stream");
    out->codecpar->codec_tag = 0;  // the MP4 muxer picks its own tag
    out->time_base = source->time_base;
    out->avg_frame_rate = source->avg_frame_rate;
    out->r_frame_rate = source->r_frame_rate;
    out->sample_aspect_ratio = source->sample_aspect_ratio;
    std::size_t size = 0;
    if (const std::uint8_t* matrix = av_stream_get_side_data(source, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
        std::uint8_t* copy = av_stream_new_side_data(out, AV_PKT_DATA_DISPLAYMATRIX, size);
        if (!copy) throw MediaError(AVERROR(ENOMEM), "cannot add a stream");
        std::memcpy(copy, matrix, size);
    }
    return out->index;
}

int Mp4Writer::addEncodedStream(const AVCodecContext* encoder) {
    AVStream* out = avformat_new_stream(format_, nullptr);
    if (!out) throw MediaError(AVERROR(ENOMEM), "cannot add a stream");
    check(avcodec_parameters_from_context(out->codecpar, encoder), "cannot add a stream");
    out->time_base = encoder->time_base;
    return out->index;
}

bool Mp4Writer::needsGlobalHeader() const {
    return (format_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
}

void Mp4Writer::writeHeader() {
    check(avformat_write_header(format_, nullptr), "cannot write the MP4 header");
    headerWritten_ = true;
}

void Mp4Writer::write(AVPacket* packet, int stream, AVRational from, long long offset) {
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= offset;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= offset;
    packet->stream_index = stream;
    packet->pos = -1;
    // The muxer may have changed the stream's time base in writeHeader(), so it is read here: if
    // it is now 1/12800, a time of 90000 in 1/90000 becomes 12800.
    av_packet_rescale_ts(packet, from, format_->streams[stream]->time_base);
    check(av_interleaved_write_frame(format_, packet), "cannot write the MP4 file");
}

void Mp4Writer::finish() {
    if (!headerWritten_) throw MediaError("the MP4 file has no header");
    check(av_write_trailer(format_), "cannot complete the MP4 file");
    // Pushes the last buffered bytes through writeToFile(); a failure there shows up in
    // io_->error, not in a return value.
    avio_flush(io_);
    check(io_->error, "cannot write the MP4 file");
    if (::fsync(fd_) != 0) throw MediaError(AVERROR(errno), "cannot write the MP4 file");
    if (!named_) {
        // The target's name is new (a fresh identifier): linking never replaces a file.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) != 0)
            throw MediaError(AVERROR(errno), "cannot name the MP4 file");
    }
    const int rc = ::close(fd_);
    // Keeps the destructor from closing the number again, when it may already belong to another
    // file.
    fd_ = -1;
    if (rc != 0) {
        const int err = errno;
        // linkat() has already given the file its target name, so that name has to go again.
        if (!named_) ::unlink(target_.c_str());
        throw MediaError(AVERROR(err), "cannot write the MP4 file");
    }
    if (named_ && ::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw MediaError(AVERROR(errno), "cannot name the MP4 file");
    finished_ = true;
    // Syncing the folder makes the new name itself last through a crash. The file is complete by
    // now, so a failure here is ignored.
    const int dir = ::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace kelvra::media
