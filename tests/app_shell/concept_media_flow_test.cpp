// A concept's video and narration made the whole way through the real container and windows:
// the compose sheet, the detail model, the real media service with its OpenAI providers against a
// fake OpenAI API on 127.0.0.1 (chat, videos, speech), and the real FFmpeg muxer laying the
// spoken narration under a generated test video. Driven through the controls' object names.

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "app/shell/application_shell.h"
#include "data/media/media_folders.h"
#include "data/media/module_media_tools.h"
#include "data/services/diagnostics/diagnostic_logger.h"
#include "domain/repositories/api_key_store.h"
#include "domain/repositories/node_repository.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "presentation/viewmodels/node_detail/concept_media_model.h"
#include "presentation/views/main_window/single_windows.h"
#include "presentation/views/media/audio_player_view.h"
#include "presentation/views/media/media_playback.h"
#include "presentation/views/media/video_player_view.h"
#include "shared/json_read.h"
#include "shared/text.h"
#include "support/fake_chat_service.h"
#include "support/media/media_fixtures.h"
#include "support/shell_fixture.h"
#include "support/slow_build.h"

namespace kelvra::test {
namespace {

namespace fs = std::filesystem;

// Holds the answers to one route until the test lets them go; a held request whose client goes
// away (a cancel) ends without an answer.
class Hold {
public:
    // Run in the route's handler: true when released, false when the client left or the server stops.
    bool pass(HttpExchange& ex) {
        {
            std::lock_guard lock(mutex_);
            ++entered_;
        }
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (released_) return true;
            }
            if (ex.waitForClientGone(std::chrono::milliseconds(20)) || ex.stopping()) {
                std::lock_guard lock(mutex_);
                ++abandoned_;
                return false;
            }
        }
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    int entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    int abandoned() {
        std::lock_guard lock(mutex_);
        return abandoned_;
    }

private:
    std::mutex mutex_;
    bool released_ = false;
    int entered_ = 0;
    int abandoned_ = 0;
};

// The OpenAI API as the application uses it for media: the narration script over chat
// completions, the videos endpoint (submit, look, content, delete) and the speech endpoint.
// Videos are a real 1 s H.264 test picture without sound; speech is a real 1 s MP3 tone.
class FakeOpenAI {
public:
    static constexpr double kSpeechHz = 660;

    explicit FakeOpenAI(const fs::path& folder) {
        MediaFixture video;
        video.videoSeconds = 1;
        video.width = 160;
        video.height = 120;
        video.frameRate = 10;
        videoFile = folder / "served-video.mp4";
        writeMediaFixture(videoFile, video);
        speechFile = folder / "served-speech.mp3";
        writeMp3Fixture(speechFile, 0.8, kSpeechHz);

        FakeHttpServer& server = chat.server();
        server.route("POST", "/v1/videos", [this](HttpExchange& ex) {
            ex.respond(200, R"({"id":"video_)" + std::to_string(++submissions) + R"(","status":"queued"})");
        });
        server.route("GET", "/v1/videos/{id}", [this](HttpExchange& ex) {
            if (holdPolls && !polls.pass(ex)) return;
            std::lock_guard lock(mutex);
            ex.respond(200, jobAnswer);
        });
        server.route("GET", "/v1/videos/{id}/content", [this](HttpExchange& ex) {
            ex.respond(200, bytesOf(videoFile), {{"Content-Type", "video/mp4"}});
        });
        server.route("DELETE", "/v1/videos/{id}",
                     [](HttpExchange& ex) { ex.respond(200, R"({"deleted":true})"); });
        server.route("POST", "/v1/audio/speech", [this](HttpExchange& ex) {
            if (holdSpeech && !speech.pass(ex)) return;
            ex.respond(200, bytesOf(speechFile), {{"Content-Type", "audio/mpeg"}});
        });
    }

