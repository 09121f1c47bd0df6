#include <thread>

#include "shared/json_read.h"
#include "support/node_detail_fixture.h"

namespace kelvra::test {
namespace {

using End = MediaGenerationService::VideoOutcome::End;
using Outcome = MediaGenerationService::VideoOutcome;

class MediaFlowsTest : public NodeDetailFixture {
protected:
    MediaFlowsTest() {
        root = addNode("Biology");
        shown = addNode("Mitochondria", &root, "Powerhouse of the cell.");
        other = addNode("Ribosome", &root, "Makes proteins.");
    }
    NodeInfo stored(const Uuid& id) { return store->fetch(id).value(); }
    static VideoComposeOptions optionsOf(VideoDuration duration) {
        VideoComposeOptions o;
        o.duration = duration;
        return o;
    }
    std::string lastScriptPrompt() const {
        const auto all = service.oneShotRequests();
        if (all.empty()) return {};
        for (const auto& m : all.back()["messages"])
            if (m["role"] == "user") return m["content"].get<std::string>();
        return {};
    }

    NodeInfo root, shown, other;
};

TEST_F(MediaFlowsTest, NothingHappensWithoutALoadedConceptOrAMediaService) {
    const std::vector<std::pair<std::string, std::function<void(ConceptMediaModel&)>>> operations{
        {"video", [](ConceptMediaModel& m) { m.generateVideo({}); }},
        {"narration", [](ConceptMediaModel& m) { m.generateAudio(); }},
        {"video cancel", [](ConceptMediaModel& m) { m.cancelVideoGeneration(); }},
    };
    auto withoutService = mediaDependencies();
    withoutService.media = nullptr;
    SelectedConcept servicelessSelection;  // a concept on show, as a load leaves it
    servicelessSelection.setNodeId(shown.id);
    servicelessSelection.setNode(stored(shown.id));
    ConceptMediaModel serviceless(servicelessSelection, withoutService);
    settle();
    for (const auto& [name, call] : operations) {
        SCOPED_TRACE(name);
        call(*mediaModel);  // nothing loaded
        call(serviceless);
        settle();
        EXPECT_TRUE(media->videoCalls.empty());
        EXPECT_TRUE(media->audioCalls.empty());
        EXPECT_TRUE(media->cancelled.empty());
        EXPECT_EQ(service.requestCount(), 0u);
        EXPECT_EQ(stored(shown.id).videoStatus, MediaStatus::none);
        EXPECT_EQ(stored(shown.id).audioStatus, MediaStatus::none);
        EXPECT_FALSE(serviceless.videoStage());
    }
}

// The script request carries the clip's length and the concept's title; the reply reaches the
// service without surrounding blanks and quotation marks, or not at all when nothing else is left
// or the request failed. A made video is recorded the same in the model and in the store.
TEST_F(MediaFlowsTest, AVideoIsNarratedFromAScriptAndRecordedWhenMade) {
    struct Row {
        VideoDuration duration;
        std::optional<std::string> content;
        ScriptedReply reply;
        std::optional<std::string> narration;
        std::string length;
    };
    const std::vector<Row> rows{
        {VideoDuration::fourSeconds, "Powerhouse.", oneShotText("  \"It makes energy.\"\n"),
         "It makes energy.", "Write a 4-second"},
        {VideoDuration::eightSeconds, std::nullopt, oneShotText("\n' A \"story\" told.  '\n\n"),
         "A \"story\" told.", "Write a 8-second"},
        {VideoDuration::twelveSeconds, "", oneShotText(" \"' \n '\" "), std::nullopt, "Write a 12-second"},
        {VideoDuration::twelveSeconds, "Powerhouse.", failure(400), std::nullopt, "Write a 12-second"},
    };
    settings.selectedVideoModelId = "video-model-2";
    board = BoardConfig{};
    board->videoGenRules = "  Calm colours.  ";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        NodeInfo n = stored(shown.id);
        n.content = row.content;
        n.videoTrailer = "Meet the cell's engine.";
        n.videoJobID = "old-job";
        store->update(n);
        loadAndSettle(shown.id);
        service.enqueueOneShot(row.reply);
        std::vector<std::optional<VideoGenerationStage>> stages;
        auto c = QObject::connect(mediaModel.get(), &ConceptMediaModel::videoStageChanged,
                                  [&] { stages.push_back(mediaModel->videoStage()); });
        const auto options = optionsOf(row.duration);

        mediaModel->generateVideo(options);
        settle();
        QObject::disconnect(c);

        EXPECT_NE(lastScriptPrompt().find("Concept: Mitochondria"), std::string::npos);
        EXPECT_NE(lastScriptPrompt().find(row.length), std::string::npos);
        ASSERT_FALSE(media->videoCalls.empty());
        const auto request = media->videoCalls.back();
        EXPECT_EQ(request.conceptText, row.content.value_or("Mitochondria"));
        EXPECT_EQ(request.llmNarration, row.narration);
        EXPECT_EQ(request.options, options);
        EXPECT_EQ(request.modelId, "video-model-2");
        EXPECT_EQ(request.videoGenRules, "Calm colours.");
        EXPECT_FALSE(request.existingJobId);
        EXPECT_EQ(request.videoTrailer, "Meet the cell's engine.");
        EXPECT_EQ(stages, (std::vector<std::optional<VideoGenerationStage>>{
                              VideoGenerationStage::queued, VideoGenerationStage::rendering, std::nullopt}));
        for (const NodeInfo& after : {stored(shown.id), *selection.node()}) {
            EXPECT_EQ(after.videoStatus, MediaStatus::ready);
            EXPECT_EQ(after.videoTutorialURL, "file:///media/video.mp4");
            EXPECT_EQ(after.videoComposeOptions, options);
            EXPECT_FALSE(after.videoJobID);
        }
        EXPECT_FALSE(mediaModel->videoStage());
        EXPECT_FALSE(mediaModel->videoErrorMessage());
    }
}

// A failure shows the service's own text, else "Generation failed."; the stage stays at the last
// one reported. A later made video clears the text.
TEST_F(MediaFlowsTest, AFailedVideoShowsWhyAndKeepsItsLastStage) {
    struct Row {
        std::string name;
        std::optional<std::string> reported;
        End end;
        std::string shown;
    };
    const std::vector<Row> rows{
        {"reported", "The provider refused the prompt.", End::failed, "The provider refused the prompt."},
        {"silent", std::nullopt, End::failed, "Generation failed."},
        {"no key", "No API key for OpenAI Sora.", End::notConfigured, "No API key for OpenAI Sora."},
    };
    loadAndSettle(shown.id);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        media->video = [&](const auto&, const MediaGenerationService::VideoProgress& p) {
            p.onStage(VideoGenerationStage::processing);
            if (row.reported) p.onError(*row.reported);
            return Outcome::ended(row.end);
        };
        mediaModel->generateVideo({});
        settle();
        EXPECT_EQ(mediaModel->videoErrorMessage(), row.shown);
        EXPECT_EQ(mediaModel->videoStage(), VideoGenerationStage::processing);
        EXPECT_EQ(stored(shown.id).videoStatus, MediaStatus::failed);
        EXPECT_EQ(selection.node()->videoStatus, MediaStatus::failed);

        media->video = nullptr;
        mediaModel->generateVideo({});
        settle();
        EXPECT_FALSE(mediaModel->videoErrorMessage());
        EXPECT_EQ(selection.node()->videoStatus, MediaStatus::ready);
    }
}

