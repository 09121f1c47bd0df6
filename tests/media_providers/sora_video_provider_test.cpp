/*
 * Runs a SoraVideoProvider against an HTTP server inside the test process and checks both sides:
 * the requests that arrive and the job ids, poll results, thrown errors and files that come out. A
 * test registers routes, starts the server, calls the provider and then reads the server's request
 * log by index, so the number and order of requests matter. Routes may be registered again while
 * the server runs, and the new answer then takes over. Submitting throws its errors, while polling
 * returns most of them as a failed result and throws only for a few, such as a missing key,
 * unparsable JSON or a cancellation. Handlers run on the server's thread, so what they share with
 * the test is copied, locked or atomic.
 */
#include "data/media_providers/sora_video_provider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "data/media_providers/sora_error_mapper.h"
#include "shared/files.h"
#include "shared/json_read.h"
#include "shared/task.h"
#include "shared/text.h"
#include "support/provider_fixture.h"

namespace kelvra::test {
namespace {

// The answer the fake server gives: set by the test, read on the server's thread, which may still
// be sending the last one when the client already has it.
class ServerAnswer {
public:
    // Takes effect for the next request that calls get(); a reply already fetched keeps its old
    // text.
    void set(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }
    // Returns a copy made under the lock, so the server can go on sending it after set() has
    // replaced the text.
    std::string get() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    // Mutable because get() is const and still has to lock.
    mutable std::mutex mutex_;
    std::string text_;
};

// Two different faults: C3 opens a two-byte sequence but 28 is "(" and no continuation byte, and
// FF occurs nowhere in UTF-8.
std::string invalidUtf8() {
    return std::string("bad \xC3\x28 bytes \xFF");
}

class SoraVideoProviderTest : public MediaProviderTest {
protected:
    // Builds a new provider on each call, so nothing held inside one instance can carry over from
    // one call of a test to the next.
    SoraVideoProvider provider(SoraVideoLimits limits = {}) const {
        return SoraVideoProvider(endpoint(), limits);
    }

    // Answers every submit with `status` and `body`.
    void answerSubmit(int status, std::string body) {
        // Captures by value: the handler runs on the server's thread long after this function's
        // parameters are gone.
        server.route("POST", "/v1/videos", [=](HttpExchange& ex) { ex.respond(status, body); });
    }
    // Answers every look at a job with `status` and `body`, and its content with `content`.
    void answerJob(int status, std::string body, int contentStatus = 200, std::string content = "MP4-BYTES") {
        // Sets both routes of a job together, because a poll that sees "completed" goes on to ask
        // for the content. Calling this again swaps both answers.
        server.route("GET", "/v1/videos/{id}", [=](HttpExchange& ex) { ex.respond(status, body); });
        server.route("GET", "/v1/videos/{id}/content",
                     [=](HttpExchange& ex) { ex.respond(contentStatus, content); });
    }