    std::string baseUrl() const { return chat.baseUrl(); }
    void answerJobsWith(std::string body) {
        std::lock_guard lock(mutex);
        jobAnswer = std::move(body);
    }
    // The targets of the requests made with `method` to a path starting with `prefix`.
    std::vector<LoggedRequest> requests(const std::string& method, const std::string& prefix) {
        std::vector<LoggedRequest> out;
        for (const LoggedRequest& r : chat.server().log())
            if (r.method == method && r.path.rfind(prefix, 0) == 0) out.push_back(r);
        return out;
    }

    FakeChatService chat;
    fs::path videoFile;
    fs::path speechFile;
    std::atomic<int> submissions = 0;
    std::atomic<bool> holdPolls = false;
    std::atomic<bool> holdSpeech = false;
    Hold polls;
    Hold speech;

private:
    std::mutex mutex;
    std::string jobAnswer = R"({"status":"completed"})";
};

// Points the application's OpenAI address at the fake for the test's life, then puts it back.
class BaseAddress {
public:
    explicit BaseAddress(const std::string& url) {
        if (const char* was = std::getenv(kName)) previous_ = was;
        ::setenv(kName, url.c_str(), 1);
    }
    ~BaseAddress() {
        if (previous_)
            ::setenv(kName, previous_->c_str(), 1);
        else
            ::unsetenv(kName);
    }
    BaseAddress(const BaseAddress&) = delete;
    BaseAddress& operator=(const BaseAddress&) = delete;

private:
    static constexpr const char* kName = "KELVRA_OPENAI_BASE_URL";
    std::optional<std::string> previous_;
};

// The container opens the media module beside its executable; this program is not beside it.
ShellHarness withTheMediaModule(ShellHarness harness) {
    harness.mediaTools = std::make_shared<media::ModuleMediaTools>(KELVRA_MEDIA_MODULE);
    return harness;
}

class ConceptMediaFlowTest : public ::testing::Test {
protected:
    static constexpr const char* kScript = "The moon pulls the sea twice a day.";

    ~ConceptMediaFlowTest() override {
        api.polls.release();
        api.speech.release();
        shell.reset();
        c.reset();
        settle();
    }

    // The main window and the detail panel of a concept with an explanation; the user's OpenAI
    // key is stored.
    void openConcept() {
        c->ai.keychain->saveAPIKey("sk-test-media", "openai");
        shell = std::make_unique<ApplicationShell>(*c, LaunchOptions{});
        shell->showMainWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->startupTask()->isFinished(); }, 10000));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return c->canvas.graphViewModel->currentGraph().has_value(); }, 10000));
        const auto nodes = c->canvas.graphViewModel->allNodes();
        ASSERT_FALSE(nodes.empty());
        id = nodes.front().id;
        c->canvas.viewportModel->setSelectedNodeId(std::nullopt);
        c->stores.nodeRepository->modify(
            id, [&](NodeInfo& n) { n.content = "Tides follow the moon. They rise twice a day."; });
        c->canvas.viewportModel->setSelectedNodeId(id);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return selection().nodeId() == id && selection().content(); }, 10000));
        panel = shell->windows().open(QStringLiteral("detail-panel"));
        ASSERT_NE(panel, nullptr);
    }

    SelectedConcept& selection() const { return c->selectedConcept.conceptLoader->selection(); }

    // The control once it exists and shows.
    template <class T = QWidget>
    T* shown(const char* name, int ms = scaledWait(20000)) {
        T* found = nullptr;
        const bool ok = QTest::qWaitFor(
            [&] {
                found = panel->findChild<T*>(QLatin1String(name));
                return found && found->isVisible();
            },
            ms);
        EXPECT_TRUE(ok) << name << " never showed";
        return ok ? found : nullptr;
    }
    bool gone(const char* name) {
        return QTest::qWaitFor([&] { return panel->findChild<QWidget*>(QLatin1String(name)) == nullptr; },
                               10000);
    }
    void press(const char* name) {
        auto* button = shown<QAbstractButton>(name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 10000)) << name << " stays disabled";
        button->click();
    }

    // Generate, then the compose sheet's Generate, with a script written for the narration.
    void generateFromTheSheet() {
        api.chat.enqueueOneShot(oneShotText(std::string("\"") + kScript + "\""));
        press("concept-generate-video");
        press("compose-generate");
    }

    // The picture of the panel as it is now, kept where $KELVRA_PNG_DIR says (to look at it); on a
    // real display the whole screen, as the user sees it with the window manager's frames.
    void keepPicture(const QString& name) {
        const char* dir = std::getenv("KELVRA_PNG_DIR");
        if (!dir || !*dir) return;
        QCoreApplication::processEvents();
        const QString path = QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png");
        const QPixmap picture = QGuiApplication::platformName() == QStringLiteral("offscreen")
                                    ? panel->grab()
                                    : QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
    }

    std::optional<NodeInfo> stored() const { return c->stores.nodeRepository->fetch(id); }

    TempDir dir;
    FakeOpenAI api{dir.path()};
    BaseAddress address{api.baseUrl()};
    ShellHarness harness = withTheMediaModule(ShellHarness{dir / "store.sqlite"});
    std::unique_ptr<DIContainer> c = harness.build();
    std::unique_ptr<ApplicationShell> shell;
    QWidget* panel = nullptr;
    Uuid id;
};

