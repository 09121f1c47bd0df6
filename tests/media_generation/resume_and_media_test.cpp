#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "data/media/media_folders.h"
#include "data/media/module_media_tools.h"
#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "data/services/media_generation/video_job_resumer.h"
#include "support/media/media_fixtures.h"
#include "support/temp_home.h"
#include "video_service_fixture.h"

namespace kelvra::test {
namespace {

namespace fs = std::filesystem;

// The real muxer over real FFmpeg: the fake service hands out a 2 s clip with a 440 Hz sound and
// speaks a 2 s narration at 880 Hz; the returned video carries the narration.
TEST_F(VideoServiceTest, AFinishedJobComesBackNarratedWithRealMedia) {
    TempDir inputs;
    writeMediaFixture(inputs / "clip.mp4", {.videoSeconds = 2.0, .audioSeconds = 2.0, .toneHz = 440});
    writeMp3Fixture(inputs / "narration.mp3", 2.0, 880);
    content = bytesOf(inputs / "clip.mp4");
    speech = bytesOf(inputs / "narration.mp3");
    serveOpenAI();
    server.start();
    MediaServiceSetup s = setup();
    s.mux = nullptr;  // the real ones, from the media module
    s.burn = nullptr;
    s.tools = std::make_shared<media::ModuleMediaTools>(KELVRA_MEDIA_MODULE);
    service_.emplace(sharedKeys(), log, s);

    MediaGenerationService::VideoRequest r = request();
    r.videoTrailer = "Tides rise twice a day.";
    r.options.subtitles = SubtitleMode::native;
    Reports reports;
    const Outcome outcome = run(r, reports);

    ASSERT_EQ(outcome.end, End::made) << ::testing::PrintToString(reports.errorTexts());
    const auto file = FileMediaCleanupService::localPath(*outcome.url);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path(), media::mediaFolderPath(media::MediaFolder::video));
    EXPECT_EQ(file->filename().string().rfind("narr-", 0), 0u);
    const DecodedAudio sound = decodeAudio(*file);
    EXPECT_NEAR(sound.seconds(), 2.0, 0.1);
    EXPECT_NEAR(sound.frequency(0.3, 1.7), 880, 20);
    EXPECT_EQ(videoPacketHashes(*file), videoPacketHashes(inputs / "clip.mp4"));
    EXPECT_EQ(reports.stages.back(), VideoGenerationStage::ready);
}

// Without the media module the video still arrives, plain, and the log says why the narration and
// the subtitles were left out.
TEST_F(VideoServiceTest, WithoutTheMediaModuleTheVideoComesBackPlainAndTheLogSaysWhy) {
    TempDir inputs;
    writeMp3Fixture(inputs / "narration.mp3", 1.0, 880);
    speech = bytesOf(inputs / "narration.mp3");
    serveOpenAI();
    server.start();
    MediaServiceSetup s = setup();
    s.mux = nullptr;
    s.burn = nullptr;
    s.tools = std::make_shared<media::ModuleMediaTools>(inputs / "missing" / "kelvra-media.so");
    service_.emplace(sharedKeys(), log, s);

    MediaGenerationService::VideoRequest r = request();
    r.videoTrailer = "Tides rise twice a day.";
    r.options.subtitles = SubtitleMode::exact;
    Reports reports;
    const Outcome outcome = run(r, reports);

    ASSERT_EQ(outcome.end, End::made);
    const auto file = FileMediaCleanupService::localPath(*outcome.url);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filename().string().find("narr-"), std::string::npos);
    EXPECT_EQ(file->filename().string().find("sub-"), std::string::npos);
    for (const char* message : {"OpenAI Sora narration skipped (TTS unavailable or failed)",
                                "Subtitle burn failed — keeping the un-burned video"}) {
        SCOPED_TRACE(message);
        const auto entries = log->withMessage(message);
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_TRUE(entries[0].details);
        EXPECT_NE(entries[0].details->find("The video tools could not be loaded"), std::string::npos)
            << *entries[0].details;
        EXPECT_NE(entries[0].details->find("kelvra-media.so"), std::string::npos) << *entries[0].details;
    }
}