// A cancel is no failure: whether the cancelled job's end is recorded before or after the
// cancel's own writes, the video ends with no status, no stage and no failure text.
TEST_F(MediaFlowsTest, CancellingARunningVideoEndsInNoneInEitherOrder) {
    for (const bool flowEndsFirst : {true, false}) {
        SCOPED_TRACE(flowEndsFirst ? "flow ends first" : "cancel lands first");
        loadAndSettle(shown.id);
        Gate jobRunning, jobEnds;
        media->video = [&](const auto&, const MediaGenerationService::VideoProgress& p) {
            p.onStage(VideoGenerationStage::rendering);
            jobRunning.open();
            jobEnds.passIgnoringStop();
            return Outcome::ended(End::cancelled);
        };
        mediaModel->generateVideo({});
        jobRunning.passIgnoringStop();
        if (flowEndsFirst) {
            jobEnds.open();
            settle();
            mediaModel->cancelVideoGeneration();
            settle();
        } else {
            mediaModel->cancelVideoGeneration();
            // The cancel's writes land while the job is still held.
            while (stored(shown.id).videoStatus != MediaStatus::none) std::this_thread::yield();
            jobEnds.open();
            settle();
        }
        EXPECT_EQ(media->cancelled.back(), shown.id);
        EXPECT_EQ(stored(shown.id).videoStatus, MediaStatus::none);
        EXPECT_EQ(selection.node()->videoStatus, MediaStatus::none);
        EXPECT_FALSE(mediaModel->videoErrorMessage());
        EXPECT_FALSE(mediaModel->videoStage());
    }
}