// From the sheet to a narrated video: the stages show in the bar while the job is looked at and
// while its narration is spoken; the ready block plays the file the muxer wrote, whose picture is
// the served video's and whose sound is the spoken script. Remove clears the slot and keeps the file.
TEST_F(ConceptMediaFlowTest, GenerateShowsTheStagesThenPlaysTheNarratedVideoAndRemoveKeepsTheFile) {
    api.holdPolls = true;
    api.holdSpeech = true;
    ASSERT_NO_FATAL_FAILURE(openConcept());
    generateFromTheSheet();

    auto* bar = shown("video-processing");
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.polls.entered() == 1; }, scaledWait(20000)))
        << "the job was never looked at";
    auto* title = bar->findChild<QLabel*>(QStringLiteral("video-processing-title"));
    auto* progress = bar->findChild<QProgressBar*>(QStringLiteral("video-processing-stage"));
    ASSERT_TRUE(title && progress);
    EXPECT_TRUE(QTest::qWaitFor([&] { return title->text() == QStringLiteral("🎬 Queued"); }, 10000))
        << title->text().toStdString();
    EXPECT_EQ(progress->value(), 100);
    EXPECT_TRUE(bar->findChild<QAbstractButton*>(QStringLiteral("video-cancel"))->isEnabled());
    keepPicture(QStringLiteral("media-flow-1-queued"));

    api.polls.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.speech.entered() == 1; }, scaledWait(20000)))
        << "no narration asked for";
    EXPECT_TRUE(QTest::qWaitFor([&] { return title->text() == QStringLiteral("🎬 Finalizing"); }, 10000))
        << title->text().toStdString();
    EXPECT_EQ(progress->value(), 850);
    EXPECT_FALSE(bar->findChild<QAbstractButton*>(QStringLiteral("video-cancel"))->isEnabled());
    keepPicture(QStringLiteral("media-flow-2-finalizing"));
    api.speech.release();

    auto* player = shown<VideoPlayerView>("video-player", 60000);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->playback(), nullptr);
    const fs::path file = player->playback()->source().toLocalFile().toStdString();
    EXPECT_EQ(file.filename().string().rfind("narr-", 0), 0u) << file;
    EXPECT_EQ(file.parent_path(), media::mediaFolderPath(media::MediaFolder::video));
    ASSERT_TRUE(fs::is_regular_file(file));
    // The muxer's work as FFmpeg reads it back: the served picture as it was, the speech as sound.
    EXPECT_EQ(videoPacketHashes(file), videoPacketHashes(api.videoFile));
    const DecodedAudio sound = decodeAudio(file);
    EXPECT_GT(sound.seconds(), 0.5);
    EXPECT_NEAR(sound.frequency(0.1, 0.6), FakeOpenAI::kSpeechHz, 20);
    // The player can open it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return player->playback()->status() != MediaPlayback::Status::loading &&
                   player->playback()->status() != MediaPlayback::Status::empty;
        },
        scaledWait(20000)));
    EXPECT_EQ(player->playback()->status(), MediaPlayback::Status::loaded);
    if (auto* scroll = panel->findChild<QScrollArea*>(QStringLiteral("concept-scroll")))
        scroll->ensureWidgetVisible(player);
    press("video-player-toggle");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !player->playback()->currentFrame().isNull(); }, scaledWait(20000)))
        << "no picture after Play";
    EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("video-processing")), nullptr);
    keepPicture(QStringLiteral("media-flow-3-ready"));

    // The script written by the chat model was spoken, with the user's key.
    const auto speech = api.requests("POST", "/v1/audio/speech");
    ASSERT_EQ(speech.size(), 1u);
    EXPECT_EQ(json::parse(speech[0].body)->value("input", std::string()), kScript);
    EXPECT_EQ(speech[0].header("Authorization"), "Bearer sk-test-media");
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->videoStatus, MediaStatus::ready);
    EXPECT_EQ(stored()->videoTutorialURL, player->playback()->source().toString().toStdString());

    press("video-remove");
    ASSERT_TRUE(gone("video-ready"));
    EXPECT_EQ(selection().node()->videoStatus, MediaStatus::none);
    EXPECT_FALSE(selection().node()->videoTutorialURL);
    EXPECT_EQ(stored()->videoStatus, MediaStatus::none);
    EXPECT_FALSE(stored()->videoTutorialURL);
    EXPECT_TRUE(fs::is_regular_file(file)) << "the file goes with the removal";
}