    // Submits a fixed prompt with the fixture's keys and returns the job id; errors pass through
    // as exceptions for the caller to catch.
    std::string submit(SoraVideoProvider p, VideoComposeOptions options = {},
                       std::optional<std::string> model = std::nullopt) {
        return p.generate("A tide pool at dawn", options, model, keys, {});
    }
};

// The last two rows show the fallback: an empty model and one the provider does not list
// ("gpt-4o") are both sent as "sora-2", just like no model at all.
TEST_F(SoraVideoProviderTest, SubmitSendsTheModelPromptSizeAndLengthAsStrings) {
    answerSubmit(200, R"({"id":"video_123","status":"queued"})");
    server.start();
    struct Row {
        const char* name;
        AspectRatio aspect;
        VideoDuration duration;
        std::optional<std::string> model;
        const char* size;
        const char* seconds;
        const char* sentModel;
    };
    const Row rows[] = {
        {"vertical eight seconds, pro", AspectRatio::vertical9x16, VideoDuration::eightSeconds, "sora-2-pro",
         "720x1280", "8", "sora-2-pro"},
        {"landscape four, no model", AspectRatio::landscape16x9, VideoDuration::fourSeconds, std::nullopt,
         "1280x720", "4", "sora-2"},
        {"twelve, empty model", AspectRatio::landscape16x9, VideoDuration::twelveSeconds, "", "1280x720",
         "12", "sora-2"},
        {"unlisted model", AspectRatio::vertical9x16, VideoDuration::twelveSeconds, "gpt-4o", "720x1280",
         "12", "sora-2"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        VideoComposeOptions options;
        options.aspectRatio = row.aspect;
        options.duration = row.duration;
        // Style and seed are set only to show that they are not sent: the comparison of the whole
        // body below would fail on any extra member.
        options.style = VideoStyle::anime;
        options.seed = 42;
        EXPECT_EQ(submit(provider(), options, row.model), "video_123");

        // Row i finds its request at index i because each submit sends exactly one request.
        const LoggedRequest sent = server.logEntry(i);
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.target, "/v1/videos");
        EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + kTestKey);
        EXPECT_EQ(sent.header("Content-Type"), "application/json");
        const Json body = *json::parse(sent.body);
        // The length has to be a JSON string: a body with the number 8 instead of "8" would not
        // compare equal.
        EXPECT_EQ(body, (Json{{"model", row.sentModel},
                              {"prompt", "A tide pool at dawn"},
                              {"size", row.size},
                              {"seconds", row.seconds}}))
            << sent.body;
    }
}

// The job id is the first of "id", "video_id", "videoId" that is a string.
TEST_F(SoraVideoProviderTest, TheJobIdComesFromTheFirstStringAmongItsNames) {
    ServerAnswer answer;
    // The handler fetches the answer anew for each request, so one route serves all the rows and
    // the texts after them.
    server.route("POST", "/v1/videos", [&](HttpExchange& ex) { ex.respond(200, answer.get()); });
    server.start();
    // Values of another type are passed over rather than ending the search: in the third row the
    // number 5 under "id" is skipped, "video_id" is absent, and "c" is taken from "videoId".
    const struct {
        const char* body;
        const char* id;
    } rows[] = {
        {R"({"id":"a","video_id":"b"})", "a"},
        {R"({"video_id":"b","videoId":"c"})", "b"},
        {R"({"id":5,"videoId":"c"})", "c"},
        {R"({"id":null,"video_id":["x"],"videoId":"d"})", "d"},
    };
    for (const auto& row : rows) {
        answer.set(row.body);
        EXPECT_EQ(submit(provider()), row.id) << row.body;
    }

    // Without one: the raw answer follows, cut at 1,500 user-perceived characters.
    std::string longText;
    for (int i = 0; i < 2000; ++i) longText += "e\xCC\x81";  // e + combining acute: one character
    answer.set(R"({"note":")" + longText + R"("})");
    // The opening {"note":" takes 9 of the 1,500 characters, which leaves 1,491 accented letters
    // of 3 bytes each, or 4,473 bytes. A cut counted in bytes or code points would end earlier and
    // could split a letter from its accent. No ellipsis marks this cut.
    const std::string expectedHead = R"({"note":")" + longText.substr(0, (1500 - 9) * 3);
    EXPECT_EQ(providerErrorOf([&] { submit(provider()); }),
              "Sora: missing video id.\nRaw response: " + expectedHead);
    // Valid JSON that is not an object has no id either, and ends in the same error instead of a
    // parse error.
    answer.set("[1,2]");
    EXPECT_EQ(providerErrorOf([&] { submit(provider()); }), "Sora: missing video id.\nRaw response: [1,2]");
}