class ResumeTest : public VideoServiceTest {
protected:
    std::shared_ptr<PersistenceController> controller = std::make_shared<PersistenceController>(true);
    SqliteNodeRepository nodes{controller};

    NodeInfo add(const std::string& title, MediaStatus status, std::optional<std::string> jobId,
                 std::optional<std::string> content = std::nullopt) {
        NodeInfo n = NodeInfo::makeNew(title, std::nullopt, 0, clock.now());
        n.content = std::move(content);
        n.videoStatus = status;
        n.videoJobID = std::move(jobId);
        nodes.create(n);
        return n;
    }
};

// Every processing node with a job id is polled again and ends ready with its file, or failed;
// both lose the job id. Other nodes are not touched.
TEST_F(ResumeTest, ProcessingNodesWithAJobAreTakenOverAtLaunch) {
    jobStatus = [](const std::string& id) {
        return id == "job-done" ? std::string(R"({"status":"completed"})")
                                : std::string(R"({"status":"failed","error":{"message":"moderation"}})");
    };
    serveOpenAI();
    server.start();
    const NodeInfo done = add("Tides", MediaStatus::processing, "job-done", "Tides follow the moon.");
    const NodeInfo failed = add("Waves", MediaStatus::processing, "job-failed");
    const NodeInfo noJob = add("Currents", MediaStatus::processing, std::nullopt);
    const NodeInfo ready = add("Reefs", MediaStatus::ready, "job-old");

    VideoComposeOptions defaults;
    defaults.subtitles = SubtitleMode::exact;
    resumePendingVideoJobs(nodes, service(), defaults, {});

    const NodeInfo doneAfter = *nodes.fetch(done.id);
    EXPECT_EQ(doneAfter.videoStatus, MediaStatus::ready);
    EXPECT_FALSE(doneAfter.videoJobID);
    ASSERT_TRUE(doneAfter.videoTutorialURL);
    const auto file = FileMediaCleanupService::localPath(*doneAfter.videoTutorialURL);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path(), media::mediaFolderPath(media::MediaFolder::video));
    {
        std::lock_guard lock(mutex);
        // The settings' options (exact subtitles) with the node's explanation.
        EXPECT_EQ(burned, std::vector<std::string>{"Tides follow the moon."});
    }

    const NodeInfo failedAfter = *nodes.fetch(failed.id);
    EXPECT_EQ(failedAfter.videoStatus, MediaStatus::failed);
    EXPECT_FALSE(failedAfter.videoJobID);
    EXPECT_FALSE(failedAfter.videoTutorialURL);

    EXPECT_EQ(nodes.fetch(noJob.id)->videoStatus, MediaStatus::processing);
    EXPECT_EQ(nodes.fetch(ready.id)->videoJobID, "job-old");
    EXPECT_TRUE(targets("POST").empty() || targets("POST") == std::vector<std::string>{"/v1/audio/speech"});
    EXPECT_EQ(log->withMessage("OpenAI Sora resuming job job-done after restart").size(), 1u);
    EXPECT_EQ(log->withMessage("OpenAI Sora resuming job job-failed after restart").size(), 1u);
}

// Without a usable key nothing can be asked of the provider: the node stays pending with its
// job id, and the next launch with a key takes it over. Only the provider's own answer fails it.
TEST_F(ResumeTest, OnlyTheProvidersFailureEndsAPendingJob) {
    struct Row {
        const char* name;
        std::function<void(InMemoryKeyStore&)> breakKeys;
        const char* jobStatus;
        MediaStatus expected;
    };
    const std::vector<Row> rows = {
        {"no key", [](InMemoryKeyStore& k) { k.deleteAPIKey("openai"); }, R"({"status":"completed"})",
         MediaStatus::processing},
        {"failing key store", [](InMemoryKeyStore& k) { k.failReads = true; }, R"({"status":"completed"})",
         MediaStatus::processing},
        {"provider reports failure", [](InMemoryKeyStore&) {},
         R"({"status":"failed","error":{"message":"no"}})", MediaStatus::failed},
    };
    serveOpenAI();
    server.start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        jobStatus = [status = std::string(row.jobStatus)](const std::string&) { return status; };
        keys.failReads = false;
        keys.saveAPIKey(kTestKey, "openai");
        const NodeInfo pending = add(row.name, MediaStatus::processing, "job-pending");
        row.breakKeys(keys);
        resumePendingVideoJobs(nodes, service(), {}, {});
        const NodeInfo after = *nodes.fetch(pending.id);
        EXPECT_EQ(after.videoStatus, row.expected);
        if (row.expected == MediaStatus::processing) {
            EXPECT_EQ(after.videoJobID, "job-pending");
            // The next launch, with the key back, finishes it.
            keys.failReads = false;
            keys.saveAPIKey(kTestKey, "openai");
            resumePendingVideoJobs(nodes, service(), {}, {});
            EXPECT_EQ(nodes.fetch(pending.id)->videoStatus, MediaStatus::ready);
            EXPECT_FALSE(nodes.fetch(pending.id)->videoJobID);
        } else {
            EXPECT_FALSE(after.videoJobID);
        }
    }
}

