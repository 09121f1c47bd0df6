#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/services/media_generation/openai_media_generation_service.h"
#include "domain/repositories/diagnostic_log.h"
#include "shared/json_read.h"
#include "shared/task.h"
#include "support/provider_fixture.h"
#include "support/recording_log.h"

namespace kelvra::test {

// What a video call reported through its callbacks (called on the service's workers).
struct Reports {
    std::mutex mutex;
    std::vector<VideoGenerationStage> stages;
    std::vector<std::string> jobIds;
    std::vector<std::string> errors;

    MediaGenerationService::VideoProgress progress() {
        MediaGenerationService::VideoProgress p;
        p.onStage = [this](VideoGenerationStage s) {
            std::lock_guard lock(mutex);
            stages.push_back(s);
        };
        p.onJobId = [this](const std::string& id) {
            std::lock_guard lock(mutex);
            jobIds.push_back(id);
        };
        p.onError = [this](const std::string& text) {
            std::lock_guard lock(mutex);
            errors.push_back(text);
        };
        return p;
    }
    std::vector<std::string> errorTexts() {
        std::lock_guard lock(mutex);
        return errors;
    }
};

// The media service against a fake OpenAI API, with a hand-moved clock and, unless a test says
// otherwise, stand-ins for the narration muxer and the subtitle burner that only name new files.
class VideoServiceTest : public MediaProviderTest {
protected:
    using Outcome = MediaGenerationService::VideoOutcome;
    using End = Outcome::End;

    // Submissions answer video_1, video_2, …; a look at a job answers `jobStatus(id)` (a JSON
    // body); the content is `content`; speech answers `speech`; deletes answer 200.
    void serveOpenAI() {
        server.route("POST", "/v1/videos", [this](HttpExchange& ex) {
            ex.respond(200, R"({"id":"video_)" + std::to_string(++submissions) + R"(","status":"queued"})");
        });
        server.route("GET", "/v1/videos/{id}", [this](HttpExchange& ex) {
            ex.respond(200, jobStatus ? jobStatus(ex.request().param("id")) : R"({"status":"completed"})");
        });
        server.route("GET", "/v1/videos/{id}/content", [this](HttpExchange& ex) {
            if (contentRoute) return contentRoute(ex);
            ex.respond(200, content);
        });
        server.route("DELETE", "/v1/videos/{id}",
                     [](HttpExchange& ex) { ex.respond(200, R"({"deleted":true})"); });
        server.route("POST", "/v1/audio/speech",
                     [this](HttpExchange& ex) { ex.respond(speechStatus, speech); });
    }

    MediaServiceSetup setup() {
        MediaServiceSetup s;
        s.endpoint = endpoint();
        s.time = &clock;
        s.mux = [this](const std::filesystem::path& audio, const std::filesystem::path& video) {
            std::lock_guard lock(mutex);
            muxed.push_back(audio);
            if (muxFails) throw std::runtime_error("mux failed");
            return video.parent_path() / ("narr-" + video.filename().string());
        };
        s.burn = [this](std::string_view text, const std::filesystem::path& video) {
            std::lock_guard lock(mutex);
            burned.emplace_back(text);
            if (burnFails) throw std::runtime_error("burn failed");
            return video.parent_path() / ("sub-" + video.filename().string());
        };
        return s;
    }

    OpenAIMediaGenerationService& service() {
        if (!service_) service_.emplace(sharedKeys(), log, setup());
        return *service_;
    }
    std::shared_ptr<APIKeyStore> sharedKeys() {
        return std::shared_ptr<APIKeyStore>(std::shared_ptr<void>(), &keys);
    }

    MediaGenerationService::VideoRequest request(
        std::string conceptText = "Tides follow the moon. They rise twice a day.") {
        MediaGenerationService::VideoRequest r;
        r.nodeId = node;
        r.conceptText = std::move(conceptText);
        return r;
    }

    // Starts a video call on a thread of its own.
    std::future<Outcome> start(MediaGenerationService::VideoRequest r, Reports& reports) {
        return std::async(std::launch::async,
                          [this, r, &reports] { return service().generateVideo(r, reports.progress(), {}); });
    }
    // Moves the clock over every wait of the running calls until `call` has ended: each time to
    // the end of the nearest wait, whenever it was asked for (also before this looked).
    Outcome drive(std::future<Outcome>& call) {
        while (call.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            clock.advanceToNextDeadline(std::chrono::milliseconds(20));
        return call.get();
    }
    Outcome run(MediaGenerationService::VideoRequest r, Reports& reports) {
        auto call = start(std::move(r), reports);
        return drive(call);
    }

    // The request targets the fake server saw for `method`.
    std::vector<std::string> targets(const std::string& method) const {
        std::vector<std::string> out;
        for (const LoggedRequest& r : server.log())
            if (r.method == method) out.push_back(r.target);
        return out;
    }

    ManualTimeSource clock;
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    const Uuid node = Uuid::random();

    std::atomic<int> submissions = 0;
    std::function<std::string(const std::string& id)> jobStatus;
    std::string content = "MP4-BYTES";
    std::function<void(HttpExchange&)> contentRoute;  // set: answers the content instead
    int speechStatus = 200;
    std::string speech = "MP3-BYTES";

    std::mutex mutex;
    std::vector<std::filesystem::path> muxed;
    std::vector<std::string> burned;
    bool muxFails = false;
    bool burnFails = false;

    // Last, so it goes first: its workers stop before the server and the clock go.
    std::optional<OpenAIMediaGenerationService> service_;
};

}  // namespace kelvra::test