TEST_F(SoraVideoProviderTest, ErrorTextsFollowTheStatusAndTheBody) {
    // For 403 the body decides: the three refusal texts are recognised whatever their case, and an
    // empty body falls back to the hint about video access. A status without a text of its own
    // gets the generic line, with the body after a dash only when there is one, as 500 and 503
    // show.
    const struct {
        int status;
        const char* body;
        const char* text;
    } rows[] = {
        {401, "{}", "Invalid OpenAI key — check Settings → AI Provider (keys live in your keyring)."},
        {402, "", "OpenAI billing problem — check your API credits at platform.openai.com."},
        {403, "Your prompt violates our Content POLICY",
         "OpenAI flagged this concept's prompt as not allowed — "
         "rephrase or shorten it, then retry."},
        {403, "MODERATION_BLOCKED",
         "OpenAI flagged this concept's prompt as not allowed — rephrase or shorten it, "
         "then retry."},
        {403, "was Flagged",
         "OpenAI flagged this concept's prompt as not allowed — rephrase or shorten it, then "
         "retry."},
        {403, "", "OpenAI refused the request (403) — the key may lack video access."},
        {404, "{}", "The video job wasn't found on OpenAI (it may have expired) — generate again."},
        {429, "{}", "OpenAI rate limit reached — wait about a minute, then retry."},
        {500, "", "Sora request failed (HTTP 500)"},
        {503, "{\"error\":\"busy\"}", "Sora request failed (HTTP 503) — {\"error\":\"busy\"}"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SoraErrorMapper::message(row.status, row.body), row.text) << row.status;
}

// A body that is not UTF-8 reads "unknown" on submit and as nothing while polling; a key echoed
// back by the service never reaches the text.
TEST_F(SoraVideoProviderTest, RefusalsBecomeTheMapperTextOnSubmitAndPoll) {
    answerSubmit(500, invalidUtf8());
    answerJob(500, invalidUtf8());
    server.start();
    EXPECT_EQ(providerErrorOf([&] { submit(provider()); }), "Sora request failed (HTTP 500) — unknown");
    // The same refusal that makes a submit throw comes back from a poll as a failed result.
    EXPECT_EQ(provider().poll("video_1", keys, {}), PollResult::failed("Sora request failed (HTTP 500)"));

    // Replaces the submit route while the server is running; the key in the body stands for a
    // service that quotes the credentials it was given.
    answerSubmit(400, std::string("bad request for key ") + kTestKey);
    const std::string text = providerErrorOf([&] { submit(provider()); });
    EXPECT_EQ(text.find(kTestKey), std::string::npos) << text;
    EXPECT_NE(text.find("[REDACTED]"), std::string::npos) << text;
}

// A service text of any size (a failed job's reason, a refusal's body) is quoted as one line of at
// most 300 characters cut with "…", without the key: a reply of megabytes never travels whole.
TEST_F(SoraVideoProviderTest, ServiceTextsOfAnySizeAreQuotedAsOneBoundedLine) {
    // The key sits near the start, well inside the 300 characters that are kept, so its absence
    // from the result comes from redaction and not from the cut.
    std::string huge = std::string("Rejected:\n\n  the key ") + kTestKey + " was used;\n";
    while (huge.size() < 3'500'000) huge += "the render farm\tgave up on frame 17.\r\n";
    // Dumping through the JSON library escapes the line breaks and tabs, so the reply is valid and
    // the parsed reason has them back. The default limits must admit this reply of over 3.5
    // million bytes, since its status and reason are read from the parsed whole.
    const std::string failedJob =
        json::dumpCompact(Json{{"status", "failed"}, {"error", {{"message", huge}}}});
    // Each run of white space becomes one space: the two line breaks and two spaces after
    // "Rejected:", the tab before "gave", and the CR LF after "17.". The closing "the" already
    // belongs to the second repetition of the sentence, so this is only the beginning of the
    // quoted text.
    const std::string said =
        "Rejected: the key [REDACTED] was used; the render farm gave up on frame 17. the";
    const struct {
        const char* name;
        // A function and not a ready text, because the rows replace each other's routes: the first
        // two both set the answer for a job, so each has to install its own just before it asks.
        std::function<std::string()> text;
        std::string head;
    } rows[] = {
        {"a failed job's reason",
         [&] {
             answerJob(200, failedJob);
             return provider().poll("video_1", keys, {}).failureMessage();
         },
         "Sora: task failed — " + said},
        {"a refusal of a look at the job",
         [&] {
             answerJob(500, huge);
             return provider().poll("video_1", keys, {}).failureMessage();
         },
         "Sora request failed (HTTP 500) — " + said},
        {"a refusal of the submit",
         [&] {
             answerSubmit(502, huge);
             return providerErrorOf([&] { submit(provider()); });
         },
         "Sora request failed (HTTP 502) — " + said},
    };
    server.start();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = row.text();
        // rfind with position 0 can match only at the start, so this is a prefix test. The message
        // prints 200 bytes at most, in case the text was not cut.
        EXPECT_EQ(text.rfind(row.head, 0), 0u) << text.substr(0, 200);
        EXPECT_EQ(text.find_first_of("\r\n\t"), std::string::npos);
        // The bound covers the whole message, including the words before the quotation and the "…"
        // at its end.
        EXPECT_LE(text::graphemeCount(text), 300u);
        EXPECT_TRUE(text.ends_with("\u2026"));
        EXPECT_EQ(text.find(kTestKey), std::string::npos);
    }
}

