/*
 * Submits a video job over HTTP, asks after it and, once it is completed, downloads the result
 * within the same poll call. The job id that generate returns is the only link between the calls:
 * poll and cancel turn it back into a request path, and the object remembers nothing about a job.
 * Downloaded bytes go piece by piece from the transport into a PartFile, which gets its final name
 * only after the reply's status has been checked. A refused submit is thrown, while a refused poll
 * comes back as a failed result.
 */
#include "data/media_providers/sora_video_provider.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "data/media/media_folders.h"
#include "data/media_providers/sora_error_mapper.h"
#include "domain/entities/generation_error.h"
#include "domain/entities/media_provider_error.h"
#include "domain/media/openai_media_models.h"
#include "shared/files.h"
#include "shared/json_read.h"
#include "shared/strings.h"
#include "shared/task.h"
#include "shared/text.h"
#include "shared/uuid.h"

namespace kelvra {

namespace {

constexpr std::string_view kInvalidResponse = "Sora: invalid response";
constexpr std::string_view kDownloadFailed = "Sora: video content download failed";
constexpr std::string_view kNotJson = "Sora: the response is not valid JSON";
constexpr std::size_t kRawResponseCharacters = 1500;

[[noreturn]] void failWrite(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A file written piece by piece and given its final name only once complete: an unfinished
// download never shows as a video. Written as an unnamed file (O_TMPFILE) where the file system
// has them, so a process killed midway leaves nothing behind; else under a hidden name beside
// the final one. Removed unless kept.
class PartFile {
public:
    // Whatever the reason the unnamed file cannot be opened, the hidden name is tried next, and
    // only the failure of that second attempt is reported. part_ is built from target_, so target_
    // must stay declared before it. For a target /v/ab.mp4 the hidden name is /v/.ab.part.mp4, in
    // the same folder because rename cannot cross file systems.
    explicit PartFile(std::filesystem::path target)
        : target_(std::move(target)),
          part_(target_.parent_path() /
                ("." + target_.stem().string() + ".part" + target_.extension().string())) {
        fd_ = ::open(target_.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ >= 0) return;
        named_ = true;
        // O_EXCL refuses a name that exists already, so another writer's file is not overwritten.
        // A throwing constructor runs no destructor, so that file is not unlinked either.
        fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0) failWrite("cannot create the video file", part_, errno);
    }
    // An unnamed file needs no unlink: the system frees it when its last descriptor is closed.
    ~PartFile() {
        if (fd_ >= 0) ::close(fd_);
        if (named_ && !kept_) ::unlink(part_.c_str());
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // A single write call may take only part of the bytes. Of 10 bytes with 6 taken, the loop
    // comes round for the other 4; an interrupted call is repeated with nothing removed.
    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                failWrite("cannot write the video file", part_, errno);
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    std::filesystem::path keep() {
        // The data is forced to disk before the final name exists, so a write error that surfaces
        // late still stops the file from being published.
        if (::fsync(fd_) != 0) failWrite("cannot write the video file", part_, errno);
        if (!named_) {
            // The target's name is new (a fresh identifier): linking never replaces a file.
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            // The /proc entry is a symbolic link to the open file. AT_SYMLINK_FOLLOW makes linkat
            // name the file itself instead of that link.
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) != 0)
                failWrite("cannot write the video file", target_, errno);
            // From here the target exists, and the flag tells the close step below that it has a
            // name to take back.
            kept_ = true;
        }
        const int closed = ::close(fd_);
        // Cleared before the result is looked at: the destructor must not close the same number
        // again, as another thread may have been given it by then.
        fd_ = -1;
        if (closed != 0) {
            if (kept_) ::unlink(target_.c_str());
            kept_ = false;
            failWrite("cannot write the video file", part_, errno);
        }
        // If the rename fails, kept_ is still false and the destructor removes the hidden file.
        if (named_ && ::rename(part_.c_str(), target_.c_str()) != 0)
            failWrite("cannot write the video file", target_, errno);
        kept_ = true;
        return target_;
    }

private:
    std::filesystem::path target_;
    std::filesystem::path part_;
    int fd_ = -1;
    bool named_ = false;
    bool kept_ = false;
};

// The first string among the members, in order; a member of another type is passed over.
std::optional<std::string> firstString(const Json& object, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (const Json* value = json::member(object, key); value && value->is_string())
            return value->get<std::string>();
    return std::nullopt;
}

// Why a failed job failed: error.message, then error as a string, then failed_reason.
std::string failureReason(const Json& job) {
    if (const Json* error = json::member(job, "error")) {
        if (auto message = firstString(*error, {"message"})) return *message;
        if (error->is_string()) return error->get<std::string>();
    }
    if (auto reason = firstString(job, {"failed_reason"})) return *reason;
    return "unknown error";
}

}  // namespace