// Cancel while the job is being looked at: the request is dropped, the remote job deleted, and
// the slot ends empty (never failed), however late the flow's own end arrives.
TEST_F(ConceptMediaFlowTest, CancelStopsTheJobAndLeavesTheSlotEmpty) {
    api.holdPolls = true;
    ASSERT_NO_FATAL_FAILURE(openConcept());
    generateFromTheSheet();
    ASSERT_NE(shown("video-processing"), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.polls.entered() == 1; }, scaledWait(20000)));

    press("video-cancel");
    ASSERT_TRUE(gone("video-processing"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.polls.abandoned() == 1; }, scaledWait(20000)))
        << "the held look at the job was never given up";
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.requests("DELETE", "/v1/videos/").size() == 1; },
                                scaledWait(20000)));
    EXPECT_EQ(api.requests("DELETE", "/v1/videos/")[0].path, "/v1/videos/video_1");
    settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("video-failed")), nullptr);
    EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("video-ready")), nullptr);
    EXPECT_EQ(selection().node()->videoStatus, MediaStatus::none);
    EXPECT_EQ(stored()->videoStatus, MediaStatus::none);
    EXPECT_TRUE(api.requests("POST", "/v1/audio/speech").empty());
}

// A job the service reports failed shows its reason in the failed row; Retry opens the sheet
// again and a new job ends in a narrated video.
TEST_F(ConceptMediaFlowTest, RetryAfterAFailedJobMakesANewOne) {
    api.answerJobsWith(R"({"status":"failed","error":{"message":"The prompt was refused."}})");
    ASSERT_NO_FATAL_FAILURE(openConcept());
    generateFromTheSheet();

    auto* failed = shown("video-failed", 60000);
    ASSERT_NE(failed, nullptr);
    auto* message = failed->findChild<QLabel*>(QStringLiteral("video-failed-message"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().contains(QStringLiteral("The prompt was refused.")))
        << message->text().toStdString();
    EXPECT_EQ(stored()->videoStatus, MediaStatus::failed);
    keepPicture(QStringLiteral("media-flow-4-failed"));

    api.answerJobsWith(R"({"status":"completed"})");
    api.chat.enqueueOneShot(oneShotText(kScript));
    press("video-retry");
    press("compose-generate");
    auto* player = shown<VideoPlayerView>("video-player", 60000);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->playback()->source().fileName().left(5), QStringLiteral("narr-"));
    EXPECT_EQ(api.submissions, 2);
    EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("video-failed")), nullptr);
    EXPECT_FALSE(c->selectedConcept.mediaModel->videoErrorMessage());
    EXPECT_EQ(stored()->videoStatus, MediaStatus::ready);
}

