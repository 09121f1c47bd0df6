/*
 * Makes, cancels and removes a concept's video and narration on the task pool, and mirrors their
 * progress for the views. Each flow copies what it needs from the selection, the settings and the
 * board on the GUI thread, then works from the shared `Backend` alone. Statuses and results are
 * written through `writer_`, whose patches come back over `relay_` and change the loaded node in
 * the order they were made. The generating and cancelling flows end by reading the concept again
 * and offering that snapshot to the selection, which decides whether it is still wanted. Worker
 * code reaches the model only through actions posted to the relay, which the destructor closes.
 */
#include "presentation/viewmodels/node_detail/concept_media_model.h"

#include <QThreadPool>
#include <stdexcept>

#include "domain/entities/media_provider_error.h"
#include "domain/generation/model_selection.h"
#include "domain/prompts/prompt_builder.h"
#include "domain/repositories/ai_provider.h"
#include "domain/repositories/audio_provider.h"
#include "domain/repositories/media_generation_service.h"
#include "domain/repositories/video_provider.h"
#include "domain/usecases/edit_node_use_case.h"
#include "domain/usecases/read_concept_use_case.h"
#include "domain/usecases/record_media_use_case.h"
#include "presentation/tasks/progress_relay.h"
#include "presentation/viewmodels/node_detail/concept_failure.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Matches the straight marks only, so typographic quotation marks around a reply stay in the
// script.
bool isQuotationMark(char32_t c) {
    return c == U'"' || c == U'\'';
}

// The length in plain seconds, as the narration prompt takes it.
std::int64_t durationSeconds(VideoDuration duration) {
    switch (duration) {
        case VideoDuration::fourSeconds:
            return 4;
        case VideoDuration::eightSeconds:
            return 8;
        case VideoDuration::twelveSeconds:
            return 12;
    }
    // Reached only by a value outside the enumerators, for instance one cast from a number; it
    // counts as the longest length.
    return 12;
}

}  // namespace

// What the flows on the pool hold: use cases and services, never the model.
struct ConceptMediaModel::Backend {
    // May be null. The flows that call it check this before they start, so their work on the pool
    // uses it unchecked.
    std::shared_ptr<MediaGenerationService> media;
    std::shared_ptr<const VideoProvider> videoProvider;
    std::shared_ptr<const AudioProvider> audioProvider;
    // Used by the removals alone; when null, `removeMedia` does nothing.
    std::shared_ptr<const EditNodeUseCase> edit;
    // The generating and cancelling flows end with a read through this and do not check it, so it
    // must be set whenever they can run.
    std::shared_ptr<const ReadConceptUseCase> read;
    // Asked on the worker thread for each script, so it must be callable from there. An empty
    // function or a null provider leads to a video without a model's script.
    std::function<std::shared_ptr<AIProvider>()> provider;

    // Whether the two providers say they are configured with the media service's key store (a
    // missing provider, or no key store, counts as not configured).
    ProviderFlags flags() const {
        ProviderFlags out;
        const std::shared_ptr<APIKeyStore> keys = media ? media->keyStore() : nullptr;
        if (!keys) return out;
        out.video = videoProvider && videoProvider->isConfigured(*keys);
        out.audio = audioProvider && audioProvider->isConfigured(*keys);
        return out;
    }

    // A short spoken script for the video from the text model; none when the request fails or
    // the reply holds nothing but blanks and quotation marks.
    std::optional<std::string> writeNarrationScript(const std::string& title, const std::string& conceptText,
                                                    VideoDuration duration,
                                                    const std::optional<std::string>& selectedModel,
                                                    std::stop_token stop) const {
        try {
            const std::shared_ptr<AIProvider> chosen = provider ? provider() : nullptr;
            // Caught a few lines below like any failed request, so a missing provider ends as "no
            // script" and not as a failed video.
            if (!chosen) throw std::logic_error("no AI provider is wired to the concept's media");
            const std::string model = ModelSelection::effectiveModel(*chosen, selectedModel);
            const AIRequest request =
                PromptBuilder::buildNarrationScript(title, conceptText, durationSeconds(duration), model);
            // The raw reply may be wrapped in blanks or quotation marks, which would otherwise end
            // up in the script.
            return ConceptMediaModel::narrationScript(chosen->generate(request, stop).text);
        } catch (...) {  // the video is still made, without the model's script
            return std::nullopt;
        }
    }
};

