// The loaded concept's video and narration: made on request, cancelled and removed. The media
// service does the heavy work; the model decides what to ask for, shows the progress and records
// the outcome on the concept's node through the media status setters.

#include "domain/generation/model_selection.h"
#include "domain/prompts/prompt_builder.h"
#include "domain/repositories/ai_provider.h"
#include "domain/repositories/media_generation_service.h"
#include "presentation/tasks/progress_relay.h"
#include "presentation/viewmodels/node_detail/node_detail_backend.h"
#include "shared/text.h"

namespace kelvra {

namespace {

bool isQuotationMark(char32_t c) {
    return c == U'"' || c == U'\'';
}

std::int64_t durationSeconds(VideoDuration duration) {
    switch (duration) {
        case VideoDuration::fourSeconds:
            return 4;
        case VideoDuration::eightSeconds:
            return 8;
        case VideoDuration::twelveSeconds:
            return 12;
    }
    return 12;
}

// A short spoken script for the video from the text model; none when the request fails or the
// reply holds nothing but blanks and quotation marks.
std::optional<std::string> writeNarrationScript(const std::function<std::shared_ptr<AIProvider>()>& resolve,
                                                const std::string& title, const std::string& conceptText,
                                                VideoDuration duration,
                                                const std::optional<std::string>& selectedModel,
                                                std::stop_token stop) {
    try {
        const std::shared_ptr<AIProvider> provider = resolve();
        const std::string model = ModelSelection::effectiveModel(*provider, selectedModel);
        const AIRequest request =
            PromptBuilder::buildNarrationScript(title, conceptText, durationSeconds(duration), model);
        return NodeDetailViewModel::narrationScript(provider->generate(request, stop).text);
    } catch (...) {  // the video is still made, without the model's script
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> NodeDetailViewModel::narrationScript(std::string_view reply) {
    std::string_view s = text::trimmedWhere(reply, &text::isWhitespaceOrNewline);
    s = text::trimmedWhere(s, &isQuotationMark);
    s = text::trimmedWhere(s, &text::isWhitespaceOrNewline);
    if (s.empty()) return std::nullopt;
    return std::string(s);
}

void NodeDetailViewModel::generateVideo(VideoComposeOptions options) {
    if (!selected_->nodeId() || !backend_->media || !selected_->node()) return;
    const AppSettings settings = deps_.settings ? deps_.settings() : AppSettings{};
    const std::optional<BoardConfig> board = deps_.boardConfig ? deps_.boardConfig() : std::nullopt;
    const ResolvedBoardConfig resolved = ResolvedBoardConfig::resolve(board, settings);
    const NodeInfo node = *selected_->node();
    const std::optional<std::string> textModel = deps_.modelId ? deps_.modelId() : std::nullopt;

    MediaGenerationService::VideoRequest request;
    request.nodeId = node.id;
    request.conceptText = node.content.value_or(node.title);
    request.options = options;
    request.audienceToken = resolved.audienceToken();
    request.modelId = settings.selectedVideoModelId;
    request.videoGenRules = resolved.videoGenRules;
    request.videoTrailer = node.videoTrailer;  // every flow submits a new job: no existing one

    // Everything the flow shows goes through the relay, in the order it happens on the worker,
    // and is dropped once the model is gone.
    auto show = [relay = relay_](std::function<void()> action) { relay->post(std::move(action)); };
    startRun(
        [backend = backend_, writer = mediaWriter_, request, title = node.title, textModel, show,
         this](std::stop_token stop) mutable {
            writer->setVideoStatus(request.nodeId, MediaStatus::processing);
            show([this] { setVideoStage(VideoGenerationStage::queued); });
            writer->setVideoComposeOptions(request.nodeId, request.options);
            request.llmNarration =
                writeNarrationScript([&] { return backend->resolveProvider(); }, title, request.conceptText,
                                     request.options.duration, textModel, stop);

            MediaGenerationService::VideoProgress progress;
            progress.onStage = [show, this](VideoGenerationStage stage) {
                show([this, stage] { setVideoStage(stage); });
            };
            progress.onJobId = [writer, id = request.nodeId](const std::string& jobId) {
                writer->setVideoJobId(id, jobId);
            };
            progress.onError = [show, this](const std::string& message) {
                show([this, message] { setVideoErrorMessage(message); });
            };
            using End = MediaGenerationService::VideoOutcome::End;
            const auto outcome = backend->media->generateVideo(request, progress, stop);
            if (outcome.end == End::made && outcome.url) {
                show([this] { setVideoErrorMessage(std::nullopt); });
                writer->setVideoResult(request.nodeId, *outcome.url, request.options);
            } else if (outcome.end == End::failed || outcome.end == End::notConfigured ||
                       outcome.end == End::made) {
                // A text the service reported stays; it arrived through the relay before this.
                show([this] {
                    if (!videoErrorMessage_) setVideoErrorMessage(std::string("Generation failed."));
                });
                writer->setVideoStatus(request.nodeId, MediaStatus::failed);
            }
            // A job ended by a cancel or by a newer request for the concept is no failure: the
            // node's state belongs to whoever ended it. One still running keeps its status and
            // job id; the next launch takes it over.
            return backend->read->read(request.nodeId);
        },
        [this](TaskResult<NodeSnapshot> result) {
            if (result.ok()) applySnapshot(result.value());
        });
}

void NodeDetailViewModel::generateAudio() {
    if (!selected_->nodeId() || !backend_->media || !selected_->node()) return;
    const AppSettings settings = deps_.settings ? deps_.settings() : AppSettings{};
    const std::optional<BoardConfig> board = deps_.boardConfig ? deps_.boardConfig() : std::nullopt;
    const ResolvedBoardConfig resolved = ResolvedBoardConfig::resolve(board, settings);
    const Uuid id = selected_->node()->id;
    const std::string conceptText = selected_->node()->content.value_or(selected_->node()->title);

    setAudioErrorMessage(std::nullopt);
    startRun(
        [backend = backend_, writer = mediaWriter_, relay = relay_, id, conceptText,
         style = resolved.audioStyle, speed = settings.audioSpeed, model = settings.selectedAudioModelId,
         this](std::stop_token stop) {
            writer->setAudioStatus(id, MediaStatus::processing);
            std::optional<std::string> failure;
            try {
                const MediaGenerationResult made =
                    backend->media->narrate(conceptText, style, speed, model, stop);
                writer->setAudioResult(id, made.url);
            } catch (const std::exception& e) {
                failure = e.what();
            } catch (...) {
                failure = kGenericFailureText;
            }
            if (failure) {
                relay->post([this, text = *failure] { setAudioErrorMessage(text); });
                writer->setAudioStatus(id, MediaStatus::failed);
            }
            return backend->read->read(id);
        },
        [this](TaskResult<NodeSnapshot> result) {
            if (result.ok()) applySnapshot(result.value());
        });
}

void NodeDetailViewModel::cancelVideoGeneration() {
    if (!selected_->nodeId() || !backend_->media) return;
    const Uuid id = *selected_->nodeId();
    startRun(
        [backend = backend_, writer = mediaWriter_, relay = relay_, id, this](std::stop_token) {
            backend->media->cancelVideo(id);
            relay->post([this] { setVideoStage(std::nullopt); });
            writer->setVideoStatus(id, MediaStatus::none);
            return backend->read->read(id);
        },
        [this](TaskResult<NodeSnapshot> result) {
            if (result.ok()) applySnapshot(result.value());
        });
}

void NodeDetailViewModel::cancelAudioGeneration() {
    if (!selected_->nodeId()) return;
    const Uuid id = *selected_->nodeId();
    startRun(
        [backend = backend_, writer = mediaWriter_, id](std::stop_token) {
            writer->setAudioStatus(id, MediaStatus::none);
            return backend->read->read(id);
        },
        [this](TaskResult<NodeSnapshot> result) {
            if (result.ok()) applySnapshot(result.value());
        });
}

void NodeDetailViewModel::removeVideo() {
    removeMedia(&EditNodeUseCase::removeVideo);
}

void NodeDetailViewModel::removeAudio() {
    removeMedia(&EditNodeUseCase::removeAudio);
}

void NodeDetailViewModel::removeMedia(RemoveMedium remove) {
    if (!selected_->nodeId()) return;
    const Uuid id = *selected_->nodeId();
    // Only the medium's own fields are written, in one unit of store work, so a status or result
    // a flow writes meanwhile is never put back.
    startRun([backend = backend_, id, remove](std::stop_token) { return ((*backend->edit).*remove)(id); },
             [this, id](TaskResult<std::optional<NodeInfo>> result) {
                 // A concept no longer stored, or a failed read or write: nothing was removed.
                 if (!result.ok() || !result.value()) return;
                 if (selected_->nodeId() == id) setNode(*result.value());
                 emit nodesChanged();
             });
}

}  // namespace kelvra
