#include <gtest/gtest.h>

#include <thread>

#include "domain/utilities/secret_scrubber.h"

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
        // Spellings that hide a key from a plain match: JSON escapes, percent escapes, a dot
        // after "sk-proj", HTTP basic credentials, a line break inside the key.
        {R"({"key":"\u0073\u006b-AbCdEfGhIjKlMnOpQr"})", R"({"key":"[REDACTED]"})"},
        {R"({"key":"sk\u002dAbCdEfGhIjKlMnOpQr"})", R"({"key":"[REDACTED]"})"},
        {"key=sk%2DAbCdEfGhIjKlMnOpQr&x=%20", "key=[REDACTED]&x=%20"},
        {"key=%73%6b%2d%41%62%43%64%45%66%47%68%49%6a%4b%6c%4d%6e%4f%70", "key=[REDACTED]"},
        {"sk-proj.AbCdEfGhIjKl rest", "[REDACTED] rest"},
        {"Authorization: Basic OnNrLUFiQ2RFZkdoSWpLbE1uT3A=", "[REDACTED]"},
        {R"({"authorization":"Basic dXNlcjpzZWNyZXQ="})", R"({"[REDACTED]"})"},
        {"basic concepts of keys", "basic concepts of keys"},
        {"sk-AbCdEfGh\nIjKlMnOpQr end", "[REDACTED] end"},
        {"sk-AbCdEfGh\r\nIjKlMnOpQr end", "[REDACTED] end"},
        // Nothing to catch.
        {"", ""},
        {"100%25 sure, \\u0041", "100%25 sure, \\u0041"},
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

// A remembered secret is redacted in every spelling, however unlike a key it looks; short texts
// are not remembered.
TEST(SecretScrubber, RememberedSecretsGoInEveryForm) {
    SecretScrubber::rememberSecret("local-server-token-42");
    SecretScrubber::rememberSecret("short");
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"echo local-server-token-42 end", "echo [REDACTED] end"},
        {"b64 bG9jYWwtc2VydmVyLXRva2VuLTQy", "b64 [REDACTED]"},
        {"local%2Dserver%2Dtoken%2D42", "[REDACTED]"},
        {R"("local\u002dserver-token-42")", R"("[REDACTED]")"},
        {"local-server-\ntoken-42", "[REDACTED]"},
        {"a short word", "a short word"},
    };
    for (const auto& c : cases) EXPECT_EQ(SecretScrubber::scrub(c.input), c.expected) << c.input;
}
