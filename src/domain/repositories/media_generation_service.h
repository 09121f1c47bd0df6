#pragma once

// What the concept's model asks of the media service: a video or a narration made for one
// concept, and the key store the media providers read their keys from.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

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
        // User-facing failure texts.
        std::function<void(const std::string& message)> onError;
    };

    virtual ~MediaGenerationService() = default;

    // Makes the concept's video and waits on the calling thread until it is done: the local
    // file's URL, or none when the job failed, timed out or was stopped. Never throws.
    virtual std::optional<std::string> generateVideo(const VideoRequest& request,
                                                     const VideoProgress& progress, std::stop_token stop) = 0;
    // Speaks the text: the URL of the narration file, or none on any failure (also when no key is
    // stored). Never throws.
    virtual std::optional<std::string> generateAudio(const std::string& conceptText, AudioVoiceStyle style,
                                                     double speed, const std::optional<std::string>& modelId,
                                                     std::stop_token stop) = 0;
    // The keys of the media providers (the video and speech providers both use "openai").
    virtual std::shared_ptr<APIKeyStore> keyStore() const = 0;
};

}  // namespace kelvra
