/*
 * Follows the path from a stored provider choice to the provider that serves a request. A registry
 * holds providers by id, and a manager turns stored text into an active tier in bootstrap, then
 * combines that tier with the registry and the key store in resolveProvider. The remaining tests
 * cover what surrounds this path: storing and announcing a choice, its JSON form, counting usage
 * and picking a model. Stores from fakes.h stand behind the manager, so a test can preset keys,
 * make the key store fail and count writes.
 */
#include <gtest/gtest.h>

#include "data/services/ai/ai_provider_manager.h"
#include "data/services/ai/apple_foundation_model_provider.h"
#include "domain/entities/generation_error.h"
#include "domain/generation/generation_runner.h"
#include "domain/generation/model_selection.h"
#include "domain/generation/token_tracker.h"
#include "fakes.h"
#include "shared/json_read.h"

using namespace kelvra;
using Apple = AppleFoundationModelProvider;

namespace {

// Has the same ids in the same order as the registry checked in StandardRegistry, but with a
// NamedProvider in the place of openai.
AIProviderRegistry standardLikeRegistry() {
    return AIProviderRegistry({std::make_shared<Apple>(Apple::AppleModel::system),
                               std::make_shared<Apple>(Apple::AppleModel::privateCloudCompute),
                               std::make_shared<test::NamedProvider>("openai", "OpenAI")});
}

}  // namespace

// Both variants list the same two models, so the list does not depend on which one is asked.
// Neither can generate: streaming and one-shot calls both end in a GenerationError.
TEST(AppleFoundationModelProvider, VariantsAndRefusal) {
    Apple onDevice(Apple::AppleModel::system), cloud(Apple::AppleModel::privateCloudCompute);
    EXPECT_EQ(onDevice.providerId(), "apple-ondevice");
    EXPECT_EQ(onDevice.displayName(), "Apple AI (On-Device)");
    EXPECT_EQ(cloud.providerId(), "apple-pcc");
    EXPECT_EQ(cloud.displayName(), "Apple AI (Private Cloud)");
    EXPECT_FALSE(onDevice.validateAPIKey());
    EXPECT_FALSE(cloud.validateAPIKey());

    std::vector<AIModel> expected = {
        {"apple-ondevice", "Apple AI (On-Device)", "apple-ondevice", std::nullopt},
        {"apple-pcc", "Apple AI (Private Cloud)", "apple-pcc", std::nullopt}};
    EXPECT_EQ(onDevice.availableModels(), expected);
    EXPECT_EQ(cloud.availableModels(), expected);

    for (Apple* p : {&onDevice, &cloud}) {
        // Counts handler calls, to show that the refusal comes before any event and leaves no
        // partial output.
        int events = 0;
        try {
            p->stream(AIRequest{},
                      [&](const AIStreamEvent&) {
                          ++events;
                          return StreamControl::proceed;
                      },
                      {});
            FAIL() << "stream must fail";
        } catch (const GenerationError& e) {
            EXPECT_EQ(e.kind(), GenerationError::Kind::unsupported);
            EXPECT_EQ(e.userMessage(), std::string(Apple::kUnavailableMessage));
        }
        EXPECT_EQ(events, 0);
        EXPECT_THROW(p->generate(AIRequest{}), GenerationError);
    }
}

// A second registration under an existing id is dropped, and the first keeps both its object and
// its place in the order. The default provider does not follow that order: openai comes first
// here, yet apple-ondevice is chosen.
TEST(AIProviderRegistry, RegistrationAndDescriptors) {
    auto first = std::make_shared<test::NamedProvider>("openai", "First");
    auto second = std::make_shared<test::NamedProvider>("openai", "Second");
    AIProviderRegistry registry({first, std::make_shared<Apple>(), second});
    EXPECT_EQ(registry.order(), (std::vector<std::string>{"openai", "apple-ondevice"}));
    EXPECT_EQ(registry.provider("openai"), first) << "the first registration of an id wins";
    EXPECT_EQ(registry.provider("nope"), nullptr);
    EXPECT_EQ(registry.byokProviderIds(), (std::vector<std::string>{"openai"}));
    ASSERT_NE(registry.defaultProvider(), nullptr);
    EXPECT_EQ(registry.defaultProvider()->providerId(), "apple-ondevice");

    test::MemoryKeyStore keys;
    // The two flags say whether a key is required and whether one is configured. A provider that
    // needs no key reports the second as true, so it counts as ready to use.
    EXPECT_EQ(registry.descriptors(keys),
              (std::vector<ProviderDescriptor>{{"openai", "First", true, false},
                                               {"apple-ondevice", "Apple AI (On-Device)", false, true}}));
    keys.keys["openai"] = "";
    EXPECT_TRUE(registry.descriptors(keys)[0].hasConfiguredKey) << "an empty stored key still counts";
    // The key is still in the store, but a store that cannot be read is reported as having no key,
    // and the error does not reach the caller.
    keys.failing = true;
    EXPECT_FALSE(registry.descriptors(keys)[0].hasConfiguredKey);
}

