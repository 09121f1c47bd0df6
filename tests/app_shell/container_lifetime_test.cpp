// The container owns the launch's threads: going away while a resumed video is being polled and
// the launch's work is still under way ends them all promptly and leaves the job resumable.

#include <chrono>
#include <cstdlib>

#include "data/images/image_cache.h"
#include "data/media/media_folders.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/services/diagnostics/diagnostic_logger.h"
#include "shared/app_folders.h"
#include "shared/files.h"
#include "support/fake_http_server.h"
#include "support/shell_fixture.h"
#include "support/slow_build.h"

namespace kelvra::test {
namespace {

// Sets an environment variable for the scope of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ContainerLifetimeTest, DestroyingTheContainerEndsAPolledVideoAndTheLaunchWorkPromptly) {
    FakeHttpServer server;
    server.route("GET", "/v1/videos/{id}",
                 [](HttpExchange& ex) { ex.respond(200, R"({"status":"in_progress"})"); });
    server.start();
    const ScopedEnvironment openAI("KELVRA_OPENAI_BASE_URL", server.baseUrl() + "/v1");

    TempDir dir;
    ShellHarness harness(dir / "store.sqlite");
    auto keys = std::make_shared<InMemoryKeyStore>();
    keys->saveAPIKey("sk-test-0123456789abcdef", "openai");
    DIContainer::Environment env;
    env.applicationEvents = harness.events;
    env.sleep = harness.sleep;
    env.timers = harness.timers;
    env.providerKeys = keys;
    env.signInKeys = std::make_shared<InMemoryKeyStore>();
    auto container =
        std::make_unique<DIContainer>(std::make_shared<PersistenceController>(harness.storeFile), env);

    NodeInfo node = NodeInfo::makeNew("Tides", std::nullopt, 0, SystemTimeSource::shared().now());
    node.videoStatus = MediaStatus::processing;
    node.videoJobID = "video_slow";
    container->stores.nodeRepository->create(node);

    runStartup(*container, {});
    // The resumed job has been looked at once and now waits for its next look.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.log().empty(); }, 10000));

    const auto start = std::chrono::steady_clock::now();
    container.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1) * kSlowBuildFactor);

    // The job stays with the concept for the next launch.
    const auto store = std::make_shared<PersistenceController>(harness.storeFile);
    SqliteNodeRepository nodes(store);
    const auto after = nodes.fetch(node.id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->videoStatus, MediaStatus::processing);
    EXPECT_EQ(after->videoJobID, std::optional<std::string>("video_slow"));
}

// Under "--ui-testing" the store, the media, the image cache and the diagnostic log of the run
// live in the testing folder; a normal launch keeps them where they always were.
TEST(ContainerLifetimeTest, UiTestingKeepsTheRunsFilesOutOfTheUsersFolders) {
    for (const bool uiTesting : {true, false}) {
        SCOPED_TRACE(uiTesting ? "ui testing" : "normal launch");
        ShellHarness harness("unused");
        DIContainer::Environment env;
        env.applicationEvents = harness.events;
        env.sleep = harness.sleep;
        env.timers = harness.timers;
        env.providerKeys = std::make_shared<InMemoryKeyStore>();
        env.signInKeys = std::make_shared<InMemoryKeyStore>();
        LaunchOptions options;
        options.uiTesting = uiTesting;
        auto container = DIContainer::live(env, options);
        const std::filesystem::path testing = files::applicationDataFolder(true);
        const auto inTesting = [&](const std::filesystem::path& p) {
            return p.string().starts_with(testing.string() + "/");
        };
        EXPECT_EQ(inTesting(container->stores.persistenceController->storeFile()), uiTesting);
        EXPECT_EQ(inTesting(media::mediaFolderPath(media::MediaFolder::video)), uiTesting);
        EXPECT_EQ(inTesting(container->media.imageCache->directory()), uiTesting);
        EXPECT_EQ(inTesting(container->diagnostics.diagnosticLogger->fileURL()), uiTesting);
        container.reset();
        settle();
        media::setMediaRootFolder(std::nullopt);
    }
}

}  // namespace
}  // namespace kelvra::test