// The parameter is moved from first, so everything after it reads `deps_`. Members are initialized
// in the order of their declaration, so `deps_` has to be declared before the two slots that take
// its pool.
ConceptMediaModel::ConceptMediaModel(SelectedConcept& selection, ConceptMediaDependencies dependencies,
                                     QObject* parent)
    : QObject(parent),
      selection_(selection),
      deps_(std::move(dependencies)),
      relay_(ProgressRelay::to(this)),
      loadFlags_(deps_.pool),
      flags_(deps_.pool) {
    // The values are matched to the fields of `Backend` by position, so a field added or moved
    // there must be changed here too. The shared pointers keep the services alive for flows that
    // outlast the model.
    backend_ = std::make_shared<const Backend>(Backend{deps_.media, deps_.videoProvider, deps_.audioProvider,
                                                       deps_.edit, deps_.read, deps_.provider});
    // The setters run on the flows' threads; the selection's node is patched here, in order.
    writer_ = std::make_shared<MediaStatusWriter>(
        deps_.record, [relay = relay_, this](const Uuid& nodeId, const MediaPatch& patch) {
            // Node id and patch are captured by value because the writer's call has returned by
            // the time the action runs. `this` is used only inside the posted action, never on the
            // worker thread.
            relay->post([this, nodeId, patch] { applyPatch(nodeId, patch); });
        });
    // Each load of a concept reads the flags again; a newer load or an emptying drops the read.
    connect(&selection_, &SelectedConcept::loadRequested, this, [this](const std::optional<Uuid>& id) {
        // Only the slot for loads is cancelled: a read begun by `refreshProviderConfigFlags` has
        // its own slot and still delivers.
        if (!id) return loadFlags_.cancel();
        readFlags(loadFlags_);
    });
}

// Flows may still be running on the pool and posting actions that hold a plain `this`. Closing the
// relay before the members go keeps those actions from running on a destroyed model.
ConceptMediaModel::~ConceptMediaModel() {
    relay_->close();
}

// Trims in three passes, because blanks may stand both outside and inside the quotation marks. A
// reply of two spaces, then `" Hello there. "` and a line break, loses the outer blanks, then the
// marks, then the inner blanks, leaving `Hello there.`; a reply of `""` gives none. Marks within
// the text are kept.
std::optional<std::string> ConceptMediaModel::narrationScript(std::string_view reply) {
    std::string_view s = text::trimmedWhere(reply, &text::isWhitespaceOrNewline);
    s = text::trimmedWhere(s, &isQuotationMark);
    s = text::trimmedWhere(s, &text::isWhitespaceOrNewline);
    if (s.empty()) return std::nullopt;
    // The views point into the caller's reply, which in `writeNarrationScript` is a temporary, so
    // the result has to be a copy.
    return std::string(s);
}

// Runs on the GUI thread, some time after the worker's write. The user may have moved to another
// concept by then, so the patch changes the shown node only when the ids still match.
void ConceptMediaModel::applyPatch(const Uuid& nodeId, const MediaPatch& patch) {
    if (patch.reachesLoadedNode() && selection_.node() && selection_.node()->id == nodeId) {
        // The node is changed as a copy and handed back whole, so the change goes through the
        // selection's setter.
        NodeInfo patched = *selection_.node();
        patch.applyTo(patched);
        selection_.setNode(std::move(patched));
    }
    // Not tied to the loaded concept: the model holds a single stage, so a patch that ends it
    // clears it even after the user has left that concept.
    if (patch.endsVideoStage()) setVideoStage(std::nullopt);
}

// ---- provider flags ----------------------------------------------------------------------------

void ConceptMediaModel::refreshProviderConfigFlags() {
    readFlags(flags_);
}

void ConceptMediaModel::readFlags(TaskSlot& slot) {
    // The key store comes from the media service, so without one there is nothing to ask and the
    // flags stay as they are.
    if (!backend_->media) return;
    slot.start(
        this, [backend = backend_](std::stop_token) { return backend->flags(); },
        [this](TaskResult<ProviderFlags> result) {
            // A failed read keeps the flags last known.
            if (result.ok()) setFlags(result.value());
        });
}

// ---- flows -------------------------------------------------------------------------------------

