#pragma once

// The values the media providers hand back: where a running video job is, one look at a job,
// a finished media file and a model a provider offers.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "domain/entities/enum_names.h"

namespace kelvra {

// Where a running video job is. Reported to callers while a job runs; never stored.
enum class VideoGenerationStage { queued, processing, rendering, finalizing, ready };
// The text of the generating bar ("Rendering (high detail)").
std::string_view label(VideoGenerationStage stage);

// One model a media provider offers; identified by `id`.
struct ProviderModel {
    std::string id;                   // the model identifier sent to the provider
    std::string displayName;          // picker label
    std::optional<std::string> note;  // one-line remark shown with the model

    friend bool operator==(const ProviderModel&, const ProviderModel&) = default;
};

// A finished media file.
struct MediaGenerationResult {
    std::string url;         // the local file, as a file URL text
    std::string jobId;       // the job or file identifier that produced it
    std::string providerId;  // the provider that produced it

    friend bool operator==(const MediaGenerationResult&, const MediaGenerationResult&) = default;
};

// The answer of one look at a video job.
class PollResult {
public:
    enum class Kind { ready, failed, processing };

    // The job is done and its file is local.
    static PollResult ready(MediaGenerationResult result) {
        return PollResult(Kind::ready, std::move(result), {});
    }
    // The job failed; `message` is shown to the user.
    static PollResult failed(std::string message) { return PollResult(Kind::failed, {}, std::move(message)); }
    // The job is still running.
    static PollResult processing() { return PollResult(Kind::processing, {}, {}); }

    Kind kind() const { return kind_; }
    // The file of a ready job; nullptr for the other cases.
    const MediaGenerationResult* result() const { return kind_ == Kind::ready ? &result_ : nullptr; }
    // The text of a failed job; empty for the other cases.
    const std::string& failureMessage() const { return message_; }

    friend bool operator==(const PollResult&, const PollResult&) = default;

private:
    PollResult(Kind kind, MediaGenerationResult result, std::string message)
        : kind_(kind), result_(std::move(result)), message_(std::move(message)) {}

    Kind kind_;
    MediaGenerationResult result_;
    std::string message_;
};

}  // namespace kelvra

KELVRA_ENUM_NAMES(kelvra::VideoGenerationStage, "queued", "processing", "rendering", "finalizing", "ready");
