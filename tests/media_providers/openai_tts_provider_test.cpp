/*
 * Drives the speech provider against a test HTTP server: a test sets the answer for the speech
 * route, calls generate(), then checks the request sent, the result or error text, and the files
 * in the audio folder. The server's log collects all the requests of a test and is read by
 * position, so the number and order of calls matter. A successful call leaves one file named after
 * its job, while refused or oversized answers leave the folder empty. The last test swaps the
 * folder for a link to show that the write itself fails then.
 */
#include "data/media_providers/openai_tts_provider.h"

#include <gtest/gtest.h>

#include "shared/files.h"
#include "shared/json_read.h"
#include "shared/text.h"
#include "support/provider_fixture.h"

namespace kelvra::test {
namespace {

// Adds the speech route and a reader of sent bodies to the shared fixture, whose server, keys and
// endpoint() the tests use directly.
class OpenAITTSProviderTest : public MediaProviderTest {
protected:
    // Builds a new provider each time, so no member state carries over from one generate() to the
    // next.
    OpenAITTSProvider provider(SpeechLimits limits = {}) const {
        return OpenAITTSProvider(endpoint(), limits);
    }

    void answerSpeech(int status, std::string body) {
        // The handler captures by value because it runs after this function has returned and its
        // parameters are gone.
        server.route("POST", "/v1/audio/speech", [=](HttpExchange& ex) { ex.respond(status, body); });
    }
    // `index` counts the logged requests of the test from 0. The parse result is dereferenced
    // unchecked, so the body at that place must be JSON.
    Json sentBody(std::size_t index) const { return *json::parse(server.logEntry(index).body); }
};

// A missing model, an empty one and one that is no speech model ("gpt-4o") all become
// gpt-4o-mini-tts, while "tts-1" and "tts-1-hd" pass through unchanged.
TEST_F(OpenAITTSProviderTest, TheRequestCarriesTheModelVoiceFormatAndSpeedAsGiven) {
    answerSpeech(200, "ID3-mp3");
    server.start();
    const struct {
        AudioVoiceStyle style;
        std::optional<std::string> model;
        double speed;
        const char* voice;
        const char* sentModel;
    } rows[] = {
        {AudioVoiceStyle::warm, std::nullopt, 1.0, "nova", "gpt-4o-mini-tts"},
        {AudioVoiceStyle::energetic, "tts-1", 1.25, "shimmer", "tts-1"},
        {AudioVoiceStyle::authoritative, "tts-1-hd", 0.5, "onyx", "tts-1-hd"},
        {AudioVoiceStyle::conversational, "gpt-4o", 1.0, "echo", "gpt-4o-mini-tts"},
        // The speed is not the provider's to judge: the service refuses what it cannot do.
        {AudioVoiceStyle::narrator, "", 9.5, "fable", "gpt-4o-mini-tts"},
    };
    // Each generate() has to send exactly one request, or log entry `i` would no longer belong to
    // row `i`.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.voice);
        provider().generate("Tides rise twice a day.", row.style, row.speed, row.model, keys, {});
        const LoggedRequest sent = server.logEntry(i);
        EXPECT_EQ(sent.target, "/v1/audio/speech");
        EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + kTestKey);
        EXPECT_EQ(sent.header("Content-Type"), "application/json");
        // The whole object is compared, so an extra field in the request fails here just as a
        // wrong value does.
        EXPECT_EQ(sentBody(i), (Json{{"model", row.sentModel},
                                     {"input", "Tides rise twice a day."},
                                     {"voice", row.voice},
                                     {"response_format", "mp3"},
                                     {"speed", row.speed}}));
    }
}

