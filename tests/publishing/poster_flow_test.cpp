// The course poster after a publish: the server's own poster, the own-key fallback with its
// upload and attach, the time limits, the texts and the diagnostic lines.

#include <condition_variable>
#include <mutex>

#include "domain/entities/media_provider_error.h"
#include "domain/prompts/prompt_builder.h"
#include "publishing/publishing_fixture.h"
#include "shared/json_read.h"
#include "shared/task.h"
#include "shared/text.h"

namespace kelvra::test {
namespace {

using Kind = CoursePublishingModel::PosterState::Kind;
using Poster = CoursePublishingModel::PosterState;
// A route pattern for scripting answers; attaches() looks requests up by the path with the real
// course id.
const char* const kAttach = "/api/courses/{id}/poster-attach";

// Publishes a course with a scripted backend and a fake image generator. A test scripts the
// answers and changes the key store first, since publish() starts the poster flow; it then waits
// with posterDone() and reads the state, the log and the recorded requests.
struct PosterCase : PublishFixture {
    explicit PosterCase(bool withLogger = true, bool withKeyStore = true)
        : PublishFixture(withLogger, withKeyStore) {
        // A key is stored by default so that the fallback can run; tests of a missing key remove
        // it before publishing. This works without a key store in the flow as well, because the
        // fixture's object still exists.
        keyStore->saveAPIKey("sk-own", "openai");
        posterGenerator = [this](const std::string& prompt, APIKeyStore& keys, std::stop_token stop) {
            // Counted before the key is checked, so a call that fails for an empty key is
            // included.
            ++generations;
            lastPrompt = prompt;
            const auto key = keys.readAPIKey("openai");
            if (!key || key->empty())
                throw MediaProviderError::noAPIKey("OpenAI Images", "https://example.com/keys");
            if (generatorWaits) {
                std::mutex m;
                std::condition_variable_any cv;
                std::unique_lock lock(m);
                // The predicate is never true and nothing notifies the variable, so only a stop
                // request ends the wait. That makes it a generation which lasts until it is
                // cancelled.
                cv.wait(lock, stop, [] { return false; });
                throw CancellationError();
            }
            return image;
        };
        // The signal also fires for changes that leave the status line alone, so repeats in a row
        // are dropped and the list shows each step once.
        QObject::connect(model.get(), &CoursePublishingModel::publishingChanged, [this] {
            const std::string& line = state().posterStatusLine;
            if (statusLines.empty() || statusLines.back() != line) statusLines.push_back(line);
        });
    }

    // Publishes a listing (no media); the result carries a course id, which starts the flow.
    void publish() {
        // Returns void because ASSERT_TRUE can only be used in such functions.
        board = addCourse("Optics");
        prepareListing(board);
        model->setPublishIncludeMedia(false);
        // Forgets lines recorded during preparation, so the list covers the publish and the poster
        // flow only.
        statusLines.clear();
        ASSERT_TRUE(publishAndWait());
        ASSERT_TRUE(state().publishCourseId);
    }
    // Waits for both the final state and the finished signal while the event loop keeps running.
    // The spy keeps its count, so a test that starts a second drawing has to clear it first.
    bool posterDone() {
        return QTest::qWaitFor(
            [&] { return state().posterState.kind != Kind::generating && finished.count() > 0; }, 10000);
    }
    std::vector<std::string> posterLines() const {
        std::vector<std::string> out;
        for (const auto& m : log->messages())
            if (m.rfind("[publish] poster", 0) == 0) out.push_back(m);
        return out;
    }
    // Needs a course id, so it may be called only after a successful publish().
    std::vector<LoggedRequest> attaches() const {
        return backend.requests("POST", "/api/courses/" + *state().publishCourseId + "/poster-attach");
    }