// A cancel with no flow of the model running still ends the job, keeps the stored job id and
// leaves the failure text of an earlier flow alone.
TEST_F(MediaFlowsTest, CancellingAVideoWithoutAFlowKeepsTheJobIdAndTheMessage) {
    loadAndSettle(shown.id);
    media->video = [](const auto&, const MediaGenerationService::VideoProgress& p) {
        p.onJobId("job-9");
        p.onError("Quota reached.");
        return Outcome::ended(End::stillRunning);
    };
    mediaModel->generateVideo({});
    settle();
    ASSERT_EQ(stored(shown.id).videoJobID, "job-9");
    mediaModel->cancelVideoGeneration();
    settle();
    EXPECT_EQ(media->cancelled, std::vector<Uuid>{shown.id});
    EXPECT_EQ(stored(shown.id).videoStatus, MediaStatus::none);
    EXPECT_EQ(stored(shown.id).videoJobID, "job-9");
    EXPECT_EQ(mediaModel->videoErrorMessage(), "Quota reached.");
    EXPECT_FALSE(mediaModel->videoStage());
}

// The service's reports arrive on its threads; once the model is gone they reach nothing, and
// the flow still records its outcome in the store.
TEST_F(MediaFlowsTest, ReportsAfterTheModelIsGoneReachNothing) {
    loadAndSettle(shown.id);
    Gate jobRunning, modelGone;
    media->video = [&](const auto&, const MediaGenerationService::VideoProgress& p) {
        jobRunning.open();
        modelGone.passIgnoringStop();
        p.onStage(VideoGenerationStage::finalizing);
        p.onError("Late failure.");
        return Outcome::ended(End::failed);
    };
    mediaModel->generateVideo({});
    jobRunning.passIgnoringStop();
    model.reset();
    modelGone.open();
    pool.waitForDone();
    QCoreApplication::sendPostedEvents();  // the reports' deliveries, if any were left
    EXPECT_EQ(stored(shown.id).videoStatus, MediaStatus::failed);
}