// The two Apple ids map to their own tiers, and other text is kept as a custom tier even if no
// such provider is registered. Bootstrap therefore loses nothing of the stored choice; an unusable
// id is dealt with later, in resolveProvider.
TEST(AIProviderManager, BootstrapFromStoredText) {
    struct Case {
        std::optional<std::string> stored;
        AIProviderTier expected;
    } cases[] = {
        {std::nullopt, AIProviderTier::appleOnDevice()},
        {"apple-ondevice", AIProviderTier::appleOnDevice()},
        {"apple-pcc", AIProviderTier::appleCloud()},
        {"openai", AIProviderTier::custom("openai")},
        {"", AIProviderTier::custom("")},
        {"retired-provider", AIProviderTier::custom("retired-provider")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<nothing>"));
        auto prefs = std::make_shared<test::MemoryPreferences>();
        if (c.stored) prefs->values["ai.activeProviderId"] = *c.stored;
        AIProviderManager manager(standardLikeRegistry(), std::make_shared<test::MemoryKeyStore>(), prefs);
        manager.bootstrap();
        EXPECT_EQ(manager.activeTier(), c.expected);
        EXPECT_EQ(prefs->writes, 0) << "nothing is written back";
    }
}

// A stored openai key takes precedence over an Apple or unknown choice. Choosing openai explicitly
// gives openai even without a key. Otherwise apple-pcc is honoured, and an unknown id falls back
// to apple-ondevice. A failing key store gives the same results as a missing key in each of these
// groups.
TEST(AIProviderManager, ResolutionAcrossChoiceKeyAndStoreFailure) {
    enum class Key { none, present, failing };
    struct Case {
        std::optional<std::string> stored;
        Key key;
        std::string expected;
    } cases[] = {
        {std::nullopt, Key::none, "apple-ondevice"},
        {std::nullopt, Key::present, "openai"},
        {std::nullopt, Key::failing, "apple-ondevice"},
        {"apple-ondevice", Key::none, "apple-ondevice"},
        {"apple-ondevice", Key::present, "openai"},
        {"apple-ondevice", Key::failing, "apple-ondevice"},
        {"apple-pcc", Key::none, "apple-pcc"},
        {"apple-pcc", Key::present, "openai"},
        {"apple-pcc", Key::failing, "apple-pcc"},
        {"openai", Key::none, "openai"},
        {"openai", Key::present, "openai"},
        {"openai", Key::failing, "openai"},
        {"unknown-id", Key::none, "apple-ondevice"},
        {"unknown-id", Key::present, "openai"},
        {"unknown-id", Key::failing, "apple-ondevice"},
        {"", Key::none, "apple-ondevice"},
    };
    for (const auto& c : cases) {
        // The key state appears as its enum number: 0 none, 1 present, 2 failing.
        SCOPED_TRACE(c.stored.value_or("<nothing>") + " / key " + std::to_string(static_cast<int>(c.key)));
        auto prefs = std::make_shared<test::MemoryPreferences>();
        if (c.stored) prefs->values["ai.activeProviderId"] = *c.stored;
        auto keys = std::make_shared<test::MemoryKeyStore>();
        if (c.key == Key::present) keys->keys["openai"] = "sk-test";
        keys->failing = c.key == Key::failing;
        AIProviderManager manager(standardLikeRegistry(), keys, prefs);
        manager.bootstrap();
        auto provider = manager.resolveProvider();
        ASSERT_NE(provider, nullptr);
        EXPECT_EQ(provider->providerId(), c.expected);
    }
}

// Both managers are asked for the cloud tier, which neither registry contains, and the key store
// is empty so openai is not preferred. The result must still be a usable pointer, never null.
TEST(AIProviderManager, ResolutionWithoutSystemProviders) {
    auto keys = std::make_shared<test::MemoryKeyStore>();
    AIProviderManager bare(AIProviderRegistry({std::make_shared<test::NamedProvider>("openai")}), keys,
                           std::make_shared<test::MemoryPreferences>());
    bare.assignActiveTier(AIProviderTier::appleCloud());
    auto p = bare.resolveProvider();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->providerId(), "apple-ondevice") << "a new on-device provider when none is registered";

    AIProviderManager onlyOnDevice(AIProviderRegistry({std::make_shared<Apple>()}), keys,
                                   std::make_shared<test::MemoryPreferences>());
    // Here an on-device provider is registered, so the missing cloud provider falls back to that
    // id.
    onlyOnDevice.assignActiveTier(AIProviderTier::appleCloud());
    EXPECT_EQ(onlyOnDevice.resolveProvider()->providerId(), "apple-ondevice");
}