SoraVideoProvider::SoraVideoProvider(OpenAIMediaEndpoint endpoint, Limits limits)
    : endpoint_(endpoint.resolved()), limits_(limits) {}

std::vector<ProviderModel> SoraVideoProvider::availableModels() const {
    return openai_media::videoModels();
}

bool SoraVideoProvider::isConfigured(APIKeyStore& keyStore) const {
    return openai_media::keyStored(keyStore);
}

std::string SoraVideoProvider::frameSize(AspectRatio aspectRatio) {
    // Any value other than vertical9x16 gets the landscape size.
    return aspectRatio == AspectRatio::vertical9x16 ? "720x1280" : "1280x720";
}

std::string SoraVideoProvider::seconds(VideoDuration duration) {
    switch (duration) {
        case VideoDuration::fourSeconds:
            return "4";
        case VideoDuration::eightSeconds:
            return "8";
        case VideoDuration::twelveSeconds:
            return "12";
    }
    // Reached only by a value outside the enumerators; it gets the longest length.
    return "12";
}

std::string SoraVideoProvider::chosenModel(const std::optional<std::string>& modelId) {
    return openai_media::listedOrDefault(openai_media::videoModels(), modelId);
}

std::filesystem::path SoraVideoProvider::videoFolder() {
    return media::mediaFolderPath(media::MediaFolder::video);
}

std::optional<std::string> SoraVideoProvider::jobPath(const std::string& jobId) {
    // Percent-encoding leaves dots as they are, and URL handling resolves dot segments, so ".."
    // would address the parent of videos/ instead of a job.
    if (jobId.empty() || jobId == "." || jobId == "..") return std::nullopt;
    return "videos/" + strings::percentEncodedPathSegment(jobId);
}

// The key is required before anything is built or sent. Checks then run from the outside in:
// status, JSON, id. An error reply therefore goes to the mapper even when its body is not JSON.
std::string SoraVideoProvider::generate(const std::string& prompt, const VideoComposeOptions& options,
                                        const std::optional<std::string>& modelId, APIKeyStore& keyStore,
                                        std::stop_token stop) {
    const std::string key = openai_media::requireKey(keyStore, std::string(kDisplayName));
    Json body = Json::object();
    body["model"] = chosenModel(modelId);
    body["prompt"] = prompt;
    body["size"] = frameSize(options.aspectRatio);
    body["seconds"] = seconds(options.duration);

    HTTPRequest request = endpoint_.postJSON("videos", key, body, limits_.requestTimeout);
    request.maxReplyBytes = limits_.maxJsonBytes;
    request.timeLimit = limits_.jsonTimeLimit;
    const HTTPReply reply = endpoint_.send(request, kInvalidResponse, stop);

    if (!openai_media::isSuccess(reply.response.statusCode))
        throw MediaProviderError::requestFailed(SoraErrorMapper::message(
            reply.response.statusCode, openai_media::bodyText(reply.body, "unknown")));
    const std::optional<Json> parsed = json::parse(reply.body);
    if (!parsed) throw MediaProviderError::requestFailed(std::string(kNotJson));
    // An array or a plain value is valid JSON without members; the empty object sends it to the
    // missing-id error below.
    const Json top = parsed->is_object() ? *parsed : Json::object();
    if (auto jobId = firstString(top, {"id", "video_id", "videoId"})) return *jobId;
    // The raw reply becomes part of the error text, so it is cut to 1500 at most, and bytes that
    // are not UTF-8 are replaced by a placeholder.
    const std::string raw = text::isValidUtf8(reply.body)
                                ? openai_media::scrubbedPrefix(reply.body, kRawResponseCharacters)
                                : "<nil>";
    throw MediaProviderError::requestFailed("Sora: missing video id.\nRaw response: " + raw);
}

