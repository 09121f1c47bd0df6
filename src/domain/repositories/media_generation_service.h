#pragma once

// What the concept's model, the new-board composer and the launch ask of the media service: a
// video or a narration made for one concept, the end of a running video, and the key store the
// media providers read their keys from.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "domain/entities/media_generation.h"
#include "domain/entities/media_options.h"
#include "domain/repositories/api_key_store.h"
#include "shared/uuid.h"

namespace kelvra {

class MediaGenerationService {
public:
    // A video for one concept.
    struct VideoRequest {
        Uuid nodeId;
        std::string conceptText;
        VideoComposeOptions options;
        std::string audienceToken;                 // empty when no audience applies
        std::optional<std::string> modelId;        // the chosen video model; none: the provider's own
        std::string videoGenRules;                 // the board's video rules, trimmed; may be empty
        std::optional<std::string> existingJobId;  // a job to resume instead of a new one
        std::optional<std::string> videoTrailer;   // the concept's one-line announcement
        std::optional<std::string> llmNarration;   // the narration text, when one was written
    };
    // What a video job reports while it runs, from the service's own threads. Each may be empty.
    struct VideoProgress {
        std::function<void(VideoGenerationStage)> onStage;
        // Once the provider's job exists.
        std::function<void(const std::string& jobId)> onJobId;
        // User-facing failure texts, each one bounded line (mediaFailureLine).
        std::function<void(const std::string& message)> onError;
    };

    // How a video call ended.
    struct VideoOutcome {
        enum class End {
            made,           // `url` is the final local file
            failed,         // the job failed or could not be made (onError was told why)
            cancelled,      // cancelVideo or a newer request for the node ended it: not a failure
            stillRunning,   // the job may still finish remotely (poll window over, or the caller
                            // stopped waiting); its id stays resumable at the next launch
            notConfigured,  // no usable key (none stored, or the key store could not be read):
                            // nothing was asked of the provider (onError was told why)
        };
        End end = End::failed;
        std::optional<std::string> url;

        static VideoOutcome made(std::string url) { return {End::made, std::move(url)}; }
        static VideoOutcome ended(End end) { return {end, std::nullopt}; }
    };

    virtual ~MediaGenerationService() = default;

    // Makes the concept's video and waits on the calling thread until it is done. The job itself
    // runs on the service's own worker: a stop of `stop` ends only the wait (stillRunning), never
    // the job. Never throws.
    virtual VideoOutcome generateVideo(const VideoRequest& request, const VideoProgress& progress,
                                       std::stop_token stop) = 0;
    // Stops the node's running video, if any, and deletes its remote job.
    virtual void cancelVideo(const Uuid& nodeId) = 0;
    // Speaks the text: the URL of the narration file, or none on any failure (also when no key is
    // stored). Never throws.
    virtual std::optional<std::string> generateAudio(const std::string& conceptText, AudioVoiceStyle style,
                                                     double speed, const std::optional<std::string>& modelId,
                                                     std::stop_token stop) = 0;
    // generateAudio's work with its failure thrown instead of none: MediaProviderError (noAPIKey
    // without a key), the transport's and the file system's errors, CancellationError.
    virtual MediaGenerationResult narrate(const std::string& text, AudioVoiceStyle style, double speed,
                                          const std::optional<std::string>& modelId,
                                          std::stop_token stop) = 0;
    // The keys of the media providers (the video and speech providers both use "openai").
    virtual std::shared_ptr<APIKeyStore> keyStore() const = 0;
};

}  // namespace kelvra