void ConceptMediaModel::generateVideo(VideoComposeOptions options) {
    // Besides an id, the node itself must have arrived: between a load's start and its data the id
    // is set while the node is still empty, and there is no text to work from.
    if (!selection_.nodeId() || !backend_->media || !selection_.node()) return;
    const AppSettings settings = deps_.settings ? deps_.settings() : AppSettings{};
    const std::optional<BoardConfig> board = deps_.boardConfig ? deps_.boardConfig() : std::nullopt;
    const ResolvedBoardConfig resolved = ResolvedBoardConfig::resolve(board, settings);
    // A copy, since the selection may move to another concept while the flow runs; the flow stays
    // with the concept it was started for.
    const NodeInfo node = *selection_.node();
    const std::optional<std::string> textModel = deps_.modelId ? deps_.modelId() : std::nullopt;

    MediaGenerationService::VideoRequest request;
    request.nodeId = node.id;
    // The title stands in only when there is no content at all; content that is present but empty
    // is passed on as an empty text.
    request.conceptText = node.content.value_or(node.title);
    request.options = options;
    request.audienceToken = resolved.audienceToken();
    request.modelId = settings.selectedVideoModelId;
    request.videoGenRules = resolved.videoGenRules;
    request.videoTrailer = node.videoTrailer;  // every flow submits a new job: no existing one

    // Everything the flow shows goes through the relay, in the order it happens on the worker,
    // and is dropped once the model is gone.
    auto show = [relay = relay_](std::function<void()> action) { relay->post(std::move(action)); };
    // The lambda is `mutable` because the script is filled into its own copy of the request, on
    // the worker, once the text model has answered.
    startFlow(
        [backend = backend_, writer = writer_, request, title = node.title, textModel, show,
         this](std::stop_token stop) mutable {
            // Written before the script is requested, so the concept already counts as processing
            // while the text model is still working.
            writer->setVideoStatus(request.nodeId, MediaStatus::processing);
            show([this] { setVideoStage(VideoGenerationStage::queued); });
            writer->setVideoComposeOptions(request.nodeId, request.options);
            request.llmNarration = backend->writeNarrationScript(title, request.conceptText,
                                                                 request.options.duration, textModel, stop);

            MediaGenerationService::VideoProgress progress;
            progress.onStage = [show, this](VideoGenerationStage stage) {
                show([this, stage] { setVideoStage(stage); });
            };
            // Stored as soon as the service reports it: a job that outlives this flow is taken
            // over at the next launch by its id.
            progress.onJobId = [writer, id = request.nodeId](const std::string& jobId) {
                writer->setVideoJobId(id, jobId);
            };
            progress.onError = [show, this](const std::string& message) {
                // The line is built while the callback runs, as `message` is a reference that may
                // not outlive it; the posted action holds its own copy.
                show([this, line = mediaFailureLine(message)] { setVideoErrorMessage(line); });
            };
            using End = MediaGenerationService::VideoOutcome::End;
            const auto outcome = backend->media->generateVideo(request, progress, stop);
            // A job reported as made but without an address does not count as a result; it falls
            // to the failure branch below.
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
            // The read began after the flow's own writes, so it contains them. The selection drops
            // it when another concept is loaded or a later read was already applied.
            if (result.ok()) selection_.offer(result.value());
        });
}

void ConceptMediaModel::generateAudio() {
    if (!selection_.nodeId() || !backend_->media || !selection_.node()) return;
    const AppSettings settings = deps_.settings ? deps_.settings() : AppSettings{};
    const std::optional<BoardConfig> board = deps_.boardConfig ? deps_.boardConfig() : std::nullopt;
    const ResolvedBoardConfig resolved = ResolvedBoardConfig::resolve(board, settings);
    const Uuid id = selection_.node()->id;
    const std::string conceptText = selection_.node()->content.value_or(selection_.node()->title);

    // Cleared before the flow starts, so the error of an earlier attempt does not stand beside a
    // narration under way.
    setAudioErrorMessage(std::nullopt);
    startFlow(
        [backend = backend_, writer = writer_, relay = relay_, id, conceptText, style = resolved.audioStyle,
         speed = settings.audioSpeed, model = settings.selectedAudioModelId, this](std::stop_token stop) {
            writer->setAudioStatus(id, MediaStatus::processing);
            std::optional<std::string> failure;
            // Failures are caught here and not left to the task's result, because the failed
            // status must still be written and the concept read again. Storing the result is
            // inside the block too, so a failure to store it counts as a failed narration.
            try {
                const MediaGenerationResult made =
                    backend->media->narrate(conceptText, style, speed, model, stop);
                writer->setAudioResult(id, made.url);
            } catch (const std::exception& e) {
                failure = mediaFailureLine(e.what());
            } catch (...) {
                failure = kConceptFailureText;
            }
            if (failure) {
                // Posted ahead of the status, so the reason is on its way to the views before the
                // node is marked as failed.
                relay->post([this, text = *failure] { setAudioErrorMessage(text); });
                writer->setAudioStatus(id, MediaStatus::failed);
            }
            return backend->read->read(id);
        },
        [this](TaskResult<NodeSnapshot> result) {
            if (result.ok()) selection_.offer(result.value());
        });
}