// A job that fails with a reason of megabytes (within what a look at a job may answer) shows and
// logs one bounded line: the failed row quotes its head, and the log entry is that line.
TEST_F(ConceptMediaFlowTest, AFailureOfMegabytesShowsAndLogsOneBoundedLine) {
    std::string reason = "The render farm\n\ngave up.";
    while (reason.size() < 3'600'000) reason += " Frame 17 could not be drawn.\n";
    api.answerJobsWith(json::dumpCompact(Json{{"status", "failed"}, {"error", {{"message", reason}}}}));
    ASSERT_NO_FATAL_FAILURE(openConcept());
    generateFromTheSheet();

    auto* failed = shown("video-failed", 60000);
    ASSERT_NE(failed, nullptr);
    const auto& line = c->selectedConcept.mediaModel->videoErrorMessage();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rfind("Sora: task failed — The render farm gave up. Frame 17 could not be drawn.", 0), 0u)
        << *line;
    EXPECT_LE(text::graphemeCount(*line), 300u);
    EXPECT_EQ(line->find('\n'), std::string::npos);
    auto* message = failed->findChild<QLabel*>(QStringLiteral("video-failed-message"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().startsWith(QStringLiteral("Sora: task failed — The render farm gave up.")))
        << message->text().toStdString();
    EXPECT_LE(message->text().size(), 300);
    keepPicture(QStringLiteral("media-flow-6-failed-megabytes"));

    const auto entries = c->diagnostics.diagnosticLogger->entries(LogCategory::ai);
    const auto logged = std::find_if(entries.begin(), entries.end(), [](const DiagnosticLogEntry& e) {
        return e.message == "OpenAI Sora generation failed";
    });
    ASSERT_NE(logged, entries.end());
    EXPECT_EQ(logged->details, line);
}

// The narration on its own: the speech file in the ready block's player, and Remove clears it
// and keeps the file.
TEST_F(ConceptMediaFlowTest, NarrationIsSpokenPlayedAndRemoved) {
    ASSERT_NO_FATAL_FAILURE(openConcept());
    press("concept-generate-audio");
    auto* player = shown<AudioPlayerView>("audio-player", 30000);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(stored()->audioNarrationURL);
    const QUrl address(QString::fromStdString(*stored()->audioNarrationURL));
    const fs::path file = address.toLocalFile().toStdString();
    EXPECT_EQ(file.parent_path(), media::mediaFolderPath(media::MediaFolder::audio));
    EXPECT_EQ(bytesOf(file), bytesOf(api.speechFile));
    const auto speech = api.requests("POST", "/v1/audio/speech");
    ASSERT_EQ(speech.size(), 1u);
    EXPECT_EQ(json::parse(speech[0].body)->value("input", std::string()),
              "Tides follow the moon. They rise twice a day.");
    keepPicture(QStringLiteral("media-flow-5-narration"));

    press("audio-remove");
    ASSERT_TRUE(gone("audio-ready"));
    EXPECT_EQ(stored()->audioStatus, MediaStatus::none);
    EXPECT_FALSE(stored()->audioNarrationURL);
    EXPECT_TRUE(fs::is_regular_file(file));
}

}  // namespace
}  // namespace kelvra::test
