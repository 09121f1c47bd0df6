/*
 * Tests how a video request gets its spoken track and subtitles, and which downloads are kept as
 * videos. The first test checks the word budget of the narration text alone. The later ones use a
 * shared fixture: a test sets its switches for failing speech, mux or burn, runs the service
 * against a local server, then reads the result from the returned file's name, the requests the
 * server logged and the service's log. Those logs grow through a test, so checks on one step
 * either note the request count beforehand or count messages over the whole test.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "data/media/media_folders.h"
#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "domain/entities/media_provider_error.h"
#include "shared/files.h"
#include "video_service_fixture.h"

namespace kelvra::test {
namespace {

// Splits on whitespace as operator>> does, so "day. Coastal" is two words and punctuation stays
// with its word. Blank text gives 0.
std::size_t wordCount(const std::string& s) {
    std::istringstream in(s);
    std::size_t n = 0;
    for (std::string w; in >> w;) ++n;
    return n;
}

// Builds numbered words so that a cut shows where it fell: words(3) is "w1 w2 w3". A non-null last
// replaces the final word, and a count of 0 gives an empty string.
std::string words(int count, const char* last = nullptr) {
    std::string out;
    for (int i = 1; i <= count; ++i) {
        if (i > 1) out += ' ';
        out += (i == count && last) ? std::string(last) : "w" + std::to_string(i);
    }
    return out;
}

TEST(NarrationScriptTest, KeepsTheEssenceWithinItsWordBudget) {
    struct Row {
        const char* name;
        std::string conceptText;
        int seconds;
        std::string script;
    };
    // The expected lengths fit 2.4 words per second rounded down, with a floor of eight: 4 s gives
    // 9.6, so 9 words; 8 s gives 19.2, so 19; 1 s would give 2, so 8 are kept. A cut after a
    // letter or digit gets "…", while one after "nine," keeps its comma and gets none. Text that
    // fits stays unchanged.
    const Row rows[] = {
        {"nine words in four seconds", words(9) + ".", 4, words(9) + "."},
        {"ten words cut after a letter", words(10) + ".", 4, words(9) + "…"},
        {"cut after punctuation", words(8) + " nine, ten eleven.", 4, words(8) + " nine,"},
        {"a short clip still gets eight", words(12) + ".", 1, words(8) + "…"},
        {"eight seconds: 19 words", words(30) + ".", 8, words(19) + "…"},
        {"cut after a digit", "Add 1 2 3 4 5 6 7 8 9 10.", 4, "Add 1 2 3 4 5 6 7 8…"},
        {"blank text", "   ", 12, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OpenAIMediaGenerationService::narrationScript(row.conceptText, row.seconds), row.script);
    }
}

// Which text is spoken, how the track and the subtitles go in, and what a failure keeps.
TEST_F(VideoServiceTest, NarrationAndSubtitlesFollowTheOptions) {
    // It has 35 words, more than the 28 allowed below for the longest clip, so each row that falls
    // back to it must shorten it.
    const std::string conceptText =
        "Tides follow the pull of the moon and the sun across every ocean basin on the planet, rising and "
        "falling twice in each lunar day. Coastal life is shaped by that rhythm in many ways.";
    struct Row {
        const char* name;
        std::optional<std::string> llmNarration;
        std::optional<std::string> trailer;
        VideoDuration duration;
        SubtitleMode subtitles;
        int speechStatus;
        bool burnFails;
        std::optional<std::string> spoken;  // none: nothing spoken
        const char* finalPrefix;            // of the returned file's name
        std::vector<std::string> logs;      // messages expected among the log's
    };
    // The order of choice is script, then trailer, then shortened concept text. An absent, empty
    // or blank value falls through to the next, and the chosen text is trimmed. The prefixes show
    // the order of work: "sub-narr-" means subtitles were burned into the already narrated file,
    // so a failed burn still leaves the "narr-" one.
    const Row rows[] = {
        {"blank script, trailer",
         "  \n ",
         "  Watch the water climb.  ",
         VideoDuration::twelveSeconds,
         SubtitleMode::off,
         200,
         false,
         "Watch the water climb.",
         "narr-",
         {"OpenAI Sora narration muxed in", "OpenAI Sora video ready"}},
        {"script first",
         " The moon pulls. ",
         "A trailer.",
         VideoDuration::fourSeconds,
         SubtitleMode::native,
         200,
         false,
         "The moon pulls.",
         "narr-",
         {"OpenAI Sora video ready"}},
        {"neither, 4 s",
         std::nullopt,
         std::nullopt,
         VideoDuration::fourSeconds,
         SubtitleMode::off,
         200,
         false,
         OpenAIMediaGenerationService::narrationScript(conceptText, 4),
         "narr-",
         {}},
        {"neither, 8 s",
         std::nullopt,
         " ",
         VideoDuration::eightSeconds,
         SubtitleMode::off,
         200,
         false,
         OpenAIMediaGenerationService::narrationScript(conceptText, 8),
         "narr-",
         {}},
        {"neither, 12 s",
         "",
         std::nullopt,
         VideoDuration::twelveSeconds,
         SubtitleMode::off,
         200,
         false,
         OpenAIMediaGenerationService::narrationScript(conceptText, 12),
         "narr-",
         {}},
        {"speech refused",
         std::nullopt,
         "Watch.",
         VideoDuration::twelveSeconds,
         SubtitleMode::off,
         500,
         false,
         "Watch.",
         "",
         {"OpenAI Sora narration skipped (TTS unavailable or failed)", "OpenAI Sora video ready"}},
        {"exact subtitles",
         std::nullopt,
         "Watch.",
         VideoDuration::twelveSeconds,
         SubtitleMode::exact,
         200,
         false,
         "Watch.",
         "sub-narr-",
         {"OpenAI Sora video ready (subtitles burned)"}},
        {"burn fails",
         std::nullopt,
         "Watch.",
         VideoDuration::twelveSeconds,
         SubtitleMode::exact,
         200,
         true,
         "Watch.",
         "narr-",
         {"Subtitle burn failed — keeping the un-burned video", "OpenAI Sora video ready"}},
    };
    serveOpenAI();
    server.start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // These switches live in the fixture and keep their value between rows, so both are set
        // each time.
        speechStatus = row.speechStatus;
        burnFails = row.burnFails;
        {
            // Both lists would otherwise carry entries over from earlier rows and spoil the count
            // of burns below.
            std::lock_guard lock(mutex);
            muxed.clear();
            burned.clear();
        }
        // The server's log also holds earlier rows' requests. This count is the index where the
        // current row's begin.
        const std::size_t before = server.requestCount();
        MediaGenerationService::VideoRequest r = request(conceptText);
        r.llmNarration = row.llmNarration;
        r.videoTrailer = row.trailer;
        r.options.duration = row.duration;
        r.options.subtitles = row.subtitles;
        Reports reports;
        const Outcome outcome = run(r, reports);

        // Refused speech and a failed burn must still end as made, with a url. The assertions stop
        // the test here because the lines below dereference the results.
        ASSERT_EQ(outcome.end, End::made);
        ASSERT_TRUE(outcome.url);
        const auto file = FileMediaCleanupService::localPath(*outcome.url);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->parent_path(), media::mediaFolderPath(media::MediaFolder::video));
        const std::string name = file->filename().string();
        // rfind with position 0 tests for a prefix. The empty prefix of the refused row matches
        // any name, so the next check is what proves that "narr-" is absent there.
        EXPECT_EQ(name.rfind(row.finalPrefix, 0), 0u) << name;
        EXPECT_EQ(name.find("narr-") != std::string::npos, row.speechStatus == 200);
        // A skipped narration or burn goes to the log, not to the caller: the stages still end at
        // ready and no error text is reported.
        EXPECT_EQ(reports.stages.back(), VideoGenerationStage::ready);
        EXPECT_TRUE(reports.errorTexts().empty());

        std::optional<Json> speechBody;
        const auto sent = server.log();
        for (std::size_t i = before; i < sent.size(); ++i)
            if (sent[i].target == "/v1/audio/speech") speechBody = json::parse(sent[i].body);
        // Equality here also makes it valid to dereference row.spoken inside the block.
        ASSERT_EQ(speechBody.has_value(), row.spoken.has_value());
        if (speechBody) {
            EXPECT_EQ(speechBody->at("input"), *row.spoken);
            EXPECT_EQ(speechBody->at("speed"), 1.0);
            EXPECT_LE(wordCount(*row.spoken), 28u);
        }
        {
            std::lock_guard lock(mutex);
            // Native subtitles must not trigger a burn. The failing burn counts as one too, since
            // the attempt is recorded even though its result is dropped.
            EXPECT_EQ(burned.size(), row.subtitles == SubtitleMode::exact ? 1u : 0u);
            if (!burned.empty()) {
                EXPECT_EQ(burned[0], conceptText);  // the concept text, not the narration
            }
        }
        for (const std::string& message : row.logs)
            EXPECT_FALSE(log->withMessage(message).empty()) << message;
    }
    // The log spans all the rows and just one of them refuses speech, so a second entry would mean
    // that another row lost its narration.
    EXPECT_EQ(log->withMessage("OpenAI Sora narration skipped (TTS unavailable or failed)").size(), 1u);
}

TEST_F(VideoServiceTest, AFailingMuxKeepsTheDownloadedVideo) {
    serveOpenAI();
    server.start();
    // Speech succeeds here and the step after it fails. The outcome must match refused speech: the
    // plain video is returned and the same message is logged.
    muxFails = true;
    MediaGenerationService::VideoRequest r = request();
    r.videoTrailer = "Watch.";
    Reports reports;
    const Outcome outcome = run(r, reports);
    ASSERT_EQ(outcome.end, End::made);
    EXPECT_EQ(FileMediaCleanupService::localPath(*outcome.url)->filename().string().find("narr-"),
              std::string::npos);
    EXPECT_EQ(log->withMessage("OpenAI Sora narration skipped (TTS unavailable or failed)").size(), 1u);
}

TEST_F(VideoServiceTest, NarrationAudioNeedsAKeyAndLogsItsOutcome) {
    serveOpenAI();
    server.start();

    const auto made =
        service().generateAudio("The moon pulls.", AudioVoiceStyle::narrator, 1.0, std::nullopt, {});
    ASSERT_TRUE(made);
    // The entry's details hold the local path of the file behind the returned url. at(0) throws,
    // failing the test, if nothing was logged.
    EXPECT_EQ(log->withMessage("OpenAI TTS audio ready").at(0).details,
              FileMediaCleanupService::localPath(*made)->string());

    speechStatus = 500;
    EXPECT_FALSE(
        service().generateAudio("The moon pulls.", AudioVoiceStyle::narrator, 1.0, std::nullopt, {}));
    EXPECT_EQ(log->withMessage("OpenAI TTS audio generation failed").size(), 1u);

    keys.deleteAPIKey("openai");
    // Taken after the key is removed, so the final check shows that neither call below reached the
    // server.
    const std::size_t sent = server.requestCount();
    EXPECT_FALSE(
        service().generateAudio("The moon pulls.", AudioVoiceStyle::narrator, 1.0, std::nullopt, {}));
    const auto skipped = log->withMessage("Audio generation skipped: no OpenAI API key set");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].level, LogLevel::error);
    EXPECT_EQ(skipped[0].details, "Add your OpenAI key in Settings → AI Provider. TTS reuses the same key.");
    // narrate reports the missing key by throwing, where generateAudio logs it and returns
    // nothing. ADD_FAILURE catches the case where no exception comes.
    try {
        service().narrate("The moon pulls.", AudioVoiceStyle::narrator, 1.0, std::nullopt, {});
        ADD_FAILURE() << "no error";
    } catch (const MediaProviderError& e) {
        EXPECT_EQ(e.kind(), MediaProviderError::Kind::noAPIKey);
        EXPECT_EQ(e.provider(), "OpenAI TTS");
    }
    EXPECT_EQ(server.requestCount(), sent);
}

// Only web addresses are fetched, within the size cap; a "file:" address is its own path.
TEST_F(VideoServiceTest, DownloadToLocalFetchesOnlyTheWebWithinItsCap) {
    // The explicit length keeps the leading zero bytes, at which a plain C string would end: 4 + 8
    // = 12. The literal is split because \x takes every hex digit that follows and would swallow
    // the "f" of "ftyp".
    const std::string clip = std::string(
                                 "\0\0\0\x18"
                                 "ftypmp42",
                                 12) +
                             "CLIP";
    server.route("GET", "/clip.mp4", [&](HttpExchange& ex) { ex.respond(200, clip); });
    server.route("GET", "/page.mp4",
                 [](HttpExchange& ex) { ex.respond(200, "<html><body>Sign in</body></html>"); });
    server.route("GET", "/tiny.mp4", [](HttpExchange& ex) { ex.respond(200, "CLIP"); });
    server.route("GET", "/huge.mp4", [](HttpExchange& ex) { ex.respond(200, std::string(4096, 'x')); });
    server.start();
    MediaServiceSetup s = setup();
    // The cap lies between the 16-byte clip and the 4096-byte body of huge.mp4.
    s.maxDownloadBytes = 1024;
    const auto fetch = [&](const std::string& url) {
        return OpenAIMediaGenerationService::downloadToLocal(url, "mp4", s, {});
    };

    const auto saved = fetch(server.baseUrl() + "/clip.mp4");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->parent_path(), media::mediaFolderPath(media::MediaFolder::video));
    EXPECT_EQ(saved->extension(), ".mp4");
    EXPECT_EQ(files::readAll(*saved), clip);

    // The address is turned into a path with %20 decoded to a space, without a request. The test
    // creates no such file, so the result does not depend on one being there.
    EXPECT_EQ(fetch("file:///tmp/some%20clip.mp4"), std::filesystem::path("/tmp/some clip.mp4"));
    EXPECT_FALSE(fetch(server.baseUrl() + "/huge.mp4"));
    EXPECT_FALSE(fetch(server.baseUrl() + "/missing.mp4"));
    // A success whose body is no MP4 (an HTML page, a few bytes) is not kept as a video.
    EXPECT_FALSE(fetch(server.baseUrl() + "/page.mp4"));
    EXPECT_FALSE(fetch(server.baseUrl() + "/tiny.mp4"));
    EXPECT_FALSE(fetch("ftp://127.0.0.1/clip.mp4"));
    EXPECT_FALSE(fetch("gopher://127.0.0.1/clip.mp4"));
    // The five are clip, huge, missing, page and tiny. The file, ftp and gopher addresses add
    // none.
    EXPECT_EQ(server.requestCount(), 5u);
    // One file remains, the saved clip, so rejected downloads leave no partial files behind. The
    // count relies on the folder being empty at the start.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(media::mediaFolderPath(media::MediaFolder::video)),
                      std::filesystem::directory_iterator{}),
        1);
}

}  // namespace
}  // namespace kelvra::test