void ConceptMediaModel::cancelVideoGeneration() {
    if (!selection_.nodeId() || !backend_->media) return;
    const Uuid id = *selection_.nodeId();
    // A video made before stays the concept's until a new one replaces it.
    const auto& node = selection_.node();
    // Decided on the GUI thread before the flow starts, because the node may not be read from the
    // worker. With a stored address the status returns to ready; with none, or an empty one, it
    // becomes none.
    const bool keepsVideo = node && node->videoTutorialURL && !node->videoTutorialURL->empty();
    startFlow(
        [backend = backend_, writer = writer_, relay = relay_, id, keepsVideo, this](std::stop_token) {
            // The job is ended before the status is written. The generating flow then sees a
            // cancelled outcome, for which it writes no status, so the one set below stands.
            backend->media->cancelVideo(id);
            relay->post([this] { setVideoStage(std::nullopt); });
            writer->setVideoStatus(id, keepsVideo ? MediaStatus::ready : MediaStatus::none);
            return backend->read->read(id);
        },
        [this](TaskResult<NodeSnapshot> result) {
            if (result.ok()) selection_.offer(result.value());
        });
}

void ConceptMediaModel::cancelAudioGeneration() {
    // The flow makes no call to the media service, so a loaded concept is all it needs.
    if (!selection_.nodeId()) return;
    const Uuid id = *selection_.nodeId();
    startFlow(
        [backend = backend_, writer = writer_, id](std::stop_token) {
            writer->setAudioStatus(id, MediaStatus::none);
            return backend->read->read(id);
        },
        [this](TaskResult<NodeSnapshot> result) {
            if (result.ok()) selection_.offer(result.value());
        });
}

void ConceptMediaModel::removeVideo() {
    removeMedia(&EditNodeUseCase::removeVideo);
}

void ConceptMediaModel::removeAudio() {
    removeMedia(&EditNodeUseCase::removeAudio);
}

// `remove` selects the use case's method for the medium, so video and audio share one flow and one
// way of handling its result.
void ConceptMediaModel::removeMedia(RemoveMedium remove) {
    if (!selection_.nodeId() || !backend_->edit) return;
    const Uuid id = *selection_.nodeId();
    // Only the medium's own fields are written, in one unit of store work, so a status or result
    // a flow writes meanwhile is never put back.
    startFlow([backend = backend_, id, remove](std::stop_token) { return ((*backend->edit).*remove)(id); },
              [this, id](TaskResult<std::optional<NodeInfo>> result) {
                  // A concept no longer stored, or a failed read or write: nothing was removed.
                  if (!result.ok() || !result.value()) return;
                  // The removal is stored whichever concept is shown now, but the returned node is
                  // shown only if its concept is still selected. The signal below is sent in both
                  // cases, since the stored node has changed.
                  if (selection_.nodeId() == id) selection_.setNode(*result.value());
                  emit nodesChanged();
              });
}

