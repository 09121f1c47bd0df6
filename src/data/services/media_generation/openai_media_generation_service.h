#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "data/media_providers/openai_media_endpoint.h"
#include "data/media_providers/openai_tts_provider.h"
#include "data/media_providers/sora_video_provider.h"
#include "domain/repositories/media_generation_service.h"
#include "domain/repositories/media_tools.h"
#include "shared/worker_group.h"

namespace kelvra {

class DiagnosticLog;
class JobRegistry;
class TimeSource;

// What the media service is made with beyond its key store and log. Every field has the value
// the application uses; tests replace the endpoint, the clock and the media steps.
struct MediaServiceSetup {
    // Where the video and speech providers send their requests (empty: OpenAI, or
    // $KELVRA_OPENAI_BASE_URL).
    OpenAIMediaEndpoint endpoint;
    SoraVideoLimits videoLimits;
    SpeechLimits speechLimits;
    // The clock of the poll loop and the sleeper of its waits; null: the boot-time clock.
    TimeSource* time = nullptr;
    // A finished video that is not yet local: size cap and whole-transfer limit.
    std::size_t maxDownloadBytes = std::size_t(512) << 20;
    std::chrono::milliseconds downloadTimeLimit{15 * 60000};
    // The FFmpeg side of the narration track and the burned subtitles; none: the media module
    // beside the executable, opened on the first use.
    std::shared_ptr<media::MediaTools> tools;
    // The narration track and the burned subtitles; null: the tools' muxNarration and
    // burnSubtitles into the media video folder. Each returns its new file or throws.
    std::function<std::filesystem::path(const std::filesystem::path& audio,
                                        const std::filesystem::path& video)>
        mux;
    std::function<std::filesystem::path(std::string_view text, const std::filesystem::path& video)> burn;
};

// A concept's short video through the OpenAI videos endpoint (submit or take over a job, poll it
// with stages, download it, lay in a narration track, burn exact subtitles) and its narration
// through the speech endpoint, with the user's key under "openai".
//
// Each video job is polled on a worker thread of its own, owned by the service; the callbacks of a
// request run there. The service joins its workers when destroyed, after stopping them (their remote jobs are
// left running, so the launch after takes them over).
class OpenAIMediaGenerationService final : public MediaGenerationService {
public:
    // The poll loop: 40 looks, waits doubling from 2 s up to 30 s; past 30 s a running job is
    // rendering.
    static constexpr int kMaxPollAttempts = 40;
    static constexpr std::chrono::seconds kFirstWait{2};
    static constexpr std::chrono::seconds kLongestWait{30};
    static constexpr std::chrono::seconds kRenderingAfter{30};
    static constexpr std::string_view kTimedOutText =
        "Still rendering on OpenAI after ~18 minutes — it may finish late; restart the app to pick it up if "
        "it "
        "does. Generating again starts a NEW job (charged again).";
    static constexpr std::string_view kSaveFailedText = "Video downloaded but failed to save locally.";

    OpenAIMediaGenerationService(std::shared_ptr<APIKeyStore> keyStore, std::shared_ptr<DiagnosticLog> logger,
                                 MediaServiceSetup setup = {});
    ~OpenAIMediaGenerationService() override;
    OpenAIMediaGenerationService(const OpenAIMediaGenerationService&) = delete;
    OpenAIMediaGenerationService& operator=(const OpenAIMediaGenerationService&) = delete;

    VideoOutcome generateVideo(const VideoRequest& request, const VideoProgress& progress,
                               std::stop_token stop) override;
    void cancelVideo(const Uuid& nodeId) override;
    std::optional<std::string> generateAudio(const std::string& conceptText, AudioVoiceStyle style,
                                             double speed, const std::optional<std::string>& modelId,
                                             std::stop_token stop) override;
    MediaGenerationResult narrate(const std::string& text, AudioVoiceStyle style, double speed,
                                  const std::optional<std::string>& modelId, std::stop_token stop) override;
    std::shared_ptr<APIKeyStore> keyStore() const override { return keyStore_; }

    // The running job's id of a node, if any.
    std::optional<std::string> runningJobId(const Uuid& nodeId) const;

    // The spoken text of a video without a script or trailer: the essence of the concept text,
    // cut to max(8, ⌊seconds × 2.4⌋) words; a cut that ends in a letter or number gets "…".
    static std::string narrationScript(std::string_view conceptText, int seconds);

    // A finished video as a local file: a "file:" address as its path; an http or https address
    // fetched within the setup's size cap and time limit and written into the media folder as
    // <fresh UUID>.<ext>. None for any other address or any failure; a stop throws
    // CancellationError.
    static std::optional<std::filesystem::path> downloadToLocal(const std::string& url, std::string_view ext,
                                                                const MediaServiceSetup& setup,
                                                                std::stop_token stop);

private:
    struct Core;
    struct Job;

    std::shared_ptr<APIKeyStore> keyStore_;
    std::shared_ptr<Core> core_;
    // The pollers of the video jobs; stopped and joined when the service goes.
    WorkerGroup workers_;
};

}  // namespace kelvra