// Every request is counted once: one-shot completions through the handed-out provider, streamed
// ones by the runner that reads them.
TEST(AIProviderManager, HandedOutProvidersRecordOneShotCompletionsOnce) {
    // Reports different token counts for the two ways of calling, 30 and 12 for generate but 5 and
    // 2 for stream, so each recorded entry can be traced to the call that caused it.
    class Both final : public AIProvider {
    public:
        std::string providerId() const override { return "openai"; }
        std::string displayName() const override { return "OpenAI"; }
        AIResponse generate(const AIRequest&, std::stop_token) override {
            return AIResponse{"{}", 30, 12, "gpt-4o"};
        }
        bool validateAPIKey() override { return true; }
        std::vector<AIModel> availableModels() const override { return {}; }
        void stream(const AIRequest&, const AIStreamHandler& onEvent, std::stop_token) override {
            onEvent(AIStreamEvent::delta("hi"));
            onEvent(AIStreamEvent::complete(AIResponse{"hi", 5, 2, "gpt-4o"}));
        }
    };
    auto keys = std::make_shared<test::MemoryKeyStore>();
    keys->keys["openai"] = "sk-test";
    AIProviderManager manager(AIProviderRegistry({std::make_shared<Both>()}), keys,
                              std::make_shared<test::MemoryPreferences>());
    auto tracker = std::make_shared<TokenTracker>(std::make_shared<test::MemoryUsageRepository>());
    // Done before resolveProvider, so that the provider handed out below records into this
    // tracker.
    manager.recordUsageIn(tracker);
    auto provider = manager.resolveProvider();
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->providerId(), "openai");

    provider->generate(AIRequest{});
    GenerationRunner runner;
    // The runner shares the tracker with the handed-out provider. If that provider also recorded
    // its streams, the streamed request would show up twice and there would be three entries.
    runner.tokenTracker = tracker;
    // A null callback is allowed; the text is still gathered and returned.
    EXPECT_EQ(runner.consume(AIRequest{}, *provider, nullptr, {}), "hi");

    const auto entries = tracker->entries();
    // Entries are in call order: the one-shot request first, then the streamed one.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].providerId, "openai");
    EXPECT_EQ(entries[0].inputTokens, 30);
    EXPECT_EQ(entries[0].outputTokens, 12);
    EXPECT_EQ(entries[1].inputTokens, 5);
    EXPECT_EQ(tracker->sessionTotals().count, 2);
}

// A new manager starts on the on-device tier, which is why assigning that tier first changes
// nothing. setActiveTier stores on every call here but tells listeners only when the value
// differs: two writes of openai give one notification.
TEST(AIProviderManager, ChoicePersistsAndNotifiesOnlyOnChange) {
    auto prefs = std::make_shared<test::MemoryPreferences>();
    AIProviderManager manager(standardLikeRegistry(), std::make_shared<test::MemoryKeyStore>(), prefs);
    std::vector<AIProviderTier> heard;
    manager.onActiveTierChanged([&](const AIProviderTier& t) { heard.push_back(t); });

    manager.assignActiveTier(AIProviderTier::appleOnDevice());
    EXPECT_TRUE(heard.empty()) << "the same value notifies nobody";
    EXPECT_EQ(prefs->writes, 0) << "a direct assignment is not stored";

    manager.setActiveTier(AIProviderTier::custom("openai"));
    EXPECT_EQ(prefs->values["ai.activeProviderId"], "openai");
    manager.setActiveTier(AIProviderTier::custom("openai"));
    EXPECT_EQ(prefs->writes, 2) << "the same value is stored again";
    EXPECT_EQ(heard, (std::vector<AIProviderTier>{AIProviderTier::custom("openai")}));

    manager.setActiveTier(AIProviderTier::appleCloud());
    EXPECT_EQ(prefs->values["ai.activeProviderId"], "apple-pcc");
    // Shares only the preferences with the first manager, so the cloud tier can reach it no other
    // way than through bootstrap.
    AIProviderManager restarted(standardLikeRegistry(), std::make_shared<test::MemoryKeyStore>(), prefs);
    restarted.bootstrap();
    EXPECT_EQ(restarted.activeTier(), AIProviderTier::appleCloud());
}