// 5,000 characters that are several code points each: the first 4,096 go whole.
TEST_F(OpenAITTSProviderTest, ALongTextIsCutAtWholeCharacters) {
    answerSpeech(200, "mp3");
    server.start();
    // One visible character of 18 bytes: three emoji of 4 bytes each, held together by two joiners
    // of 3 bytes. A cut counted in bytes or code points could fall inside it.
    const std::string family =
        "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 👩‍👩‍👧
    std::string text;
    // Even places hold the family and odd ones an "a", so the first 4,096 characters are 2,048 of
    // each.
    for (int i = 0; i < 5000; ++i) text += (i % 2 ? "a" : family);
    provider().generate(text, AudioVoiceStyle::narrator, 1.0, std::nullopt, keys, {});
    const std::string input = sentBody(0).at("input").get<std::string>();
    EXPECT_EQ(text::graphemeCount(input), 4096u);
    // The sent text must be an exact prefix: nothing altered, dropped or added at the cut.
    EXPECT_EQ(input, text.substr(0, input.size()));
    // 2,048 × 18 + 2,048 = 38,912 bytes, which rules out a family cut short at the end.
    EXPECT_EQ(input.size(), 2048 * family.size() + 2048);
}

TEST_F(OpenAITTSProviderTest, EachCallSavesItsOwnFileInTheMediaAudioFolder) {
    // The length 15 is given because the bytes include a NUL; without it the string would end
    // after 4 bytes and the test would not show that binary audio survives.
    answerSpeech(200, std::string("ID3\x04\x00mp3-frames", 15));
    server.start();
    const MediaGenerationResult a =
        provider().generate("One", AudioVoiceStyle::warm, 1.0, std::nullopt, keys, {});
    // The same arguments as the first call, so a file name derived from the request alone would
    // collide.
    const MediaGenerationResult b =
        provider().generate("One", AudioVoiceStyle::warm, 1.0, std::nullopt, keys, {});
    EXPECT_NE(a.url, b.url);
    EXPECT_NE(a.jobId, b.jobId);
    EXPECT_EQ(a.providerId, "openai-tts");
    const std::filesystem::path file = OpenAITTSProvider::audioFolder() / (a.jobId + ".mp3");
    EXPECT_EQ(a.url, files::fileURL(file));
    EXPECT_EQ(files::readAll(file), std::string("ID3\x04\x00mp3-frames", 15));
    // Exactly owner read and write (0600): any group, other or execute bit fails the comparison.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Two calls, two names: no partial or helper file may stay behind in the folder.
    EXPECT_EQ(namesIn(OpenAITTSProvider::audioFolder()).size(), 2u);
    // Kept with the application's data, not in the temporary folder.
    EXPECT_EQ(OpenAITTSProvider::audioFolder(),
              files::dataHome() / "com.ostravell.kelvra" / "media" / "audio");
}

// A refusal names the model and the status and quotes the service's own message, never its raw
// body: on one line of at most 300 characters in all, without the key.
TEST_F(OpenAITTSProviderTest, ARefusalNamesTheModelStatusAndTheServicesMessage) {
    const std::string longMessage(400, 'a');
    struct Row {
        const char* name;
        int status;
        std::string body;
        std::string shown;
    };
    // In the long row the prefix "OpenAI TTS (tts-1): " takes 20 characters, "429 " takes 4 and
    // the ellipsis 1, which leaves 300 - 25 = 275 of the 400 a's. Rows whose body yields no
    // message text, including one of blanks only, fall back to the sentence with the status.
    const Row rows[] = {
        {"the error's message", 401,
         R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})",
         "401 Incorrect API key provided"},
        {"a message over lines", 400, R"({"error":{"message":"  Input too long.\n\nShorten it.  "}})",
         "400 Input too long. Shorten it."},
        {"a long message, cut", 429, R"({"error":{"message":")" + longMessage + R"("}})",
         "429 " + std::string(300 - 25, 'a') + "…"},
        {"a message quoting the key", 401,
         std::string(R"({"error":{"message":"Bad key )") + kTestKey + R"("}})", "401 Bad key [REDACTED]"},
        {"not JSON", 502, "<html><body>Bad gateway</body></html>", "the request failed with status 502."},
        {"not UTF-8", 500, "\xFF\xFE", "the request failed with status 500."},
        {"an empty body", 503, "", "the request failed with status 503."},
        {"JSON without a message", 400, R"({"error":{"code":"bad"}})", "the request failed with status 400."},
        {"an empty message", 400, R"({"error":{"message":" "}})", "the request failed with status 400."},
        {"a message that is no text", 400, R"({"error":{"message":42}})",
         "the request failed with status 400."},
    };
    server.start();
    for (const Row& r : rows) {
        // Sets the route again while the server runs; each row relies on the newest answer
        // replacing the one before.
        answerSpeech(r.status, r.body);
        EXPECT_EQ(
            providerErrorOf([&] { provider().generate("x", AudioVoiceStyle::warm, 1.0, "tts-1", keys, {}); }),
            "OpenAI TTS (tts-1): " + r.shown)
            << r.name;
    }
    // With no model given, the error names the default that was really requested.
    answerSpeech(500, "oops");
    EXPECT_EQ(providerErrorOf(
                  [&] { provider().generate("x", AudioVoiceStyle::warm, 1.0, std::nullopt, keys, {}); }),
              "OpenAI TTS (gpt-4o-mini-tts): the request failed with status 500.");
    EXPECT_TRUE(namesIn(OpenAITTSProvider::audioFolder()).empty());
}