TEST_F(MediaFlowsTest, ANarrationSpeaksTheConceptAndRecordsItsOutcome) {
    struct Row {
        std::string name;
        std::optional<std::string> content;
        std::optional<MediaProviderError> error;
    };
    const std::vector<Row> rows{
        {"spoken", "Powerhouse.", std::nullopt},
        {"from the title", std::nullopt, std::nullopt},
        {"no key", "Powerhouse.",
         MediaProviderError::noAPIKey("OpenAI TTS", "https://platform.openai.com/api-keys")},
        {"request failed", "Powerhouse.", MediaProviderError::requestFailed("The speech service is down.")},
    };
    settings.audioSpeed = 1.25;
    settings.selectedAudioModelId = "speech-1";
    board = BoardConfig{};
    board->audioStyle = AudioVoiceStyle::energetic;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NodeInfo n = stored(shown.id);
        n.content = row.content;
        store->update(n);
        loadAndSettle(shown.id);
        media->narrateError = row.error;
        media->audioCalls.clear();
        std::optional<NodeInfo> storedWhileRunning;
        media->duringNarration = [&] { storedWhileRunning = store->fetch(shown.id); };

        mediaModel->generateAudio();
        settle();

        ASSERT_TRUE(storedWhileRunning);
        EXPECT_EQ(storedWhileRunning->audioStatus, MediaStatus::processing);
        EXPECT_EQ(service.requestCount(), 0u);  // the whole text is spoken, no script is written
        if (row.error) {
            EXPECT_TRUE(media->audioCalls.empty());
            EXPECT_EQ(mediaModel->audioErrorMessage(), row.error->errorDescription());
            EXPECT_EQ(stored(shown.id).audioStatus, MediaStatus::failed);
            EXPECT_EQ(selection.node()->audioStatus, MediaStatus::failed);
            continue;
        }
        ASSERT_EQ(media->audioCalls.size(), 1u);
        EXPECT_EQ(media->audioCalls[0].conceptText, row.content.value_or("Mitochondria"));
        EXPECT_EQ(media->audioCalls[0].style, AudioVoiceStyle::energetic);
        EXPECT_EQ(media->audioCalls[0].speed, 1.25);
        EXPECT_EQ(media->audioCalls[0].modelId, "speech-1");
        EXPECT_FALSE(mediaModel->audioErrorMessage());
        for (const NodeInfo& after : {stored(shown.id), *selection.node()}) {
            EXPECT_EQ(after.audioStatus, MediaStatus::ready);
            EXPECT_EQ(after.audioNarrationURL, "file:///media/narration.mp3");
        }
    }
}

// Nothing stops a narration under way: cancelled, it shows no status at once, and its speech
// still lands when it arrives.
TEST_F(MediaFlowsTest, ACancelledNarrationStillLandsWhenTheSpeechArrives) {
    loadAndSettle(shown.id);
    Gate speaking, speechArrives;
    media->duringNarration = [&] {
        speaking.open();
        speechArrives.passIgnoringStop();
    };
    mediaModel->generateAudio();
    speaking.passIgnoringStop();
    mediaModel->cancelAudioGeneration();
    while (stored(shown.id).audioStatus != MediaStatus::none) std::this_thread::yield();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(selection.node()->audioStatus, MediaStatus::none);
    speechArrives.open();
    settle();
    EXPECT_EQ(selection.node()->audioStatus, MediaStatus::ready);
    EXPECT_EQ(stored(shown.id).audioNarrationURL, "file:///media/narration.mp3");
}

