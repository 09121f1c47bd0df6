#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/media_providers/openai_media_endpoint.h"
#include "data/networking/curl_transport.h"
#include "domain/entities/media_provider_error.h"
#include "support/fake_http_server.h"
#include "support/in_memory_key_store.h"

namespace kelvra::test {

inline constexpr const char* kTestKey = "sk-test-media-0123456789abcdef";

// A fake OpenAI API under "/v1" on 127.0.0.1 and a key store holding the test key. Routes are set
// by each test before start().
class MediaProviderTest : public ::testing::Test {
protected:
    void SetUp() override { keys.saveAPIKey(kTestKey, "openai"); }

    OpenAIMediaEndpoint endpoint() const {
        return {.baseURL = server.baseUrl() + "/v1", .transport = std::make_shared<CurlTransport>()};
    }

    // The names in a folder (none when it does not exist), sorted.
    static std::vector<std::string> namesIn(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    FakeHttpServer server;
    InMemoryKeyStore keys;
};

// The text of the MediaProviderError the call throws; fails the test when it throws none.
template <class F>
std::string providerErrorOf(F&& call) {
    try {
        call();
    } catch (const MediaProviderError& e) {
        return e.errorDescription();
    }
    ADD_FAILURE() << "no MediaProviderError was thrown";
    return {};
}

}  // namespace kelvra::test