TEST_F(SoraVideoProviderTest, PollReadsTheStatusAndTheFailureReason) {
    ServerAnswer job;
    server.route("GET", "/v1/videos/{id}", [&](HttpExchange& ex) { ex.respond(200, job.get()); });
    server.start();
    // The reason is looked up in order: error.message, then "error" itself if it is a string, then
    // "failed_reason", then "unknown error". The third row has an error object without a message
    // and so reaches "r". Any status that is missing, not a string or not known as final counts as
    // still processing, as does a reply that is an array; "FAILED" shows that case does not
    // matter.
    const struct {
        const char* body;
        PollResult expected;
    } rows[] = {
        {R"({"status":"failed","error":{"message":"m"},"failed_reason":"r"})",
         PollResult::failed("Sora: task failed — m")},
        {R"({"status":"FAILED","error":"e","failed_reason":"r"})",
         PollResult::failed("Sora: task failed — e")},
        {R"({"status":"failed","error":{"code":7},"failed_reason":"r"})",
         PollResult::failed("Sora: task failed — r")},
        {R"({"status":"failed","error":null})", PollResult::failed("Sora: task failed — unknown error")},
        {R"({"status":"in_progress","progress":40})", PollResult::processing()},
        {R"({"status":"queued"})", PollResult::processing()},
        {R"({"status":7})", PollResult::processing()},
        {R"({})", PollResult::processing()},
        {R"(["completed"])", PollResult::processing()},
    };
    for (const auto& row : rows) {
        job.set(row.body);
        EXPECT_EQ(provider().poll("video_1", keys, {}), row.expected) << row.body;
    }
}

TEST_F(SoraVideoProviderTest, ACompletedJobIsDownloadedIntoTheMediaVideoFolder) {
    // The upper-case status checks that completion, too, is recognised whatever its case.
    answerJob(200, R"({"id":"video_9","status":"COMPLETED"})", 200, std::string(200000, 'm'));
    server.start();
    const PollResult first = provider().poll("video_9", keys, {});
    const PollResult second = provider().poll("video_9", keys, {});
    ASSERT_EQ(first.kind(), PollResult::Kind::ready) << first.failureMessage();
    ASSERT_EQ(second.kind(), PollResult::Kind::ready);
    EXPECT_EQ(first.result()->jobId, "video_9");
    EXPECT_EQ(first.result()->providerId, "openai");

    // Each look at a finished job downloads it anew, into a file of its own.
    const auto names = namesIn(SoraVideoProvider::videoFolder());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(first.result()->url, second.result()->url);
    const std::filesystem::path file = SoraVideoProvider::videoFolder() / names[0];
    // The order of the names says nothing about which poll wrote which file, so either result may
    // own the first one.
    EXPECT_TRUE(first.result()->url == files::fileURL(file) || second.result()->url == files::fileURL(file));
    EXPECT_EQ(files::readAll(file), std::string(200000, 'm'));
    // Masking with perms::all leaves out the set-id and sticky bits; what remains must be exactly
    // 0600, readable and writable by the owner alone.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Entry 0 is the look at the job and entry 1 the content request of the same poll; both belong
    // to the first of the two polls.
    EXPECT_EQ(server.logEntry(1).target, "/v1/videos/video_9/content");
    EXPECT_EQ(server.logEntry(1).header("Authorization"), std::string("Bearer ") + kTestKey);

    // The job is finished but its content is refused. The poll fails with a fixed text that does
    // not quote the reply, and the folder still holds just the two earlier files.
    answerJob(200, R"({"status":"completed"})", 404, "{}");
    EXPECT_EQ(provider().poll("video_9", keys, {}),
              PollResult::failed("Sora: video content download failed"));
    EXPECT_EQ(namesIn(SoraVideoProvider::videoFolder()).size(), 2u);
}