// Removal clears only the medium's own fields, keeps the file, dates the change and tells the
// canvas once; for a concept no longer stored it changes nothing.
TEST_F(MediaFlowsTest, RemovingAMediumClearsItsFieldsAndKeepsTheFile) {
    struct Row {
        std::string name;
        std::function<void(ConceptMediaModel&)> remove;
        std::function<bool(const NodeInfo&)> removed;
        std::function<bool(const NodeInfo&)> otherMediumKept;
    };
    const std::vector<Row> rows{
        {"video", [](auto& m) { m.removeVideo(); },
         [](const NodeInfo& n) { return !n.videoTutorialURL && n.videoStatus == MediaStatus::none; },
         [](const NodeInfo& n) { return n.audioStatus == MediaStatus::ready && n.videoJobID == "job-3"; }},
        {"narration", [](auto& m) { m.removeAudio(); },
         [](const NodeInfo& n) { return !n.audioNarrationURL && n.audioStatus == MediaStatus::none; },
         [](const NodeInfo& n) { return n.videoStatus == MediaStatus::ready && n.videoTutorialURL; }},
    };
    const auto file = mediaFolder.path() / "clip.mp4";
    std::ofstream(file) << "media";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NodeInfo n = stored(shown.id);
        n.videoStatus = n.audioStatus = MediaStatus::ready;
        n.videoTutorialURL = "file://" + file.string();
        n.audioNarrationURL = "file://" + file.string();
        n.videoJobID = "job-3";
        store->update(n);
        loadAndSettle(shown.id);
        clock.advance(std::chrono::minutes(5));
        QSignalSpy nodesChanged(mediaModel.get(), &ConceptMediaModel::nodesChanged);

        row.remove(*mediaModel);
        settle();

        for (const NodeInfo& after : {stored(shown.id), *selection.node()}) {
            EXPECT_TRUE(row.removed(after));
            EXPECT_TRUE(row.otherMediumKept(after));
            EXPECT_EQ(after.updatedAt, clock.now());
        }
        EXPECT_EQ(nodesChanged.count(), 1);
        EXPECT_TRUE(std::filesystem::exists(file));
    }

    // Gone from the store (deleted elsewhere): nothing changes, the canvas is not told.
    loadAndSettle(shown.id);
    const NodeInfo before = *selection.node();
    store->deleteNode(shown.id);
    QSignalSpy nodesChanged(mediaModel.get(), &ConceptMediaModel::nodesChanged);
    mediaModel->removeVideo();
    settle();
    EXPECT_EQ(nodesChanged.count(), 0);
    EXPECT_EQ(*selection.node(), before);
}

// A status a flow writes while a removal runs is not reverted by the removal's write.
TEST_F(MediaFlowsTest, ARemovalKeepsAStatusWrittenWhileItRuns) {
    NodeInfo n = stored(shown.id);
    n.videoStatus = MediaStatus::ready;
    n.videoTutorialURL = "file:///media/old.mp4";
    store->update(n);
    loadAndSettle(shown.id);
    // A narration flow stores its status as the removal begins its store work (a removal that
    // read the whole record first and wrote it back would put the old status back).
    bool once = false;
    auto narrationStarts = [&](const Uuid& id) {
        if (once || id != shown.id) return;
        once = true;
        NodeInfo fresh = store->fetch(id).value();
        fresh.audioStatus = MediaStatus::processing;
        store->update(fresh);
    };
    nodes->beforeFetch = narrationStarts;
    nodes->beforeModify = narrationStarts;
    mediaModel->removeVideo();
    settle();
    nodes->beforeFetch = nullptr;
    nodes->beforeModify = nullptr;
    EXPECT_EQ(stored(shown.id).audioStatus, MediaStatus::processing);
    EXPECT_EQ(stored(shown.id).videoStatus, MediaStatus::none);
}

// Loading another concept while a flow runs: the flow records its outcome on its own concept and
// the newly loaded concept stays as it was read.
TEST_F(MediaFlowsTest, AFlowLeavesAConceptLoadedMeanwhileAlone) {
    loadAndSettle(shown.id);
    Gate jobRunning, jobEnds;
    media->video = [&](const auto&, const MediaGenerationService::VideoProgress&) {
        jobRunning.open();
        jobEnds.passIgnoringStop();
        return Outcome::made("file:///media/late.mp4");
    };
    mediaModel->generateVideo({});
    jobRunning.passIgnoringStop();
    model->load(other.id);  // the pool cannot run dry while the job is held: wait for the load
    while (!selection.node() || selection.node()->id != other.id || !selection.content())
        QCoreApplication::processEvents();
    const NodeInfo otherShown = *selection.node();
    QSignalSpy contentChanges(&selection, &SelectedConcept::contentChanged);
    jobEnds.open();
    settle();
    EXPECT_EQ(*selection.node(), otherShown);
    EXPECT_EQ(selection.content(), "Makes proteins.");
    EXPECT_EQ(contentChanges.count(), 0);
    EXPECT_EQ(stored(shown.id).videoTutorialURL, "file:///media/late.mp4");
    loadAndSettle(shown.id);
    EXPECT_EQ(selection.node()->videoStatus, MediaStatus::ready);
}

}  // namespace
}  // namespace kelvra::test