    Uuid board;
    // 1536 * 1024 bytes, which the log line about the generated image reports as 1536 KB.
    std::string image = std::string(1572864, 'p');
    bool generatorWaits = false;
    // Atomic because the generator runs on another thread: it can block in its wait while the test
    // goes on and reads the counter.
    std::atomic<int> generations = 0;
    std::string lastPrompt;
    std::vector<std::string> statusLines;
    // The base class is constructed before this member, so the model already exists when the spy
    // connects to it.
    QSignalSpy finished{model.get(), &CoursePublishingModel::posterFinished};
};

TEST(PosterFlow, ServerPosterIsReadyWithoutTouchingTheKeyStore) {
    PosterCase f;
    f.backend.script("POST", kAttach, Answer::json(200, R"({"url":"/posters/server.png"})"));
    f.publish();
    ASSERT_TRUE(f.posterDone());
    EXPECT_EQ(f.state().posterState, (Poster{Kind::ready, "/posters/server.png"}));
    EXPECT_EQ(f.state().posterStatusLine, "");
    // The own key is looked up only once the fallback is needed; a poster from the server must not
    // cause a read.
    EXPECT_EQ(f.keyStore->reads, 0);
    EXPECT_EQ(f.posterLines(),
              (std::vector<std::string>{"[publish] poster flow started",
                                        "[publish] poster: server attach OK \u2192 /posters/server.png"}));
    const Json body = json::parse(f.attaches().at(0).body).value_or(Json());
    EXPECT_EQ(body["title"], "Light and Life");
    EXPECT_EQ(body["overview"], "How plants eat light.");
    // The missing address marks this as the request for the server to draw; the later attach of an
    // uploaded image carries posterUrl.
    EXPECT_FALSE(body.contains("posterUrl"));
}

TEST(PosterFlow, NoPosterFromTheServerFallsBackToTheOwnKey) {
    // A successful status without a usable address counts as "no poster" and writes no failure
    // line. Only the HTTP error does, with the status and the server's message at the end of its
    // details. The fallback is the same for each row.
    const struct {
        const char* name;
        Answer answer;
        bool failedLine;
        const char* detailsEnd;
    } rows[] = {
        {"empty object", Answer::json(200, "{}"), false, ""},
        {"null url", Answer::json(200, R"({"url":null})"), false, ""},
        {"not JSON", Answer::notJson(), false, ""},
        {"server error", Answer::error(500, "poster model down"), true,
         " \u2192 HTTP 500: poster model down"},
    };
    for (const auto& row : rows) {
        PosterCase f;
        // This answer is used up by the first attach, so it does not affect the one that follows
        // the upload.
        f.backend.script("POST", kAttach, row.answer);
        f.publish();
        ASSERT_TRUE(f.posterDone()) << row.name;
        // The fallback drew, uploaded and attached; the backend's route answers the attach.
        ASSERT_EQ(f.state().posterState.kind, Kind::ready) << row.name;
        EXPECT_EQ(f.generations, 1) << row.name;
        const auto failed = f.log->find("[publish] poster: server attach FAILED");
        EXPECT_EQ(failed.has_value(), row.failedLine) << row.name;
        if (failed) {
            EXPECT_TRUE(failed->details->ends_with(row.detailsEnd)) << *failed->details;
            EXPECT_TRUE(failed->details->starts_with("request=POST /api/courses/" +
                                                     *f.state().publishCourseId +
                                                     "/poster-attach {title, overview, style}"));
        }
        EXPECT_EQ(f.log->count(
                      "[publish] poster: server returned no poster \u2014 falling back to your OpenAI key"),
                  1u)
            << row.name;
    }
}

TEST(PosterFlow, OwnKeyPathUploadsAttachesAndReportsEachStep) {
    PosterCase f;
    // Answers for the same route are used in the order they are scripted: the first attach yields
    // no poster, the second one, below, accepts the uploaded image.
    f.backend.script("POST", kAttach, Answer::json(200, "{}"));
    f.backend.script("POST", "/api/course-media/assemble",
                     Answer::json(200, R"({"url":"https://cdn.example/p.png"})"));
    f.backend.script("POST", kAttach, Answer::json(200, R"({"url":"/posters/attached.png"})"));
    f.publish();
    ASSERT_TRUE(f.posterDone());
    // The attach's address, not the upload's.
    EXPECT_EQ(f.state().posterState, (Poster{Kind::ready, "/posters/attached.png"}));
    // The first empty line comes from changes before the poster flow sets its own text, the last
    // one from clearing it at the end.
    EXPECT_EQ(f.statusLines,
              (std::vector<std::string>{
                  "", "Asking the server to generate\u2026", "Generating with your OpenAI key\u2026",
                  "Uploading poster to the cloud\u2026", "Attaching to the course\u2026", ""}));
    const auto attaches = f.attaches();
    ASSERT_EQ(attaches.size(), 2u);
    // The second attach hands over the address that the assembled upload returned.
    EXPECT_EQ(json::parse(attaches[1].body).value_or(Json())["posterUrl"], "https://cdn.example/p.png");
    EXPECT_EQ(f.log->find("[publish] poster: BYOK image generated")->details,
              "1536 KB \u2014 uploading to R2");
    EXPECT_EQ(f.log->find("[publish] poster: uploaded")->details, "https://cdn.example/p.png");
    EXPECT_EQ(f.log->find("[publish] poster: attached OK")->details, "/posters/attached.png");
    // The style is read from the first attach instead of being written here, which checks that the
    // server and the own-key prompt get the same one.
    EXPECT_EQ(f.lastPrompt, PromptBuilder::coursePosterPrompt(
                                "Light and Life", "How plants eat light.",
                                json::parse(attaches[0].body).value_or(Json())["style"].get<std::string>()));
}

TEST(PosterFlow, FallbackFailuresGiveTheirTexts) {
    const std::string noStore =
        "Server poster failed and no OpenAI key is set in Settings \u2192 AI Provider.";
    const std::string noKey =
        "Server poster failed \u2014 add an OpenAI key in Settings \u2192 AI Provider to generate it with "
        "your own key.";
    // The number of generations tells where a row stops. With no store, no key or a failing read
    // the generator is not called. A key that is stored but empty passes that check and fails
    // inside the generator, so it counts 1 and gives a different text.
    const struct {
        const char* name;
        bool keyStore;
        std::function<void(PosterCase&)> arrange;
        std::string message;
        const char* lastLine;
        int generations;
    } rows[] = {
        {"no key store", false, [](PosterCase&) {}, noStore,
         "[publish] poster: BYOK fallback unavailable (no key store)", 0},
        {"no key", true, [](PosterCase& f) { f.keyStore->deleteAPIKey("openai"); }, noKey,
         "[publish] poster: BYOK fallback unavailable (no OpenAI key stored)", 0},
        {"key read fails", true, [](PosterCase& f) { f.keyStore->failReads = true; }, noKey,
         "[publish] poster: BYOK fallback unavailable (no OpenAI key stored)", 0},
        {"empty key", true, [](PosterCase& f) { f.keyStore->saveAPIKey("", "openai"); },
         "No OpenAI key set (Settings \u2192 AI Provider).", "[publish] poster: BYOK path failed", 1},
        {"upload fails", true,
         [](PosterCase& f) {
             // Fails the upload of the image data, before the assemble step could give an address.
             f.backend.script("POST", "/api/course-media/chunk", Answer::error(503, "bucket offline"));
         },
         "", "[publish] poster: BYOK path failed", 1},
        {"attach gives no address", true,
         [](PosterCase& f) { f.backend.script("POST", kAttach, Answer::json(200, "{}")); },
         "The server didn't accept the uploaded poster.", "[publish] poster: attach returned no URL", 1},
    };
    for (const auto& row : rows) {
        PosterCase f(true, row.keyStore);
        f.backend.script("POST", kAttach, Answer::json(200, "{}"));  // the server draws none
        // Runs after the server's answer is scripted, so an attach answer added by a row is the
        // second in line and goes to the uploaded poster. It must also run before publish(), which
        // starts the flow.
        row.arrange(f);
        f.publish();
        ASSERT_TRUE(f.posterDone()) << row.name;
        EXPECT_EQ(f.state().posterState.kind, Kind::failed) << row.name;
        // A substring search, because the state's text may hold more than the expected part.
        EXPECT_NE(f.state().posterState.text.find(row.message), std::string::npos)
            << row.name << ": " << f.state().posterState.text;
        EXPECT_EQ(f.posterLines().back(), row.lastLine) << row.name;
        EXPECT_EQ(f.generations, row.generations) << row.name;
        EXPECT_EQ(f.state().posterStatusLine, "") << row.name;
        if (std::string(row.name) == "upload fails") {
            // The one attach is the server attempt at the beginning.
            EXPECT_EQ(f.attaches().size(), 1u) << "no attach after a failed upload";
        }
    }
}

// Uses the fixture's clock, so limits of minutes pass at once and at exact moments.
TEST(PosterFlow, TimeLimitsEndTheLoserPromptly) {
    // The server attempt: its connection is closed when the limit passes, and the fallback follows.
    PosterCase f;
    f.backend.script("POST", kAttach, Answer::stalled());
    f.generatorWaits = true;
    f.publish();
    // Waits until the request is held and the time limit is asleep on the clock; advancing earlier
    // could move the time before the limit has started to count.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f.backend.heldCount() == 1 && f.clock.sleeperCount() == 1; }, 10000));
    // 114 seconds are one short of the limit of 115, so no failure may be logged yet.
    f.clock.advance(std::chrono::seconds(114));
    EXPECT_EQ(f.log->count("[publish] poster: server attach FAILED"), 0u);
    f.clock.advance(std::chrono::seconds(1));
    // The fallback starts only once the stalled request has given up: the time limit waits for
    // the operation it stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.generations == 1 && f.clock.sleeperCount() == 1; }, 10000));
    EXPECT_EQ(f.backend.heldCount(), 1u) << "the server never answered";
    EXPECT_TRUE(f.log->find("[publish] poster: server attach FAILED")
                    ->details->ends_with("The operation timed out."));
    // The generation: past its limit the state says so.
    f.clock.advance(std::chrono::seconds(240));
    ASSERT_TRUE(f.posterDone());
    EXPECT_EQ(f.state().posterState,
              (Poster{Kind::failed, "Timed out \u2014 tap Retry (image generation can take a minute)."}));
    // Exactly two limits were started, one for each attempt, and the second began only after the
    // first was over.
    EXPECT_EQ(f.clock.requestedSleeps(),
              (std::vector<std::chrono::nanoseconds>{std::chrono::seconds(115), std::chrono::seconds(240)}));
}

TEST(PosterFlow, RetryIsRefusedWhileDrawingAndStartsFromTheServerAfterwards) {
    PosterCase f;
    f.backend.script("POST", kAttach, Answer::stalled());
    f.publish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.backend.heldCount() == 1; }, 10000));
    f.model->regeneratePoster();          // refused: one is being drawn
    // Closing the sheet must not cancel the drawing, which is still waiting for the server here.
    f.status.setShowPublishSheet(false);  // the flow outlives the sheet
    f.backend.release();
    ASSERT_TRUE(f.posterDone());
    // A single attach shows that the call during the drawing started nothing.
    EXPECT_EQ(f.attaches().size(), 1u);
    EXPECT_EQ(f.state().posterState.kind, Kind::ready);