// Finished content that the service answers with a redirect is fetched where it points, over
// up to five redirects; the key goes only to the service itself.
TEST_F(SoraVideoProviderTest, TheContentFollowsRedirectsWithoutTakingTheKeyElsewhere) {
    // A second server, so that its log shows exactly which headers arrive at the place the
    // redirect points to.
    FakeHttpServer storage;
    storage.route("GET", "/clip.mp4", [](HttpExchange& ex) { ex.respond(200, "MP4-ELSEWHERE"); });
    storage.start();
    // "localhost" is another host than the service's 127.0.0.1.
    const std::string clip = "http://localhost:" + std::to_string(storage.port()) + "/clip.mp4";
    // The number of redirects on the way to the clip. It is atomic because the test writes it
    // while the server's handlers read it.
    std::atomic<int> hops = 1;
    server.route("GET", "/v1/videos/{id}",
                 [](HttpExchange& ex) { ex.respond(200, R"({"status":"completed"})"); });
    server.route("GET", "/v1/videos/{id}/content", [&](HttpExchange& ex) {
        // The content request is itself the first redirect, so the chain goes on at hops - 1. With
        // 5 it runs content, /hop/4, /hop/3, /hop/2, /hop/1, clip: five redirects. With 1 it goes
        // straight to the clip.
        ex.respond(302, "",
                   {{"Location", hops > 1 ? server.baseUrl() + "/hop/" + std::to_string(hops - 1) : clip}});
    });
    server.route("GET", "/hop/{n}", [&](HttpExchange& ex) {
        const int n = std::stoi(ex.request().param("n"));
        // Uses 307 where the content route uses 302, so both kinds of redirect have to be
        // followed.
        ex.respond(307, "",
                   {{"Location", n > 1 ? server.baseUrl() + "/hop/" + std::to_string(n - 1) : clip}});
    });
    server.start();

    for (int chain : {1, 5}) {
        hops = chain;
        const PollResult result = provider().poll("video_9", keys, {});
        ASSERT_EQ(result.kind(), PollResult::Kind::ready) << chain << ": " << result.failureMessage();
        std::string body;
        // The folder keeps the files of earlier rounds, so the file is found by the URL in this
        // result and not by its place in the listing.
        for (const std::string& name : namesIn(SoraVideoProvider::videoFolder())) {
            const std::filesystem::path file = SoraVideoProvider::videoFolder() / name;
            if (files::fileURL(file) == result.result()->url) body = files::readAll(file).value_or("");
        }
        EXPECT_EQ(body, "MP4-ELSEWHERE") << chain;
    }
    ASSERT_EQ(storage.requestCount(), 2u);
    // nullopt means that the header was not sent at all, which is stricter than an empty value.
    for (const LoggedRequest& r : storage.log()) EXPECT_EQ(r.header("Authorization"), std::nullopt);

    // One redirect too many: the sixth is the one from /hop/1 to the clip. It is not followed, so
    // the storage server's count stays at 2.
    hops = 6;
    const PollResult tooFar = provider().poll("video_9", keys, {});
    EXPECT_EQ(tooFar.kind(), PollResult::Kind::failed);
    EXPECT_EQ(storage.requestCount(), 2u);
}