// The finished video is fetched before this returns, so a call may last as long as the content
// limits allow, not just the JSON ones. Nothing records an earlier download: polling a completed
// job again fetches it again under a new name.
PollResult SoraVideoProvider::poll(const std::string& jobId, APIKeyStore& keyStore, std::stop_token stop) {
    const std::string key = openai_media::requireKey(keyStore, std::string(kDisplayName));
    const std::optional<std::string> path = jobPath(jobId);
    // An id that names no job is not sent: "videos/" alone would be another resource.
    if (!path) return PollResult::failed(SoraErrorMapper::message(404, ""));

    HTTPRequest request = endpoint_.authorized("GET", *path, key, limits_.requestTimeout);
    request.maxReplyBytes = limits_.maxJsonBytes;
    request.timeLimit = limits_.jsonTimeLimit;
    HTTPReply reply;
    try {
        reply = endpoint_.send(request, kInvalidResponse, stop);
    } catch (const MediaProviderError& e) {
        return PollResult::failed(e.errorDescription());
    }
    if (!openai_media::isSuccess(reply.response.statusCode))
        return PollResult::failed(
            SoraErrorMapper::message(reply.response.statusCode, openai_media::bodyText(reply.body, "")));
    const std::optional<Json> parsed = json::parse(reply.body);
    if (!parsed) throw MediaProviderError::requestFailed(std::string(kNotJson));
    const Json top = parsed->is_object() ? *parsed : Json::object();
    // A missing or non-text status becomes the empty string, which matches neither case below and
    // counts as processing.
    const std::string status = strings::asciiLowercased(firstString(top, {"status"}).value_or(""));

    if (status == "completed") {
        try {
            const std::filesystem::path file = downloadContent(*path + "/content", key, stop);
            return PollResult::ready(MediaGenerationResult{files::fileURL(file), jobId, std::string(kId)});
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& e) {
            return PollResult::failed(e.what());
        }
    }
    if (status == "failed")
        return PollResult::failed(openai_media::quotedLine("Sora: task failed — " + failureReason(top)));
    // No state is kept between polls, so giving up on a job that stays here is up to the caller.
    return PollResult::processing();
}

std::filesystem::path SoraVideoProvider::downloadContent(const std::string& path, const std::string& key,
                                                         std::stop_token stop) const {
    HTTPRequest request = endpoint_.authorized("GET", path, key, limits_.requestTimeout);
    request.maxReplyBytes = limits_.maxContentBytes;
    request.timeLimit = limits_.contentTimeLimit;
    // The content may be served from elsewhere. The transport never sends the Authorization
    // header on to another host, port or scheme.
    request.maxRedirects = limits_.maxRedirects;
    const std::filesystem::path folder = media::prepareMediaFolder(media::MediaFolder::video);
    // Opened before the request goes out, so a folder that cannot be written to fails without any
    // transfer. Each early exit below destroys the object and with it the unfinished file.
    PartFile file(folder / (Uuid::random().toString() + ".mp4"));
    HTTPReply reply;
    try {
        // An exception from write ends the transfer and is thrown on by the transport. A
        // filesystem_error is not a GenerationError, so it keeps its own text.
        reply = endpoint_.transport->sendToSink(
            request, [&file](std::string_view bytes) { file.write(bytes); }, stop);
    } catch (const GenerationError&) {
        // Not HTTP, or longer than any video of the service.
        throw MediaProviderError::requestFailed(std::string(kDownloadFailed));
    }
    // The curl transport hands only 2xx bodies to the sink, so after a refusal the file is still
    // empty; keeping it would publish an empty video.
    if (!openai_media::isSuccess(reply.response.statusCode))
        throw MediaProviderError::requestFailed(std::string(kDownloadFailed));
    return file.keep();
}

// The reply is dropped without a look at its status, so the caller cannot learn whether the job
// was really deleted.
void SoraVideoProvider::cancel(const std::string& jobId, APIKeyStore& keyStore, std::stop_token stop) {
    try {
        const std::string key = openai_media::requireKey(keyStore, std::string(kDisplayName));
        const std::optional<std::string> path = jobPath(jobId);
        if (!path) return;
        HTTPRequest request = endpoint_.authorized("DELETE", *path, key, limits_.requestTimeout);
        request.maxReplyBytes = limits_.maxJsonBytes;
        request.timeLimit = limits_.jsonTimeLimit;
        endpoint_.transport->send(request, stop);
    } catch (...) {  // cancelling is best effort: no key, a refusal or a lost request change nothing here
    }
}

}  // namespace kelvra
