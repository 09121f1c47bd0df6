/*
 * Drives the new board view model from a typed topic to a stored board. makeModel wires the model
 * to the fixture's stores and provider, createAndWait runs one creation, and awaitMedia waits for
 * the video and narration that follow it. The hooks that makeModel installs append to shared
 * records, so a test can check the order of the steps as well as their result. Queue replies and
 * set gates before the submit, because the work then runs on other threads.
 */
#pragma once

// What the composer's tests stand on: the growth fixture's real SQLite store, chat-completions
// provider against the fake server, prompt builder and runner; the real root creation over them;
// a media service whose video and narration can be held; and the model on a pool of its own.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <fstream>
#include <mutex>

#include "data/persistence/sqlite_unit_of_work.h"
#include "data/services/ai/library_skill_search.h"
#include "data/services/ai/skill_library.h"
#include "domain/entities/media_provider_error.h"
#include "domain/repositories/media_generation_service.h"
#include "domain/usecases/board_library_use_case.h"
#include "domain/usecases/expand_node_use_case.h"
#include "domain/usecases/record_media_use_case.h"
#include "presentation/viewmodels/new_board/new_board_view_model.h"
#include "support/gate.h"
#include "support/growing_fixture.h"
#include "support/task_waits.h"

namespace kelvra::test {

// Makes a video and a narration on command: each call waits at its gate (when one is set) and
// answers with its URL (none: failed).
class HeldMediaService : public MediaGenerationService {
public:
    VideoOutcome generateVideo(const VideoRequest& request, const VideoProgress& progress,
                               std::stop_token stop) override {
        {
            // The lock covers the recording alone. Held across the gate, it would block a
            // narration started meanwhile, and a test waiting for both gates to be entered would
            // hang.
            std::lock_guard lock(mutex);
            videoRequests.push_back(request);
        }
        // Reported before the gate, so a held video already has its job id while it is being made.
        if (progress.onJobId) progress.onJobId("job-42");
        if (videoGate) videoGate->pass(stop);
        return videoUrl ? VideoOutcome::made(*videoUrl) : VideoOutcome::ended(VideoOutcome::End::failed);
    }
    void cancelVideo(const Uuid&) override {}
    std::optional<std::string> generateAudio(const std::string& conceptText, AudioVoiceStyle, double,
                                             const std::optional<std::string>&,
                                             std::stop_token stop) override {
        {
            std::lock_guard lock(mutex);
            audioTexts.push_back(conceptText);
        }
        if (audioGate) audioGate->pass(stop);
        return audioUrl;
    }
    MediaGenerationResult narrate(const std::string& text, AudioVoiceStyle style, double speed,
                                  const std::optional<std::string>& modelId, std::stop_token stop) override {
        // Goes through generateAudio, so the gate and the recorded text are the same for both
        // calls; a missing URL becomes an exception here instead of an empty result.
        if (auto url = generateAudio(text, style, speed, modelId, stop))
            return {*url, "audio-1", "openai-tts"};
        throw MediaProviderError::requestFailed("narration failed");
    }
    std::shared_ptr<APIKeyStore> keyStore() const override { return nullptr; }

    // Reset one of these to make that kind of media fail.
    std::optional<std::string> videoUrl = std::string("file:///media/root.mp4");
    std::optional<std::string> audioUrl = std::string("file:///media/root.mp3");
    // Null means no waiting. The calls read these pointers without the mutex, so set them before
    // submitting.
    std::shared_ptr<Gate> videoGate;
    std::shared_ptr<Gate> audioGate;
    // Guards the two lists below, which the video and narration calls may append to at the same
    // time.
    std::mutex mutex;
    std::vector<VideoRequest> videoRequests;
    std::vector<std::string> audioTexts;
};

class NewBoardFixture : public GrowingFixture {
protected:
    NewBoardFixture() {
        // Without delays, a test that runs through all the retries doesn't wait between them.
        runner.retryStrategy.baseDelay = 0;
        runner.retryStrategy.maxDelay = 0;
        // Work held at a gate blocks its thread, so video and narration can both be held only if
        // the pool has threads to spare.
        pool.setMaxThreadCount(4);
    }
    ~NewBoardFixture() override {
        // The model goes first, then its remaining tasks end while the stores, the provider and
        // the hooks' targets still exist.
        model.reset();
        pool.waitForDone();
    }

    // Builds the model; `change` adjusts the dependencies first.
    NewBoardViewModel& makeModel(const std::function<void(NewBoardDependencies&)>& change = {}) {
        NewBoardDependencies deps;
        deps.expand =
            std::make_shared<ExpandNodeUseCase>(nodes, boards, prompts, runner, knowledge, icons, clock,
                                                std::make_shared<SqliteUnitOfWork>(controller));
        deps.boards = std::make_shared<const BoardLibraryUseCase>(boards, nullptr);
        deps.recordMedia = std::make_shared<const RecordMediaUseCase>(store);
        deps.media = media;
        deps.provider = [this] {
            // An aliasing pointer with an empty owner: it points at the fixture's provider without
            // owning it, so releasing it deletes nothing.
            return std::shared_ptr<AIProvider>(std::shared_ptr<AIProvider>{}, &provider);
        };
        deps.settings = [this] {
            // Built anew on each call, so iconsOn counts as it stands when the settings are asked
            // for.
            AppSettings settings;
            settings.selectedModelId = "gpt-4o";
            settings.conceptIconsEnabled = iconsOn;
            return settings;
        };
        deps.onCreated = [this](const Uuid& id) {
            events.push_back("created");
            created.push_back(id);
            // Copies what the model and store hold at this very moment; read after the wait, they
            // couldn't show that the fields were emptied before the board opened.
            topicAtCreated = model->topic();
            skillsAtCreated = model->skills().size();
            boardStoredAtCreated = graphStore->fetchGraph(id).has_value();
        };
        deps.onExpansionLevelCommitted = [this](ExpansionLevel level) {
            events.push_back("level committed");
            committed.push_back(level);
        };
        deps.pool = &pool;
        // Runs after the defaults are set, so a test can replace any of them.
        if (change) change(deps);
        // A second call destroys the earlier model, which ends the references and spies tied to
        // it. The records below are not cleared.
        model = std::make_unique<NewBoardViewModel>(std::move(deps));
        observer->onReport = [this](GenerationMode) { events.push_back("announced"); };
        return *model;
    }

    // Types the topic, sends it and waits until the creation has ended.
    void createAndWait(const std::string& topic, std::optional<Uuid> graphId = std::nullopt) {
        model->setTopic(topic);
        // The spy exists before the submit, so the signal can't be missed. A refused submit would
        // run into the time limit.
        QSignalSpy finished(model.get(), &NewBoardViewModel::creationFinished);
        model->submit(graphId);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 10000));
    }

    // Lets the media follow-ups end.
    void awaitMedia() {
        // Waiting runs the event loop, which lets queued completions reach the model.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->mediaFollowUpsRunning() == 0; }, 10000));
    }

    TaskPool pool;
    std::shared_ptr<HeldMediaService> media = std::make_shared<HeldMediaService>();
    bool iconsOn = true;
    std::unique_ptr<NewBoardViewModel> model;
    std::vector<std::string> events;
    std::vector<Uuid> created;
    std::vector<ExpansionLevel> committed;
    std::string topicAtCreated;
    std::size_t skillsAtCreated = 0;
    bool boardStoredAtCreated = false;
};

}  // namespace kelvra::test
