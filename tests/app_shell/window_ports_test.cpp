// The windows the shell opens reach the data layer through the container's ports: each over the
// container's own service, so a window never works on a second cache, log or provider choice.
// Teach Me teaches with the use case's settings.

#include "data/backend/backend_api_client.h"
#include "data/backend/backend_config.h"
#include "data/images/image_cache.h"
#include "data/services/ai/ai_provider_manager.h"
#include "data/services/diagnostics/diagnostic_logger.h"
#include "data/services/secrets/user_defaults.h"
#include "domain/usecases/teach_board_use_case.h"
#include "support/shell_fixture.h"

namespace kelvra::test {
namespace {

TEST(WindowPortsTest, ThePortsAreTheContainersOwnServices) {
    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};
    auto c = harness.build();
    const DIContainer::WindowPorts& ports = c->windowPorts;

    EXPECT_EQ(ports.providerChoice.get(), static_cast<AIProviderChoice*>(c->ai.providerManager.get()));
    EXPECT_EQ(ports.log.get(), static_cast<DiagnosticLog*>(c->diagnostics.diagnosticLogger.get()));
    EXPECT_EQ(ports.images.get(), static_cast<ImageStore*>(c->media.imageCache.get()));
    c->ai.providerManager->setActiveTier(AIProviderTier::custom("openai"));
    ASSERT_NE(ports.resolveProvider(), nullptr);
    EXPECT_EQ(ports.resolveProvider()->providerId(), "openai");

    // A one-time mark is kept in the preferences: stored once, it reads as set from then on.
    const std::string mark = "myCourses.test.mark";
    EXPECT_FALSE(ports.readFlag(mark));
    ports.storeFlag(mark);
    EXPECT_TRUE(ports.readFlag(mark));
    EXPECT_TRUE(UserDefaults::standard().flag(mark));

    // The website the windows link to is the configured one; requests start from the client's base.
    EXPECT_EQ(c->backend.websiteBase, BackendConfig::baseURL());
    EXPECT_EQ(c->backend.requestBase, c->backend.authClient->baseURL().text());
    EXPECT_EQ(c->backend.productionWebsite, BackendConfig::productionURL());

    // Teach Me asks for 6 passages per question, grounds on scores of 0.3 and more and follows 4
    // follow-up questions of a node, with the provider resolved when its sheet opened.
    const auto provider = ports.resolveProvider();
    const auto teach = c->useCases.teachBoard(provider);
    ASSERT_NE(teach, nullptr);
    EXPECT_EQ(teach->settings().topK, 6);
    EXPECT_EQ(teach->settings().minScore, 0.3);
    EXPECT_EQ(teach->settings().maxChildrenPerNode, 4);
    EXPECT_EQ(teach->knowledge(), c->backend.knowledgeAPI);
}

}  // namespace
}  // namespace kelvra::test
