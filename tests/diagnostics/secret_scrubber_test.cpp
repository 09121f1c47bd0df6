#include <gtest/gtest.h>

#include <thread>

#include "data/services/diagnostics/secret_scrubber.h"

using namespace kelvra;

TEST(SecretScrubber, PatternTable) {
    const std::string openAi16 = "sk-" + std::string("AbCdEfGhIjKlMnOp");  // 16 after the prefix
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        // Anthropic keys: the prefix and at least 8 more.
        {"key sk-ant-api03-Ab_cD-12 end", "key [REDACTED] end"},
        {"SK-ANT-abcdefgh", "[REDACTED]"},
        {"sk-ant-abcdefg", "sk-ant-abcdefg"},
        // OpenAI secret keys: 15 after the prefix stay, 16 go; the run stops at a dot.
        {"sk-" + std::string("AbCdEfGhIjKlMnO"), "sk-" + std::string("AbCdEfGhIjKlMnO")},
        {openAi16, "[REDACTED]"},
        {"use " + openAi16 + "xyz.rest", "use [REDACTED].rest"},
        {"sk-proj-abcdefghijklmnop_QRST", "[REDACTED]"},
        // Bearer credentials: at least 8 characters, any letter case, any white space.
        {"Authorization: Bearer abcdefghijklmnopqrst", "Authorization: [REDACTED]"},
        {"Authorization: Bearer abcdefg", "Authorization: Bearer abcdefg"},
        {"BEARER\t\tab.cd_ef-gh tail", "[REDACTED] tail"},
        {"bearer abcdefgh", "[REDACTED]"},
        // API-key assignments: name, separator and value go together.
        {R"({"apiKey":"abcdefghijklmnopqrstuvwxyz0123"})", R"({"[REDACTED]"})"},
        {R"({"apiKey":")" + openAi16 + R"("})", R"({"apiKey":"[REDACTED]"})"},
        {"api_key = 0123456789abcdef", "[REDACTED]"},
        {"API-KEY: 0123456789abcde", "API-KEY: 0123456789abcde"},
        {"apikey 0123456789.abcdef", "[REDACTED]"},
        {"api__key=0123456789abcdef", "api__key=0123456789abcdef"},
        // Several in one text; replacement is literal.
        {"$1 Bearer 12345678 and \\0 " + openAi16, "$1 [REDACTED] and \\0 [REDACTED]"},
        // Nothing to catch.
        {"", ""},
        {"plain text, ünïcödé 🙂", "plain text, ünïcödé 🙂"},
    };
    for (const auto& c : cases) EXPECT_EQ(SecretScrubber::scrub(c.input), c.expected) << c.input;
}

TEST(SecretScrubber, TextWithoutSecretsComesBackByteForByte) {
    const std::string invalid = "bytes \xff\xfe and \xc3";
    EXPECT_EQ(SecretScrubber::scrub(invalid), invalid);
}

TEST(SecretScrubber, FirstUseFromManyThreads) {
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { results[i] = SecretScrubber::scrub("Bearer abcdefghij"); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, "[REDACTED]");
}