    f.backend.script("POST", kAttach, Answer::json(200, R"({"url":"/posters/second.png"})"));
    // The spy still holds the signal of the first drawing, and posterDone() must wait for the new
    // one.
    f.finished.clear();
    f.model->regeneratePoster();
    // The state changes within the call itself, so the wait below cannot mistake the old ready
    // state for the new result.
    EXPECT_EQ(f.state().posterState.kind, Kind::generating);
    ASSERT_TRUE(f.posterDone());
    EXPECT_EQ(f.state().posterState, (Poster{Kind::ready, "/posters/second.png"}));
    EXPECT_EQ(f.attaches().size(), 2u);
    // Both posters came from the server: a retry begins with the server attempt again, not with
    // the own key.
    EXPECT_EQ(f.generations, 0);
}

// The two empty answers lead through the whole fallback up to the rejected attach, so the steps
// that would write log lines run without a logger and must reach the same final text.
TEST(PosterFlow, WithoutALoggerTheStatesAreTheSame) {
    PosterCase f(false);
    f.backend.script("POST", kAttach, Answer::json(200, "{}"));
    f.backend.script("POST", kAttach, Answer::json(200, "{}"));
    f.publish();
    ASSERT_TRUE(f.posterDone());
    EXPECT_EQ(f.state().posterState, (Poster{Kind::failed, "The server didn't accept the uploaded poster."}));
    EXPECT_TRUE(f.log->records().empty());
}

TEST(PosterFlow, FailureMessages) {
    // The parameter is taken by its concrete type, so the exception pointer keeps the type by
    // which the message is chosen.
    auto of = [](auto error) { return CoursePosterUseCase::failureMessage(std::make_exception_ptr(error)); };
    EXPECT_EQ(of(MediaProviderError::noAPIKey("OpenAI Images", "u")),
              "No OpenAI key set (Settings \u2192 AI Provider).");
    EXPECT_EQ(of(CoursePosterUseCase::Timeout()),
              "Timed out \u2014 tap Retry (image generation can take a minute).");
    // Cut at 160 user-perceived characters, never inside one.
    std::string flags;
    for (int i = 0; i < 200; ++i) flags += "\U0001F1E9\U0001F1EA";
    // Other errors show their own text, cut to length. A flag is two scalars and eight bytes, so
    // 160 of them are 1280 bytes; a limit in bytes or scalars would keep fewer.
    EXPECT_EQ(of(std::runtime_error(flags)), text::graphemePrefix(flags, 160));
    EXPECT_EQ(text::graphemeCount(of(std::runtime_error(flags))), 160u);
}

}  // namespace
}  // namespace kelvra::test