// A missing key is thrown before anything is sent; a stored empty key counts as configured but
// cannot be used; cancelling without a key sends nothing.
TEST_F(SoraVideoProviderTest, WithoutAUsableKeyNothingIsSent) {
    answerSubmit(200, R"({"id":"v"})");
    answerJob(200, R"({"status":"queued"})");
    server.route("DELETE", "/v1/videos/{id}", [](HttpExchange& ex) { ex.respond(200, "{}"); });
    server.start();
    const std::string noKey = "No API key for OpenAI Sora. Get one at https://platform.openai.com/api-keys.";

    // The key with a line break would end the Authorization header and begin a second one if it
    // were sent. It is treated like the empty key: configured, yet refused with the same text as a
    // missing one.
    const struct {
        const char* name;
        std::optional<std::string> key;
        bool configured;
    } rows[] = {
        {"none", std::nullopt, false}, {"empty", "", true}, {"line break", "sk-a\r\nX-Evil: 1", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the fixture's key or that of the previous row, so that the first row really runs
        // without one.
        keys.deleteAPIKey("openai");
        if (row.key) keys.saveAPIKey(*row.key, "openai");
        EXPECT_EQ(provider().isConfigured(keys), row.configured);
        EXPECT_EQ(providerErrorOf([&] { submit(provider()); }), noKey);
        // Unlike a refusal by the service, a missing key is thrown by poll and not returned as a
        // failed result.
        EXPECT_EQ(providerErrorOf([&] { provider().poll("v", keys, {}); }), noKey);
        provider().cancel("v", keys, {});
    }
    EXPECT_EQ(server.requestCount(), 0u);

    // A key store that cannot be read differs from one without a key: submitting passes the
    // KeychainError on instead of the missing-key text, while isConfigured answers false and
    // cancel swallows the error.
    keys.failReads = true;
    EXPECT_FALSE(provider().isConfigured(keys));
    EXPECT_THROW(submit(provider()), KeychainError);
    provider().cancel("v", keys, {});
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SoraVideoProviderTest, CancelDeletesTheJobAndIgnoresEveryFailure) {
    server.route("DELETE", "/v1/videos/{id}", [](HttpExchange& ex) { ex.respond(500, "down"); });
    server.start();
    // The server answers 500, and the test passes only if cancel returns normally.
    provider().cancel("video_5", keys, {});
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.logEntry(0).method, "DELETE");
    EXPECT_EQ(server.logEntry(0).target, "/v1/videos/video_5");
    EXPECT_EQ(server.logEntry(0).header("Authorization"), std::string("Bearer ") + kTestKey);

    ClosedPort closed;
    // This provider points at another address than the fixture's server, so cancel also has to
    // cope with a request that gets no HTTP answer.
    SoraVideoProvider unreachable({.baseURL = closed.baseUrl() + "/v1", .transport = nullptr});
    unreachable.cancel("video_5", keys, {});
}

// Ids from the service stay one path segment; an id that names no job sends nothing.
TEST_F(SoraVideoProviderTest, JobIdsNeverLeaveTheirPathSegment) {
    answerJob(200, R"({"status":"queued"})");
    server.route("DELETE", "/v1/videos/{id}", [](HttpExchange& ex) { ex.respond(200, "{}"); });
    // Catches whatever misses the routes above. An id that broke out of its segment would get 418,
    // so the poll would fail instead of reporting "processing".
    server.setFallback([](HttpExchange& ex) { ex.respond(418, "outside the endpoint"); });
    server.start();

    EXPECT_EQ(provider().poll("a/../../b?x=1#f", keys, {}), PollResult::processing());
    provider().cancel("a/../b", keys, {});
    ASSERT_EQ(server.requestCount(), 2u);
    // "/", "?" and "#" are escaped because they would end the segment or the path; dots and "="
    // may stand as they are. Without the slashes, ".." is plain text within one segment.
    EXPECT_EQ(server.logEntry(0).target, "/v1/videos/a%2F..%2F..%2Fb%3Fx=1%23f");
    EXPECT_EQ(server.logEntry(1).target, "/v1/videos/a%2F..%2Fb");

    // Escaping cannot help with these: dots are not escaped, and a path ending in "/." or "/.."
    // would resolve to the list of jobs or above it, as an empty id would point at the list. They
    // are refused before a request is made.
    for (const char* id : {"", ".", ".."}) {
        EXPECT_EQ(provider().poll(id, keys, {}).kind(), PollResult::Kind::failed) << id;
        provider().cancel(id, keys, {});
    }
    EXPECT_EQ(server.requestCount(), 2u);
}