TEST_F(OpenAITTSProviderTest, AnEmptyKeyIsConfiguredButCannotSpeak) {
    answerSpeech(200, "mp3");
    server.start();
    // An empty stored key still counts as configured, so generate() has to check for it itself,
    // and does so before sending anything.
    keys.saveAPIKey("", "openai");
    EXPECT_TRUE(provider().isConfigured(keys));
    EXPECT_EQ(providerErrorOf(
                  [&] { provider().generate("x", AudioVoiceStyle::warm, 1.0, std::nullopt, keys, {}); }),
              "No API key for OpenAI TTS. Get one at https://platform.openai.com/api-keys.");
    keys.deleteAPIKey("openai");
    EXPECT_FALSE(provider().isConfigured(keys));
    // The key is the "openai" one, never one stored under the provider's own id.
    keys.saveAPIKey(kTestKey, "openai-tts");
    EXPECT_FALSE(provider().isConfigured(keys));
    // Counts over the whole test. The route would have answered 200, so a request sent with an
    // empty key would show up here.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(OpenAITTSProviderTest, AnAudioBodyPastTheCapIsRefusedAndNothingIsSaved) {
    // 2 MiB of audio against the 1 MiB cap set below. The status is 200, so only the size can
    // cause the refusal.
    answerSpeech(200, std::string(2 << 20, 'a'));
    server.start();
    EXPECT_EQ(providerErrorOf([&] {
                  provider({.maxAudioBytes = 1 << 20})
                      .generate("x", AudioVoiceStyle::warm, 1.0, std::nullopt, keys, {});
              }),
              "OpenAI TTS: invalid response");
    EXPECT_TRUE(namesIn(OpenAITTSProvider::audioFolder()).empty());
}

// A link planted where the audio folder goes (or where "media" goes) fails the write; nothing
// reaches the link's target.
TEST_F(OpenAITTSProviderTest, APlantedLinkInPlaceOfTheFolderFailsTheWrite) {
    answerSpeech(200, "mp3-frames");
    server.start();
    const std::filesystem::path media = OpenAITTSProvider::audioFolder().parent_path();
    const std::filesystem::path elsewhere = media.parent_path() / "elsewhere";
    // The deeper folder comes first, then its parent. Both are wiped at the start of each round,
    // and remove_all deletes a link itself without following it, so the first round's link cannot
    // affect the second.
    for (const std::filesystem::path& planted : {OpenAITTSProvider::audioFolder(), media}) {
        SCOPED_TRACE(planted.string());
        std::filesystem::remove_all(media);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(elsewhere / "audio");
        std::filesystem::create_directories(planted.parent_path());
        // When "media" is the link it points to `elsewhere`, so media/audio resolves to
        // elsewhere/audio; when "audio" is the link it points there directly. Either way a
        // followed link would write into the one folder checked below.
        std::filesystem::create_directory_symlink(planted == media ? elsewhere : elsewhere / "audio",
                                                  planted);
        // The failure surfaces as a filesystem error, not as the provider error that the refusals
        // above give.
        EXPECT_THROW(provider().generate("One", AudioVoiceStyle::warm, 1.0, std::nullopt, keys, {}),
                     std::filesystem::filesystem_error);
        EXPECT_TRUE(namesIn(elsewhere / "audio").empty());
    }
}

}  // namespace
}  // namespace kelvra::test