// Pending jobs are taken over one after another: nothing of the second is asked before every
// request of the first has been answered.
TEST_F(ResumeTest, PendingJobsAreTakenOverOneAfterAnother) {
    // Each job is still running at its first look, so its wait comes before its end.
    std::map<std::string, int> looks;
    jobStatus = [&](const std::string& id) {
        std::lock_guard lock(mutex);
        return ++looks[id] == 1 ? std::string(R"({"status":"in_progress"})")
                                : std::string(R"({"status":"completed"})");
    };
    serveOpenAI();
    server.start();
    const NodeInfo first = add("Tides", MediaStatus::processing, "job-a", "Tides follow the moon.");
    const NodeInfo second = add("Waves", MediaStatus::processing, "job-b", "Waves carry energy.");

    auto resume = std::async(std::launch::async, [&] {
        resumePendingVideoJobs(nodes, service(), {}, {});
        return MediaGenerationService::VideoOutcome{};
    });
    drive(resume);
    ASSERT_EQ(nodes.fetch(first.id)->videoStatus, MediaStatus::ready);
    ASSERT_EQ(nodes.fetch(second.id)->videoStatus, MediaStatus::ready);

    const std::vector<LoggedRequest> log = server.log();
    const auto jobOf = [](const LoggedRequest& r) -> std::string {
        for (const char* id : {"job-a", "job-b"})
            if (r.target.find(id) != std::string::npos) return id;
        return {};
    };
    ASSERT_FALSE(log.empty());
    const std::string firstJob = jobOf(log.front());
    ASSERT_FALSE(firstJob.empty());
    const auto secondStart = std::find_if(log.begin(), log.end(), [&](const LoggedRequest& r) {
        return !jobOf(r).empty() && jobOf(r) != firstJob;
    });
    ASSERT_NE(secondStart, log.end());
    for (auto it = log.begin(); it != log.end(); ++it) {
        if (it < secondStart) {
            ASSERT_TRUE(it->end);
            EXPECT_LE(*it->end, secondStart->arrival)
                << it->target << " still open when the second job began";
        } else {
            EXPECT_NE(jobOf(*it), firstJob) << it->target << " asked after the second job began";
        }
    }
}

// A job still running when its poll window ends keeps the node processing with its id, so the
// next launch takes it over again.
TEST_F(ResumeTest, AJobOutOfTimeStaysForTheNextLaunch) {
    jobStatus = [](const std::string&) { return std::string(R"({"status":"in_progress"})"); };
    serveOpenAI();
    server.start();
    const NodeInfo slow = add("Tides", MediaStatus::processing, "job-slow");

    auto resume = std::async(std::launch::async, [&] {
        resumePendingVideoJobs(nodes, service(), {}, {});
        return MediaGenerationService::VideoOutcome{};
    });
    drive(resume);

    EXPECT_EQ(targets("GET").size(), 40u);
    const NodeInfo after = *nodes.fetch(slow.id);
    EXPECT_EQ(after.videoStatus, MediaStatus::processing);
    EXPECT_EQ(after.videoJobID, "job-slow");
}

}  // namespace
}  // namespace kelvra::test