// Hostile answers end in a bounded error: no crash, no unbounded memory, no file left behind.
TEST_F(SoraVideoProviderTest, HostileAnswersEndInABoundedError) {
    server.route("GET", "/v1/videos/endless", [](HttpExchange& ex) {
        ex.beginChunked(200);
        const std::string piece = R"({"status":"queued","pad":")" + std::string(8192, 'p');
        // Ends when the client hangs up or the server shuts down; the empty body is intended,
        // since the condition does the writing.
        while (!ex.stopping() && ex.writeChunk(piece)) {
        }
    });
    server.route("GET", "/v1/videos/huge",
                 [](HttpExchange& ex) { ex.respond(200, R"({"status":"completed"})"); });
    // Claims a gigabyte and sends for as long as the client reads.
    server.route("GET", "/v1/videos/huge/content", [](HttpExchange& ex) {
        // 1,073,741,824 bytes is 1 GiB, 1,024 times the content limit used below. The test holds
        // whether the provider gives up on the declared length or on the bytes it has counted.
        ex.sendHead(200, {{"Content-Length", "1073741824"}});
        const std::string piece(65536, 'v');
        while (!ex.stopping() && ex.write(piece)) {
        }
    });
    // Each route holds its own copy: the server's thread may still be sending it after the client
    // gave up reading and the test has ended.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    server.route("GET", "/v1/videos/deep", [deep](HttpExchange& ex) { ex.respond(200, deep); });
    server.route("POST", "/v1/videos", [deep](HttpExchange& ex) { ex.respond(200, deep); });
    server.start();
    // Small limits make the test quick: each endless chunk has 8,218 bytes, so the eighth brings
    // the total to 65,744 and passes the 65,536 allowed.
    const SoraVideoLimits small{.maxJsonBytes = 64 * 1024, .maxContentBytes = 1 << 20};

    EXPECT_EQ(provider(small).poll("endless", keys, {}), PollResult::failed("Sora: invalid response"));
    EXPECT_EQ(provider(small).poll("huge", keys, {}),
              PollResult::failed("Sora: video content download failed"));
    EXPECT_TRUE(namesIn(SoraVideoProvider::videoFolder()).empty());
    // Uses the default limits on purpose: the nested reply has 200,000 bytes, and the small limit
    // would reject it for its size before its depth mattered.
    EXPECT_EQ(providerErrorOf([&] { provider().poll("deep", keys, {}); }),
              "Sora: the response is not valid JSON");
    EXPECT_EQ(providerErrorOf([&] { submit(provider()); }), "Sora: the response is not valid JSON");
}

// A stop ends a download at once: cancellation is thrown (not reported as a failure) and no file
// is left.
// A link planted where the video folder goes fails the download; nothing reaches its target.
TEST_F(SoraVideoProviderTest, APlantedLinkInPlaceOfTheVideoFolderFailsTheDownload) {
    answerJob(200, R"({"id":"video_9","status":"COMPLETED"})", 200, std::string(2000, 'm'));
    server.start();
    const std::filesystem::path folder = SoraVideoProvider::videoFolder();
    // Lies beside the video folder's parent, so a file written through the link would show up here
    // and nowhere in the media folders.
    const std::filesystem::path elsewhere = folder.parent_path().parent_path() / "elsewhere";
    // Creates only the parent: the link needs a directory to stand in, but its own name must still
    // be free.
    std::filesystem::create_directories(folder.parent_path());
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, folder);
    EXPECT_NE(provider().poll("video_9", keys, {}).kind(), PollResult::Kind::ready);
    EXPECT_TRUE(namesIn(elsewhere).empty());
}

TEST_F(SoraVideoProviderTest, AStopDuringTheDownloadIsCancellation) {
    // Set by the content handler once it has sent its first bytes, so the stop surely comes after
    // the download was requested and not before.
    std::promise<void> started;
    server.route("GET", "/v1/videos/{id}",
                 [](HttpExchange& ex) { ex.respond(200, R"({"status":"completed"})"); });
    server.route("GET", "/v1/videos/{id}/content", [&](HttpExchange& ex) {
        // Promises 1,000,000 bytes and sends 7, so the client is left waiting for data when the
        // stop arrives.
        ex.sendHead(200, {{"Content-Length", "1000000"}});
        ex.write("partial");
        started.set_value();
        // Keeps the connection open. If the handler returned here, the download could end as a
        // broken transfer instead of a cancellation.
        ex.waitForClientGone(std::chrono::seconds(20));
    });
    server.start();
    std::stop_source stop;
    // Polls on a thread of its own, because the call blocks until the stop while this thread has
    // to look at the folder and request it.
    auto poll = std::async(std::launch::async, [&] { return provider().poll("v", keys, stop.get_token()); });
    started.get_future().wait();
    // While it is under way the download has no name in the folder: a kill now leaves nothing.
    EXPECT_TRUE(namesIn(SoraVideoProvider::videoFolder()).empty());
    stop.request_stop();
    // Five seconds is well below the 20 the handler waits, so a poll that ends only because the
    // server let go does not pass.
    ASSERT_EQ(poll.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_THROW(poll.get(), CancellationError);
    EXPECT_TRUE(namesIn(SoraVideoProvider::videoFolder()).empty());
}

}  // namespace
}  // namespace kelvra::test