// Works from the node passed in and not from the selection, so the concept need not be the loaded
// one. The caller also supplies the board's configuration.
void ConceptMediaModel::makeAfterGeneration(const NodeInfo& generated, bool afterExpansion, bool includeVideo,
                                            bool includeAudio, const std::optional<BoardConfig>& board) {
    if (!backend_->media) return;
    const AppSettings settings = deps_.settings ? deps_.settings() : AppSettings{};
    // The setting counts only after an expansion. With `includeVideo` true and
    // `autoGenerateVideoOnExpand` false, an expansion makes no video, while a plain generation
    // does. Audio follows the same rule with its own setting.
    const bool video = includeVideo && (!afterExpansion || settings.autoGenerateVideoOnExpand);
    const bool audio = includeAudio && (!afterExpansion || settings.autoGenerateAudioOnExpand);
    if (!video && !audio) return;

    const ResolvedBoardConfig resolved = ResolvedBoardConfig::resolve(board, settings);
    const std::string conceptText = generated.content.value_or(generated.title);
    const Uuid id = generated.id;
    if (video) {
        MediaGenerationService::VideoRequest request;
        request.nodeId = id;
        request.conceptText = conceptText;
        request.options = resolved.videoCompose;
        request.audienceToken = resolved.audienceToken();
        request.modelId = settings.selectedVideoModelId;
        request.videoGenRules = resolved.videoGenRules;
        if (afterExpansion) request.videoTrailer = generated.videoTrailer;
        // Only the stage is passed on to the views. This flow sets no error callback, so a failure
        // shows as the node's status without a text.
        auto onStage = [relay = relay_, this](VideoGenerationStage stage) {
            relay->post([this, stage] { setVideoStage(stage); });
        };
        startFlow(
            [backend = backend_, writer = writer_, request, onStage](std::stop_token stop) {
                writer->setVideoStatus(request.nodeId, MediaStatus::processing);
                MediaGenerationService::VideoProgress progress;
                progress.onStage = onStage;
                progress.onJobId = [writer, id = request.nodeId](const std::string& jobId) {
                    writer->setVideoJobId(id, jobId);
                };
                using End = MediaGenerationService::VideoOutcome::End;
                const auto outcome = backend->media->generateVideo(request, progress, stop);
                if (outcome.end == End::made && outcome.url) {
                    writer->setVideoResult(request.nodeId, *outcome.url, request.options);
                } else if (outcome.end == End::failed || outcome.end == End::notConfigured) {
                    writer->setVideoStatus(request.nodeId, MediaStatus::failed);
                }
                // A cancelled job leaves the node to whoever cancelled it; one still running keeps
                // its status and job id, and the next launch takes it over.
                return backend->read->read(request.nodeId);
            },
            [this](TaskResult<NodeSnapshot> result) {
                if (result.ok()) selection_.offer(result.value());
            });
    }
    // A flow of its own beside the video's, with its own status and closing read, so neither
    // medium waits for the other's result here.
    if (audio) {
        startFlow(
            [backend = backend_, writer = writer_, id, conceptText, style = resolved.audioStyle,
             speed = settings.audioSpeed, model = settings.selectedAudioModelId](std::stop_token stop) {
                writer->setAudioStatus(id, MediaStatus::processing);
                // Unlike `narrate`, this call reports a failure by returning no address, so there
                // is no reason to show and only the status is written.
                const std::optional<std::string> url =
                    backend->media->generateAudio(conceptText, style, speed, model, stop);
                if (url) {
                    writer->setAudioResult(id, *url);
                } else {
                    writer->setAudioStatus(id, MediaStatus::failed);
                }
                return backend->read->read(id);
            },
            [this](TaskResult<NodeSnapshot> result) {
                if (result.ok()) selection_.offer(result.value());
            });
    }
}

// ---- state -------------------------------------------------------------------------------------

void ConceptMediaModel::setVideoStage(std::optional<VideoGenerationStage> stage) {
    if (videoStage_ == stage) return;
    videoStage_ = stage;
    emit videoStageChanged();
}
void ConceptMediaModel::setVideoErrorMessage(std::optional<std::string> text) {
    // Shortened before the comparison, so that the stored and the new text are compared in the
    // same form. None passes through untouched and clears the message.
    if (text) text = mediaFailureLine(*text);
    if (videoErrorMessage_ == text) return;
    videoErrorMessage_ = std::move(text);
    emit videoErrorMessageChanged();
}
void ConceptMediaModel::setAudioErrorMessage(std::optional<std::string> text) {
    if (text) text = mediaFailureLine(*text);
    if (audioErrorMessage_ == text) return;
    audioErrorMessage_ = std::move(text);
    emit audioErrorMessageChanged();
}
void ConceptMediaModel::setFlags(ProviderFlags flags) {
    // The flags are compared one by one, so a view is notified only for the provider whose state
    // changed.
    if (videoProviderConfigured_ != flags.video) {
        videoProviderConfigured_ = flags.video;
        emit videoProviderConfiguredChanged();
    }
    if (audioProviderConfigured_ != flags.audio) {
        audioProviderConfigured_ = flags.audio;
        emit audioProviderConfiguredChanged();
    }
}

}  // namespace kelvra