// Each registration returns its own id, and removal goes by that id. The first listener hears one
// change before it is removed, while the second hears both.
TEST(AIProviderManager, ARemovedListenerHearsNoMoreAndTheOthersStillDo) {
    AIProviderManager manager(standardLikeRegistry(), std::make_shared<test::MemoryKeyStore>(),
                              std::make_shared<test::MemoryPreferences>());
    int first = 0, second = 0;
    // Keep the returned id, as it is what removeActiveTierListener takes.
    const std::size_t a = manager.onActiveTierChanged([&](const AIProviderTier&) { ++first; });
    const std::size_t b = manager.onActiveTierChanged([&](const AIProviderTier&) { ++second; });
    EXPECT_NE(a, b);
    manager.setActiveTier(AIProviderTier::appleCloud());
    manager.removeActiveTierListener(a);
    manager.removeActiveTierListener(a);  // twice is harmless
    manager.setActiveTier(AIProviderTier::custom("openai"));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

// A tier is written as an object with a single key naming the case; a custom tier nests its
// provider id inside. Stored data depends on this shape, so the exact text is compared as well as
// the round trip.
TEST(AIProviderTier, JsonForm) {
    for (const auto& tier :
         {AIProviderTier::appleOnDevice(), AIProviderTier::appleCloud(), AIProviderTier::custom("x")}) {
        EXPECT_EQ(AIProviderTier::fromJson(tier.toJson()), tier);
    }
    EXPECT_EQ(json::dumpCompact(AIProviderTier::custom("openai").toJson()),
              R"({"custom":{"providerId":"openai"}})");
    EXPECT_EQ(json::dumpCompact(AIProviderTier::appleCloud().toJson()), R"({"appleCloud":{}})");
    // No key, two keys and an unknown key give the same message, so an unknown key is treated as
    // if no key had been found.
    for (const char* bad : {"{}", R"({"appleCloud": {}, "appleOnDevice": {}})", R"({"other": {}})"}) {
        try {
            AIProviderTier::fromJson(json::parse(bad).value());
            ADD_FAILURE() << bad;
        } catch (const JsonDecodeError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
        }
    }
    // The case name is valid but its providerId is missing. Only the error type is fixed here, not
    // the wording.
    EXPECT_THROW(AIProviderTier::fromJson(json::parse(R"({"custom": {}})").value()), JsonDecodeError);
}

// A chosen model is used only if it equals one of the ids the provider lists. With no choice, or
// one the provider does not offer, the result is an empty string and not an error.
TEST(ModelSelection, EffectiveModel) {
    test::ScriptedProvider provider(
        {{}}, "openai",
        {{"gpt-4o-mini", "GPT-4o mini", "openai", std::nullopt}, {"gpt-4o", "GPT-4o", "openai", 128000}});
    EXPECT_EQ(ModelSelection::effectiveModel(provider, std::nullopt), "");
    EXPECT_EQ(ModelSelection::effectiveModel(provider, std::string("")), "");
    EXPECT_EQ(ModelSelection::effectiveModel(provider, std::string("gpt-5")), "");
    EXPECT_EQ(ModelSelection::effectiveModel(provider, std::string("gpt-4o")), "gpt-4o");
    // This is the display name of the second model. Only ids are compared, and case matters, so it
    // finds nothing.
    EXPECT_EQ(ModelSelection::effectiveModel(provider, std::string("GPT-4o")), "");
}

// Provider order, names and key flags are fixed together, and the descriptors are read while the
// key store is still empty, so openai shows up as needing a key and lacking one.
TEST(AIProviderRegistry, StandardRegistry) {
    auto keys = std::make_shared<test::MemoryKeyStore>();
    auto registry = AIProviderRegistry::makeDefault(keys, nullptr);
    EXPECT_EQ(registry.order(), (std::vector<std::string>{"apple-ondevice", "apple-pcc", "openai"}));
    EXPECT_EQ(registry.byokProviderIds(), (std::vector<std::string>{"openai"}));
    EXPECT_EQ(registry.provider("openai")->displayName(), "OpenAI");
    EXPECT_EQ(registry.descriptors(*keys),
              (std::vector<ProviderDescriptor>{{"apple-ondevice", "Apple AI (On-Device)", false, true},
                                               {"apple-pcc", "Apple AI (Private Cloud)", false, true},
                                               {"openai", "OpenAI", true, false}}));
    // Nothing is stored as a choice, so bootstrap leaves the on-device tier active; the key added
    // here is what makes the manager resolve to openai.
    keys->keys["openai"] = "sk-test";
    AIProviderManager manager(registry, keys, std::make_shared<test::MemoryPreferences>());
    manager.bootstrap();
    EXPECT_EQ(manager.resolveProvider()->providerId(), "openai");
}
