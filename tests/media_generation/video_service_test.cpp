/*
 * Runs the service's video calls from submission through polling to download against a fake OpenAI
 * server, with time moved by hand. A test sets what a job look answers, registers the routes,
 * starts the server, then starts a call and compares its outcome with the reported callbacks, the
 * log entries and the request targets the server saw. Calls block in waits on the manual clock, so
 * a test must either drive that clock or stop the call before it collects the result. Waiting for
 * a sleeper is the usual way to know that a job is submitted, registered and polling before the
 * next step.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "data/media/media_folders.h"
#include "shared/files.h"
#include "shared/text.h"
#include "video_service_fixture.h"

namespace kelvra::test {
namespace {

using Stage = VideoGenerationStage;

// A look that gets this answer makes the service wait on the clock and look again, so a job
// answering only this runs until it is cancelled or its looks are used up.
std::string processing() {
    return R"({"status":"in_progress"})";
}
std::string completed() {
    return R"({"status":"completed"})";
}

// A clock whose first wait is held until the test lets it go, whatever stops it meanwhile: a
// worker that has been cancelled is kept from ending until the test has arranged what follows.
class HeldFirstWait final : public TimeSource {
public:
    // The inner clock is borrowed and must outlive this object.
    explicit HeldFirstWait(ManualTimeSource& inner) : inner_(inner) {}
    TimePoint now() const override { return inner_.now(); }
    MonotonicTime monotonicNow() const override { return inner_.monotonicNow(); }
    // Only the first wait is held; later ones go to the inner clock and show up there as sleepers.
    // The held one never reaches the inner clock, so it is not counted by waitForSleepers.
    void sleepFor(std::chrono::nanoseconds duration, const std::stop_token& token) override {
        // The exchange returns the old value, so exactly one caller sees true and goes on to be
        // held, even when two workers ask at the same moment. That also keeps set_value below to a
        // single call, as a promise throws on a second one.
        if (!first_.exchange(false)) return inner_.sleepFor(duration, token);
        entered.set_value();
        // This wait ignores the stop token on purpose; the token is looked at only after the
        // release.
        release.get_future().wait();
        // A worker cancelled while held ends here by exception; one that was not cancelled goes on
        // as if its wait had passed.
        throwIfCancelled(token);
    }
    // Set by the worker once it is held. The test waits on it, and as a promise gives out its
    // future only once, it can do so a single time.
    std::promise<void> entered;
    // Set by the test to let the held worker go; without it the worker, and any call waiting for
    // it, would hang.
    std::promise<void> release;

private:
    ManualTimeSource& inner_;
    std::atomic<bool> first_ = true;
};

TEST_F(VideoServiceTest, WithoutAKeyNothingIsSubmittedAndTheRunningJobIsLeftAlone) {
    jobStatus = [](const std::string&) { return processing(); };
    serveOpenAI();
    server.start();
    Reports first;
    auto running = start(request(), first);
    // The first job must be submitted and waiting before the key is deleted, or it would be
    // refused as well.
    ASSERT_TRUE(clock.waitForSleepers(1));

    keys.deleteAPIKey("openai");
    Reports second;
    const Outcome outcome = service().generateVideo(request(), second.progress(), {});

    EXPECT_EQ(outcome.end, End::notConfigured);
    EXPECT_EQ(second.errorTexts(),
              std::vector<std::string>{"OpenAI Sora API key not set. Add it in Settings → AI Provider."});
    EXPECT_TRUE(second.jobIds.empty());
    const auto logged = log->withMessage(
        "Video generation skipped: OpenAI Sora API key not set. Add it in Settings → AI Provider.");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, LogLevel::error);
    EXPECT_EQ(logged[0].category, LogCategory::ai);
    EXPECT_EQ(logged[0].details, "Get one at https://platform.openai.com/api-keys");
    // The one submission is the first job's; the call without a key sent none.
    EXPECT_EQ(targets("POST").size(), 1u);
    EXPECT_TRUE(targets("DELETE").empty());
    EXPECT_EQ(service().runningJobId(node), "video_1");

    // Nothing moves the clock in this test, so the cancellation is what lets the first call end.
    service().cancelVideo(node);
    EXPECT_EQ(running.get().end, End::cancelled);
}

// 40 looks with waits of 2, 4, 8, 16 and then 30 s; a look that throws counts as one of them.
TEST_F(VideoServiceTest, AJobThatNeverEndsTimesOutAfterFortyLooksAndStaysResumable) {
    std::atomic<int> looks = 0;
    // Odd looks answer a running job and even ones a body that is not JSON, so 40 looks give the
    // 20 poll errors expected below.
    jobStatus = [&](const std::string&) { return ++looks % 2 == 0 ? std::string("not json") : processing(); };
    serveOpenAI();
    server.start();
    Reports reports;

    const Outcome outcome = run(request(), reports);

    EXPECT_EQ(outcome.end, End::stillRunning);
    EXPECT_EQ(targets("GET").size(), 40u);
    std::vector<std::chrono::nanoseconds> expected{std::chrono::seconds(2), std::chrono::seconds(4),
                                                   std::chrono::seconds(8), std::chrono::seconds(16)};
    // Keeps the four growing waits and adds 36 of 30 s: 30 s + 1080 s = 1110 s, or 18.5 minutes,
    // which is the "~18 minutes" of the error text.
    expected.resize(40, std::chrono::seconds(30));
    EXPECT_EQ(clock.requestedSleeps(), expected);
    EXPECT_EQ(log->withMessage("OpenAI Sora poll error").size(), 20u);
    const auto timedOut = log->withMessage("OpenAI Sora generation timed out");
    ASSERT_EQ(timedOut.size(), 1u);
    EXPECT_EQ(timedOut[0].details, "Job video_1 did not finish within the poll window.");
    EXPECT_EQ(reports.errorTexts(),
              std::vector<std::string>{std::string(OpenAIMediaGenerationService::kTimedOutText)});
    EXPECT_NE(reports.errorTexts().at(0).find("~18 minutes"), std::string::npos);
    EXPECT_EQ(reports.jobIds, std::vector<std::string>{"video_1"});
    // The service forgets the job although the outcome says it is still running; what remains for
    // resuming it is the id reported through onJobId.
    EXPECT_FALSE(service().runningJobId(node));
}

// The call runs on a thread of its own, so on a busy machine it can ask for its first wait
// before the test's driver first looks: the driver still moves the clock past that wait.
TEST_F(VideoServiceTest, TheDriverEndsACallThatWaitedBeforeItLooked) {
    std::atomic<int> looks = 0;
    jobStatus = [&](const std::string&) { return ++looks == 1 ? processing() : completed(); };
    serveOpenAI();
    server.start();
    Reports reports;
    auto call = start(request(), reports);
    // Makes sure the wait was asked for before the driver exists, which is the order under test.
    // The limit is real time, not the manual clock's.
    ASSERT_TRUE(clock.waitForSleepers(1, std::chrono::seconds(60)));

    // The driver gets its own thread so that one that never moves the clock fails the check below
    // instead of hanging the test.
    auto driven = std::async(std::launch::async, [&] { return drive(call); });
    const bool ended = driven.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended) clock.advance(std::chrono::hours(1));  // so that a stuck driver still returns
    EXPECT_TRUE(ended) << "the driver never moved the clock past the wait asked for before it looked";
    EXPECT_EQ(driven.get().end, End::made);
    EXPECT_EQ(clock.requestedSleeps(), std::vector<std::chrono::nanoseconds>{std::chrono::seconds(2)});
    EXPECT_EQ(looks, 2);
}

// The stage comes from the time since polling began: processing up to 30 s, rendering after.
TEST_F(VideoServiceTest, StagesFollowTheJobAndTheThirtySecondMark) {
    struct Row {
        const char* name;
        int readyAfterSeconds;
        std::vector<Stage> stages;
    };
    // Waits of 2, 4, 8, 16 and 30 s put the looks at 0, 2, 6, 14, 30, 60 and 90 s. A job ready
    // after 20 s is therefore found at 30 s, before rendering is reported; one ready after 61 s is
    // found at 90 s, with the look at 60 s giving rendering. Several looks in the same stage
    // report processing only once.
    const Row rows[] = {
        {"ready at once", 0, {Stage::queued, Stage::finalizing, Stage::finalizing, Stage::ready}},
        {"processing for 20 s",
         20,
         {Stage::queued, Stage::processing, Stage::finalizing, Stage::finalizing, Stage::ready}},
        {"processing past 30 s",
         61,
         {Stage::queued, Stage::processing, Stage::rendering, Stage::finalizing, Stage::finalizing,
          Stage::ready}},
    };
    std::optional<MonotonicTime> firstLook;
    int readyAfter = 0;
    jobStatus = [&](const std::string&) {
        // Time counts from the row's first look, because the clock keeps running on from one row
        // to the next.
        if (!firstLook) firstLook = clock.monotonicNow();
        return clock.monotonicNow() - *firstLook >= std::chrono::seconds(readyAfter) ? completed()
                                                                                     : processing();
    };
    serveOpenAI();
    server.start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Changed only between runs, when no call is polling, since the server's handler reads
        // both values.
        firstLook.reset();
        readyAfter = row.readyAfterSeconds;
        Reports reports;
        const Outcome outcome = run(request(), reports);
        EXPECT_EQ(outcome.end, End::made);
        EXPECT_EQ(reports.stages, row.stages);
        EXPECT_TRUE(reports.errorTexts().empty());
    }
}

// A newer request for a node deletes the running job remotely and ends its call as cancelled;
// the older call's end leaves the newer job registered, so it can still be cancelled.
TEST_F(VideoServiceTest, ANewerRequestReplacesTheRunningJobAndStaysCancellable) {
    jobStatus = [](const std::string&) { return processing(); };
    serveOpenAI();
    server.start();
    HeldFirstWait heldClock(clock);
    MediaServiceSetup s = setup();
    s.time = &heldClock;
    // Must come before the first use of service(), which would otherwise build one on the plain
    // manual clock.
    service_.emplace(sharedKeys(), log, s);

    Reports first;
    auto older = start(request(), first);
    // The older job is now registered and its worker held, so it cannot finish while the newer
    // request takes its place.
    heldClock.entered.get_future().wait();
    ASSERT_EQ(service().runningJobId(node), "video_1");

    Reports second;
    MediaGenerationService::VideoRequest resumed = request();
    // An existing id makes the call poll that job instead of submitting a new one.
    resumed.existingJobId = "video_b";
    auto newer = start(resumed, second);
    // The older worker is held outside the inner clock, so the one sleeper there can only be the
    // newer job.
    ASSERT_TRUE(clock.waitForSleepers(1));  // the newer job is registered and polling
    EXPECT_EQ(targets("DELETE"), std::vector<std::string>{"/v1/videos/video_1"});
    // The older call cleans up only now, after the newer job was registered. If it dropped the
    // node's entry without checking whose it is, the lookup of video_b below would fail.
    heldClock.release.set_value();
    EXPECT_EQ(older.get().end, End::cancelled);
    EXPECT_TRUE(first.errorTexts().empty());

    EXPECT_EQ(service().runningJobId(node), "video_b");
    EXPECT_EQ(targets("POST").size(), 1u);  // the newer job was taken over, not submitted
    EXPECT_EQ(second.jobIds, std::vector<std::string>{"video_b"});
    const auto resumedLog = log->withMessage("OpenAI Sora resuming job video_b after restart");
    ASSERT_EQ(resumedLog.size(), 1u);
    EXPECT_EQ(resumedLog[0].details, std::nullopt);

    service().cancelVideo(node);
    EXPECT_EQ(newer.get().end, End::cancelled);
    EXPECT_EQ(targets("DELETE"), (std::vector<std::string>{"/v1/videos/video_1", "/v1/videos/video_b"}));
    EXPECT_TRUE(second.errorTexts().empty());
    const auto cancelled = log->withMessage("Video generation cancelled by user");
    // One entry for two cancelled calls: being replaced by a newer request is not logged as a
    // cancellation by the user.
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0].details, "nodeId: " + node.toString());
}

TEST_F(VideoServiceTest, CancellingANodeWithoutAJobOnlyLogs) {
    serveOpenAI();
    server.start();
    service().cancelVideo(node);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(log->withMessage("Video generation cancelled by user").size(), 1u);
}

// What goes wrong on the service's side reaches onError with the provider's text; nothing is
// left in the media folder.
TEST_F(VideoServiceTest, FailedJobsRefusedDownloadsAndUnwritableFoldersReachOnError) {
    struct Row {
        const char* name;
        std::string status;
        bool videoFolderIsAFile;
        std::string error;  // empty: any non-empty text
    };
    const Row rows[] = {
        {"job failed", R"({"status":"failed","error":{"message":"content policy"}})", false,
         "Sora: task failed — content policy"},
        {"gigabyte content", completed(), false, "Sora: video content download failed"},
        {"unwritable folder", completed(), true, ""},
    };
    // Promises 1 GiB and keeps sending 64 KiB pieces until the client hangs up or the server
    // stops, so a client that never gave up would read on for long.
    contentRoute = [](HttpExchange& ex) {
        ex.sendHead(200, {{"Content-Length", "1073741824"}});
        const std::string piece(65536, 'v');
        while (!ex.stopping() && ex.write(piece)) {
        }
    };
    // Points at the current row's answer; it must be set before the call starts, as the handler
    // dereferences it.
    const std::string* status = nullptr;
    jobStatus = [&](const std::string&) { return *status; };
    serveOpenAI();
    server.start();
    MediaServiceSetup s = setup();
    // The cap is 1 MiB, a 1024th of the promised length.
    s.videoLimits.maxContentBytes = 1 << 20;
    service_.emplace(sharedKeys(), log, s);
    const std::filesystem::path folder = media::mediaFolderPath(media::MediaFolder::video);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        status = &row.status;
        // Clears what the row before left, be it a folder or a plain file in its place.
        std::filesystem::remove_all(folder);
        if (row.videoFolderIsAFile) {
            std::filesystem::create_directories(folder.parent_path());
            // A plain file where the folder belongs keeps the service from creating the folder or
            // writing into it.
            files::writeAtomically(folder, "not a folder");
        }
        Reports reports;
        const Outcome outcome = run(request(), reports);
        EXPECT_EQ(outcome.end, End::failed);
        const auto errors = reports.errorTexts();
        ASSERT_EQ(errors.size(), 1u);
        if (!row.error.empty()) {
            EXPECT_EQ(errors[0], row.error);
        }
        EXPECT_FALSE(errors[0].empty());
        EXPECT_EQ(log->withMessage("OpenAI Sora generation failed").back().details, errors[0]);
        if (!row.videoFolderIsAFile) {
            EXPECT_TRUE(namesIn(folder).empty());
        }
        EXPECT_EQ(reports.stages, (std::vector<Stage>{Stage::queued, Stage::processing}));
    }
    // The last row leaves a plain file at the folder's path.
    std::filesystem::remove(folder);
}

// What the provider says, whatever its size or lines (a failed job's reason of megabytes, a
// submit answer quoted raw over two lines), reaches onError and the log as the same one line of
// at most 300 characters.
TEST_F(VideoServiceTest, ProviderTextsReachOnErrorAndTheLogAsOneBoundedLine) {
    std::string reason = "The render farm\ngave up.";
    while (reason.size() < 3'500'000) reason += " Frame 17 could not be drawn.\n";
    std::string noId = R"({"note":")";
    for (int i = 0; i < 200; ++i) noId += "queued behind other work ";
    noId += R"("})";
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* logged;
        const char* head;
    } rows[] = {
        {"a failed job's reason of megabytes",
         [&] {
             jobStatus = [&](const std::string&) {
                 return json::dumpCompact(Json{{"status", "failed"}, {"error", {{"message", reason}}}});
             };
         },
         "OpenAI Sora generation failed", "Sora: task failed — The render farm gave up. Frame 17"},
        {"a submit answer without a job id",
         [&] { server.route("POST", "/v1/videos", [&](HttpExchange& ex) { ex.respond(200, noId); }); },
         "OpenAI Sora submit failed", "Sora: missing video id. Raw response: {\"note\":\"queued behind"},
    };
    serveOpenAI();
    server.start();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Runs after the default routes are set, so the second row's submit route replaces the
        // default one and stays. A row that needs a job id has to come before it.
        row.arrange();
        Reports reports;
        EXPECT_EQ(run(request(), reports).end, End::failed);
        const auto errors = reports.errorTexts();
        ASSERT_EQ(errors.size(), 1u);
        const std::string& text = errors[0];
        // A search from the end limited to position 0 matches only at the start, so this is a
        // prefix check.
        EXPECT_EQ(text.rfind(row.head, 0), 0u) << text.substr(0, 200);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        // Counted in characters as a reader sees them, not bytes: the closing ellipsis alone takes
        // three bytes in UTF-8.
        EXPECT_LE(text::graphemeCount(text), 300u);
        // The ellipsis shows that the text was cut, not merely short.
        EXPECT_TRUE(text.ends_with("\u2026"));
        ASSERT_FALSE(log->withMessage(row.logged).empty());
        EXPECT_EQ(log->withMessage(row.logged).back().details, text);
    }
}

// A job id is one path segment whatever it holds: no other endpoint is reached through it.
TEST_F(VideoServiceTest, AJobIdWithSlashesStaysOneSegment) {
    std::vector<std::string> ids;
    jobStatus = [&](const std::string& id) {
        ids.push_back(id);
        // Here the error is a plain string, not an object with a message; the failed status ends
        // the call after one look.
        return R"({"status":"failed","error":"gone"})";
    };
    serveOpenAI();
    server.start();
    MediaGenerationService::VideoRequest r = request();
    // Put into the path unescaped, /v1/videos/a/../../models would resolve to /v1/models.
    r.existingJobId = "a/../../models";
    Reports reports;
    EXPECT_EQ(run(r, reports).end, End::failed);
    // Each slash is sent as %2F while the dots stay, and the server decodes the segment back to
    // the full id.
    EXPECT_EQ(targets("GET"), std::vector<std::string>{"/v1/videos/a%2F..%2F..%2Fmodels"});
    EXPECT_EQ(ids, std::vector<std::string>{"a/../../models"});
    // The single look is all that was sent: no submission for a resumed job and no delete after it
    // failed.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(VideoServiceTest, ASubmissionRefusedEndsWithTheProvidersText) {
    serveOpenAI();
    // Registered after the defaults so that it wins. The body is valid JSON but an array, so it
    // holds no job id.
    server.route("POST", "/v1/videos", [](HttpExchange& ex) { ex.respond(200, "[]"); });
    server.start();
    Reports reports;
    EXPECT_EQ(run(request(), reports).end, End::failed);
    ASSERT_EQ(reports.errorTexts().size(), 1u);
    EXPECT_EQ(log->withMessage("OpenAI Sora submit failed").at(0).details, reports.errorTexts()[0]);
    EXPECT_TRUE(reports.jobIds.empty());
    EXPECT_TRUE(targets("GET").empty());
}

// A caller that stops waiting leaves the job running in the service.
TEST_F(VideoServiceTest, AStoppedCallerLeavesTheJobRunning) {
    jobStatus = [](const std::string&) { return processing(); };
    serveOpenAI();
    server.start();
    // This token belongs to the caller's wait alone, apart from the job's own cancellation.
    std::stop_source caller;
    Reports reports;
    auto call = std::async(std::launch::async, [&] {
        return service().generateVideo(request(), reports.progress(), caller.get_token());
    });
    ASSERT_TRUE(clock.waitForSleepers(1));
    caller.request_stop();
    // The clock has not moved and the job still answers as running, so the call can only have
    // returned because of the stop.
    EXPECT_EQ(call.get().end, End::stillRunning);
    EXPECT_EQ(service().runningJobId(node), "video_1");
    // Had the stop been treated as a cancellation, the job would have been deleted remotely.
    EXPECT_TRUE(targets("DELETE").empty());
}

}  // namespace
}  // namespace kelvra::test
