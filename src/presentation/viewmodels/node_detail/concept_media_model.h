#pragma once

// The selected concept's video and narration: made on request or after a generation, cancelled
// and removed; whether the video and narration providers are configured; the stage of a running
// video and the last error of each, as one bounded line (mediaFailureLine). Lives on the GUI
// thread; the media service does the heavy work on the task pool.
//
// The flows are held by nobody: they outlive a change of concept, record their outcome on their
// own concept (the stored node, and the selection's node while it is that concept) and read the
// concept again, which shows only while it is still the selected one.

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "domain/entities/app_settings.h"
#include "domain/entities/board_config.h"
#include "domain/entities/media_generation.h"
#include "domain/entities/node_info.h"
#include "presentation/tasks/task_slot.h"
#include "presentation/viewmodels/node_detail/media_status_writer.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"

class QThreadPool;

namespace kelvra {

class AIProvider;
class AudioProvider;
class EditNodeUseCase;
class MediaGenerationService;
class ProgressRelay;
class ReadConceptUseCase;
class RecordMediaUseCase;
class VideoProvider;

struct ConceptMediaDependencies {
    // None: nothing is made or cancelled and neither provider counts as configured.
    std::shared_ptr<MediaGenerationService> media;
    // Asked, with the media service's key store, whether video and narration can be made; a
    // missing one counts as not configured.
    std::shared_ptr<const VideoProvider> videoProvider;
    std::shared_ptr<const AudioProvider> audioProvider;
    std::shared_ptr<const RecordMediaUseCase> record;  // the media fields of the stored node
    std::shared_ptr<const EditNodeUseCase> edit;       // removing a medium
    std::shared_ptr<const ReadConceptUseCase> read;    // the concept after a flow
    // Runs on a worker thread: the text model that writes a video's narration script.
    std::function<std::shared_ptr<AIProvider>()> provider;
    // Read on the GUI thread when a flow starts.
    std::function<std::optional<BoardConfig>()> boardConfig;
    std::function<std::optional<std::string>()> modelId;
    std::function<AppSettings()> settings;
    QThreadPool* pool = nullptr;  // none: the global pool
};

class ConceptMediaModel : public QObject {
    Q_OBJECT

public:
    ConceptMediaModel(SelectedConcept& selection, ConceptMediaDependencies dependencies,
                      QObject* parent = nullptr);
    // Drops the deliveries still under way and asks the flows to stop; waits for nothing.
    ~ConceptMediaModel() override;

    // The media status setters for the media flows (they run on workers): each change reaches the
    // selection's node when it is that concept, and the stored node.
    std::shared_ptr<const MediaStatusWriter> mediaStatusWriter() const { return writer_; }

    // Each does nothing without a selected concept; the flows and the video cancel also need the
    // media service.

    // Makes a video with these options: status processing, stage queued, the options stored; a
    // narration script from the text model; then the media service's job. Ends ready with the
    // file, or failed with `videoErrorMessage` ("Generation failed." when the job gave no text).
    // A job ended by a cancel or by a newer request writes nothing.
    void generateVideo(VideoComposeOptions options);
    // Speaks the concept's text: processing, then ready with the file or failed with the error's
    // text in `audioErrorMessage`.
    void generateAudio();
    // Ends the concept's running video job (or sets aside its failure); no stage, status ready
    // when the concept holds a video made before, else none.
    void cancelVideoGeneration();
    // Status none; a narration under way still records its outcome when it arrives.
    void cancelAudioGeneration();
    // Clear the file address and set status none (the file stays on disk); nodes changed.
    void removeVideo();
    void removeAudio();
    // The media a finished generation asked for, made for the generated concept: after an
    // expansion only what the settings make automatically, with the concept's video trailer.
    void makeAfterGeneration(const NodeInfo& generated, bool afterExpansion, bool includeVideo,
                             bool includeAudio, const std::optional<BoardConfig>& board);
    // Reads again whether keys for the video and narration providers are stored (also done with
    // every load of a concept).
    void refreshProviderConfigFlags();
    // The reply of the narration-script request without surrounding blanks and quotation marks;
    // none when nothing else is left.
    static std::optional<std::string> narrationScript(std::string_view reply);

    bool isVideoProviderConfigured() const { return videoProviderConfigured_; }
    bool isAudioProviderConfigured() const { return audioProviderConfigured_; }
    const std::optional<VideoGenerationStage>& videoStage() const { return videoStage_; }
    const std::optional<std::string>& videoErrorMessage() const { return videoErrorMessage_; }
    const std::optional<std::string>& audioErrorMessage() const { return audioErrorMessage_; }

signals:
    void videoProviderConfiguredChanged();
    void audioProviderConfiguredChanged();
    void videoStageChanged();
    void videoErrorMessageChanged();
    void audioErrorMessageChanged();
    // To the canvas: nodes of the board changed (reload it).
    void nodesChanged();

private:
    struct Backend;
    struct ProviderFlags {
        bool video = false;
        bool audio = false;
    };

    // Starts a flow in a slot of its own; `done` gets its result on the GUI thread unless the
    // model is destroyed first.
    template <class Work, class Done>
    void startFlow(Work work, Done done);
    void applyPatch(const Uuid& nodeId, const MediaPatch& patch);
    void readFlags(TaskSlot& slot);
    using RemoveMedium = std::optional<NodeInfo> (EditNodeUseCase::*)(const Uuid&) const;
    void removeMedia(RemoveMedium remove);

    void setVideoStage(std::optional<VideoGenerationStage> stage);
    void setVideoErrorMessage(std::optional<std::string> text);
    void setAudioErrorMessage(std::optional<std::string> text);
    void setFlags(ProviderFlags flags);

    SelectedConcept& selection_;
    ConceptMediaDependencies deps_;
    std::shared_ptr<const Backend> backend_;
    std::shared_ptr<ProgressRelay> relay_;
    std::shared_ptr<MediaStatusWriter> writer_;
    TaskSlot loadFlags_;  // the flags read with a load
    TaskSlot flags_;      // refreshProviderConfigFlags() called on its own
    std::map<std::uint64_t, std::unique_ptr<TaskSlot>> flows_;
    std::uint64_t nextFlow_ = 0;

    bool videoProviderConfigured_ = false;
    bool audioProviderConfigured_ = false;
    std::optional<VideoGenerationStage> videoStage_;
    std::optional<std::string> videoErrorMessage_;
    std::optional<std::string> audioErrorMessage_;
};

template <class Work, class Done>
void ConceptMediaModel::startFlow(Work work, Done done) {
    const std::uint64_t id = ++nextFlow_;
    auto slot = std::make_unique<TaskSlot>(deps_.pool);
    TaskSlot& started = *slot;
    flows_.emplace(id, std::move(slot));
    started.start(this, std::move(work), [this, id, done = std::move(done)](auto result) mutable {
        // The slot goes; its delivery (this call) is already under way.
        auto finish = std::move(done);
        flows_.erase(id);
        finish(std::move(result));
    });
}

}  // namespace kelvra
