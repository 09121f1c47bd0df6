/*
 * Runs OpenAIProvider against servers inside the test process, through a real CurlTransport, and
 * checks the requests it builds, the events it delivers and the GenerationError each failure turns
 * into. In the fixture, reply() sets the answer and starts the server, provider() then makes a
 * provider for its address, and captured() returns what the server received. Tables that need a
 * different answer for each row start a server per row instead. Tests about broken, silent,
 * endless or cancelled connections write their own bytes through a RawServer. The identity tests
 * at the end build requests or call static functions and send nothing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/networking/curl_transport.h"
#include "data/networking/openai_provider.h"
#include "raw_server.h"
#include "shared/json_read.h"
#include "shared/task.h"
#include "support/fake_http_server.h"
#include "support/in_memory_key_store.h"

namespace kelvra {
namespace {

// What one call of stream produced: the events in order, and the error if one ended it. Both can
// be filled, since a stream may fail after it has delivered text.
struct StreamOutcome {
    std::vector<AIStreamEvent> events;
    std::optional<GenerationError> error;

    std::vector<std::string> deltas() const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.isDelta()) out.push_back(e.deltaText());
        return out;
    }
    // The complete event, which must be the last and only one.
    AIResponse completed() const {
        int completes = 0;
        for (const auto& e : events) completes += e.isComplete();
        // These checks are EXPECT because gtest allows its fatal ASSERT macros only in functions
        // that return void. The function therefore runs on after a failure, and with no events it
        // returns an empty response instead of calling back() on an empty vector.
        EXPECT_EQ(completes, 1);
        EXPECT_TRUE(!events.empty() && events.back().isComplete());
        return events.empty() ? AIResponse{} : events.back().response();
    }
};

// Turns the two ways a stream can end, by returning or by throwing, into one value to compare.
// Only a GenerationError is caught; an exception of another type reaches the test. The empty last
// argument is a stop token on which no stop can be requested, so tests of cancellation call stream
// themselves.
StreamOutcome runStream(AIProvider& provider, const AIRequest& request) {
    StreamOutcome out;
    try {
        provider.stream(request,
                        [&](const AIStreamEvent& e) {
                            out.events.push_back(e);
                            return StreamControl::proceed;
                        },
                        {});
    } catch (const GenerationError& e) {
        out.error = e;
    }
    return out;
}

// The prompts, 800 and 0.7 come back in the checks on the request body, so a change here has to be
// made there as well. An empty model name stands for the provider's default model.
AIRequest sampleRequest(std::string model = "gpt-4o", ResponseFormat format = ResponseFormat::text) {
    return AIRequest{"You are a tutor.", "Explain tides", 800, 0.7, std::move(model), format};
}

// One server-sent event: a data line and the blank line that ends it.
std::string sse(const std::string& payload) {
    return "data: " + payload + "\n\n";
}
// dump() adds the quotes and escapes the text, so any text gives valid JSON. For the same reason
// this helper cannot send a raw JSON escape; tests that need one build the chunk by hand.
std::string contentChunk(const std::string& text) {
    return sse(R"({"choices":[{"index":0,"delta":{"content":)" + Json(text).dump() +
               R"(},"finish_reason":null}]})");
}

// Holds copies of the request's parts, so they can still be read once the exchange is over.
struct Captured {
    std::string path;
    std::string body;
    test::HttpHeaders headers;
};

// gtest makes a new fixture object for each test, so the server, the key store and the list of
// requests start afresh every time.
class OpenAIProviderTest : public ::testing::Test {
protected:
    // The provider looks its key up under "openai". Tests about missing, odd or unreadable keys
    // change this entry or the store afterwards.
    void SetUp() override { keys_->saveAPIKey("sk-test-123", "openai"); }

    // Every request gets this reply; a 2xx reply is sent chunk by chunk.
    void reply(int status, std::vector<std::string> chunks, test::HttpHeaders headers = {}) {
        // The handler runs after reply() has returned, so it keeps its own copies of the status,
        // chunks and headers. It reaches the list of requests through this.
        server_.route("POST", "/v1/chat/completions", [=, this](test::HttpExchange& ex) {
            const auto& req = ex.request();
            {
                // The lock covers the recording alone and is released before the answer is
                // written, so a slow write does not hold up captured().
                std::lock_guard lock(mutex_);
                captured_.push_back({req.path, req.body, req.headers});
            }
            // A fresh copy for each request: the captured list is const inside the lambda, and the
            // Content-Type added below must not pile up over several requests.
            auto answerHeaders = headers;
            if (status >= 200 && status < 300) {
                answerHeaders.push_back({"Content-Type", "text/event-stream"});
                ex.beginChunked(status, answerHeaders);
                for (const auto& c : chunks) ex.writeChunk(c);
                ex.endChunked();
            } else {
                // Any other status goes out as one ordinary response, so several chunks arrive
                // joined into a single body.
                std::string body;
                for (const auto& c : chunks) body += c;
                answerHeaders.push_back({"Content-Type", "text/html"});
                ex.respond(status, body, answerHeaders);
            }
        });
        server_.start();
    }

    // Call this after reply(), which starts the server whose address is used here. The provider
    // shares the fixture's key store, so a key changed later takes effect in a provider that
    // already exists.
    OpenAIProvider provider(std::chrono::milliseconds timeout = OpenAIProvider::kDefaultTimeout) {
        return OpenAIProvider(server_.baseUrl() + "/v1", "gpt-4o", transport_, keys_, timeout);
    }

    // Returns a copy made under the lock, so a test can look through it while the server may still
    // be adding requests.
    std::vector<Captured> captured() {
        std::lock_guard lock(mutex_);
        return captured_;
    }
    // Gives a default Json when nothing was sent or when the body was not valid JSON, so back() is
    // not called on an empty list.
    Json lastBody() {
        auto c = captured();
        return c.empty() ? Json() : json::parse(c.back().body).value_or(Json());
    }

    test::FakeHttpServer server_;
    std::shared_ptr<test::InMemoryKeyStore> keys_ = std::make_shared<test::InMemoryKeyStore>();
    std::shared_ptr<CurlTransport> transport_ = std::make_shared<CurlTransport>();
    // Guards captured_, which the route handler fills while the test reads it.
    std::mutex mutex_;
    std::vector<Captured> captured_;
};

TEST_F(OpenAIProviderTest, RequestBodyDependsOnTheModel) {
    // A bare [DONE] is enough to end the stream properly; this test looks at the request and not
    // at the reply.
    reply(200, {sse("[DONE]")});
    auto p = provider();
    struct Case {
        std::string model;
        std::string sentModel;
        bool reasoning;
    };
    // The empty name is replaced by the default model. Names that begin with o1, o3 or o4 count as
    // reasoning models in either case, and "o5-large" shows that a leading o followed by a digit
    // is not enough. The name is sent in the spelling it was given: "O3-mini" stays "O3-mini".
    const std::vector<Case> cases = {
        {"", "gpt-4o", false},        {"gpt-4o", "gpt-4o", false},  {"gpt-4o-mini", "gpt-4o-mini", false},
        {"o3-mini", "o3-mini", true}, {"O3-mini", "O3-mini", true}, {"o1-preview", "o1-preview", true},
        {"o4-mini", "o4-mini", true}, {"O1", "O1", true},           {"o5-large", "o5-large", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        runStream(p, sampleRequest(c.model));
        Json body = lastBody();
        EXPECT_EQ(body["model"], c.sentModel);
        EXPECT_EQ(
            body["messages"],
            Json::parse(
                R"([{"role":"system","content":"You are a tutor."},{"role":"user","content":"Explain tides"}])"));
        // The two groups take different fields. A reasoning model gets its limit of 800 as
        // max_completion_tokens and no temperature; the others get it as max_tokens, together with
        // the temperature.
        EXPECT_EQ(body.contains("max_completion_tokens"), c.reasoning);
        EXPECT_EQ(body.contains("max_tokens"), !c.reasoning);
        EXPECT_EQ(body.contains("temperature"), !c.reasoning);
        EXPECT_EQ(body[c.reasoning ? "max_completion_tokens" : "max_tokens"], 800);
        if (!c.reasoning) {
            EXPECT_EQ(body["temperature"], 0.7);
        }
        EXPECT_EQ(body["stream"], true);
        // Asks the service to add its token counts to the stream. The completion event takes its
        // counts from there.
        EXPECT_EQ(body["stream_options"], Json::parse(R"({"include_usage":true})"));
        EXPECT_FALSE(body.contains("response_format"));
    }
}

TEST_F(OpenAIProviderTest, JsonFormatPathAndHeaders) {
    // The reply has to be one that generate can decode, or it would throw before the request could
    // be examined.
    reply(200, {R"({"choices":[{"message":{"content":"{}"},"finish_reason":"stop"}]})"});
    auto p = provider();
    AIRequest request = sampleRequest("gpt-4o", ResponseFormat::json);
    request.systemPrompt = "";
    p.generate(request);
    auto c = captured();
    // An ASSERT, since the lines below index the first element.
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].path, "/v1/chat/completions");
    auto header = [&](const char* name) { return test::headerValue(c[0].headers, name).value_or("<none>"); };
    EXPECT_EQ(header("Authorization"), "Bearer sk-test-123");
    EXPECT_EQ(header("Content-Type"), "application/json");
    Json body = lastBody();
    EXPECT_EQ(body["response_format"], Json::parse(R"({"type":"json_object"})"));
    // generate wants one whole reply, so neither of the streaming fields may be present.
    EXPECT_FALSE(body.contains("stream"));
    EXPECT_FALSE(body.contains("stream_options"));
    // An empty prompt is still sent.
    EXPECT_EQ(body["messages"][0], Json::parse(R"({"role":"system","content":""})"));
}

TEST_F(OpenAIProviderTest, StreamDeliversDeltasThenOneCompletion) {
    // The comment line, the event line and the chunk with empty text produce no event. "Hel" and
    // "lo" become the deltas, and joined they form the text of the completion. The usage comes
    // after the chunk with the finish reason, so reading has to go on past that chunk, or the
    // counts 11 and 2 would be lost.
    reply(200, {": keep-alive comment\n", "event: message\n", contentChunk("Hel"), contentChunk(""),
                contentChunk("lo"),
                sse(R"({"choices":[{"delta":{},"finish_reason":"stop"}],"model":"gpt-4o-2024-08-06"})"),
                sse(R"({"choices":[],"usage":{"prompt_tokens":11,"completion_tokens":2}})"), sse("[DONE]")});
    auto p = provider();
    auto out = runStream(p, sampleRequest(""));
    ASSERT_FALSE(out.error) << out.error->description();
    EXPECT_EQ(out.deltas(), (std::vector<std::string>{"Hel", "lo"}));
    EXPECT_EQ(out.completed(), (AIResponse{"Hello", 11, 2, "gpt-4o-2024-08-06", FinishReason::complete}));
}

// A request that names no model is priced by the model really used: never by an empty name.
TEST_F(OpenAIProviderTest, CompletionCarriesTheEffectiveModelWhenTheStreamNamesNone) {
    // Neither of these chunks names a model, so the completion has to take it from the request, or
    // from the provider's default when the request is empty too.
    reply(200, {contentChunk("x"), sse("[DONE]")});
    auto p = provider();
    EXPECT_EQ(runStream(p, sampleRequest("")).completed().model, "gpt-4o");
    EXPECT_EQ(runStream(p, sampleRequest("o3-mini")).completed().model, "o3-mini");
}

TEST_F(OpenAIProviderTest, ServerSentEventCases) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> deltas;
        std::int64_t input, output;
        FinishReason finish;
    };
    const std::string usage1 = sse(R"({"usage":{"prompt_tokens":5,"completion_tokens":7}})");
    // Leaves out completion_tokens. After the event above has given 5 and 7, this one replaces the
    // input count with 9 and the output count stays at 7.
    const std::string usage2 = sse(R"({"choices":[],"usage":{"prompt_tokens":9}})");
    auto finish = [](const char* reason) {
        return sse(std::string(R"({"choices":[{"delta":{},"finish_reason":")") + reason + R"("}]})");
    };
    // Where [DONE] ends the stream, a later chunk must not show up as a delta, and a stream that
    // gave no reason counts as complete. A line that starts with a space is no data line, so the
    // [DONE] in it is ignored and "b" still arrives. Of several finish reasons the last one named
    // wins: length then stop gives complete, but length followed by a chunk without a reason stays
    // tokenLimit. A finish reason is also enough to end a reply that has no [DONE].
    const std::vector<Case> cases = {
        {"[DONE] without space stops reading",
         {contentChunk("a"), "data:[DONE]\n", contentChunk("never")},
         {"a"},
         0,
         0,
         FinishReason::complete},
        {"[DONE] with trailing spaces and tab",
         {contentChunk("a"), "data: [DONE] \t \n", contentChunk("never")},
         {"a"},
         0,
         0,
         FinishReason::complete},
        {"leading space before data: is skipped",
         {" data: [DONE]\n", contentChunk("b"), sse("[DONE]")},
         {"b"},
         0,
         0,
         FinishReason::complete},
        {"chunks without text change nothing",
         {sse("{}"), "data:\n", sse(R"({"choices":[]})"), sse(R"({"object":"chat.completion.chunk"})"),
          contentChunk("ok"), sse("[DONE]")},
         {"ok"},
         0,
         0,
         FinishReason::complete},
        {"a finish reason without [DONE]",
         {contentChunk("a"), contentChunk("b"), finish("stop")},
         {"a", "b"},
         0,
         0,
         FinishReason::complete},
        {"usage from its last occurrence, absent values kept",
         {usage1, contentChunk("a"), usage2, sse("[DONE]")},
         {"a"},
         9,
         7,
         FinishReason::complete},
        {"length then stop ends complete",
         {finish("length"), finish("stop")},
         {},
         0,
         0,
         FinishReason::complete},
        {"length then no reason stays tokenLimit",
         {finish("length"), sse(R"({"choices":[{"delta":{"content":"z"}}]})")},
         {"z"},
         0,
         0,
         FinishReason::tokenLimit},
        {"unknown reason is error", {finish("content_filter")}, {}, 0, 0, FinishReason::error},
        {"reason in capitals", {finish("STOP")}, {}, 0, 0, FinishReason::complete},
        {"only the first choice counts",
         {sse(R"({"choices":[{"delta":{"content":"1"}},{"delta":{"content":"2"}}]})"), sse("[DONE]")},
         {"1"},
         0,
         0,
         FinishReason::complete},
        {"CRLF terminators",
         {"data: {\"choices\":[{\"delta\":{\"content\":\"c\"}}]}\r\n\r\n", "data: [DONE]\r\n"},
         {"c"},
         0,
         0,
         FinishReason::complete},
    };
    reply(200, {});  // replaced per case below
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server for each case gives it a route of its own. The handler holds c by reference,
        // which works because the server is gone before the loop moves on.
        test::FakeHttpServer server;
        server.route("POST", "/v1/chat/completions", [&](test::HttpExchange& ex) {
            ex.beginChunked(200, {{"Content-Type", "text/event-stream"}});
            for (const auto& chunk : c.chunks) ex.writeChunk(chunk);
            ex.endChunked();
        });
        server.start();
        OpenAIProvider p(server.baseUrl() + "/v1", "gpt-4o", transport_, keys_);
        auto out = runStream(p, sampleRequest());
        ASSERT_FALSE(out.error) << out.error->description();
        EXPECT_EQ(out.deltas(), c.deltas);
        // The completion must hold exactly the deltas joined together, with nothing dropped or
        // repeated.
        std::string text;
        for (const auto& d : c.deltas) text += d;
        EXPECT_EQ(out.completed(), (AIResponse{text, c.input, c.output, "gpt-4o", c.finish}));
    }
}

// Some servers answer 200 and report the failure as an event of the stream. The event ends the
// stream with the error it names, after whatever text came before it.
TEST_F(OpenAIProviderTest, ErrorEventsInAStreamEndItWithTheirError) {
    // The event is the value of the "error" member. It may be an object or, as one row shows, a
    // bare string.
    struct Case {
        std::string event;
        GenerationError expected;
    };
    // The kind may come from the code as a word, from the type, or from a numeric code such as 429
    // or 403. The row with type invalid_request_error and code invalid_api_key shows that such a
    // code counts even beside a more general type. Anything else becomes unknown with the server's
    // message, less its final full stop, and an error without a message gets a fixed sentence.
    const std::vector<Case> cases = {
        {R"({"message":"Rate limit reached for gpt-4o","type":"requests","code":"rate_limit_exceeded"})",
         GenerationError::rateLimited(std::nullopt)},
        {R"({"message":"Too many requests","type":"rate_limit_error"})",
         GenerationError::rateLimited(std::nullopt)},
        {R"({"message":"slow down","code":429})", GenerationError::rateLimited(std::nullopt)},
        {R"({"message":"Incorrect API key provided","type":"invalid_request_error","code":"invalid_api_key"})",
         GenerationError::invalidAPIKey("OpenAI")},
        {R"({"message":"bad key","type":"authentication_error"})", GenerationError::invalidAPIKey("OpenAI")},
        {R"({"message":"forbidden","code":403})", GenerationError::invalidAPIKey("OpenAI")},
        {R"({"message":"The server had an error while processing your request.","type":"server_error"})",
         GenerationError::unknown("The server had an error while processing your request")},
        {R"("upstream model crashed")", GenerationError::unknown("upstream model crashed")},
        {R"({"type":"server_error"})", GenerationError::unknown("The AI service reported an error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        test::FakeHttpServer server;
        server.route("POST", "/v1/chat/completions", [&](test::HttpExchange& ex) {
            ex.beginChunked(200, {{"Content-Type", "text/event-stream"}});
            ex.writeChunk(contentChunk("Par"));
            ex.writeChunk(sse(R"({"error":)" + c.event + "}"));
            ex.writeChunk(contentChunk("never read"));
            ex.endChunked();
        });
        server.start();
        OpenAIProvider p(server.baseUrl() + "/v1", "gpt-4o", transport_, keys_);
        auto out = runStream(p, sampleRequest());
        EXPECT_EQ(out.deltas(), std::vector<std::string>{"Par"});
        ASSERT_TRUE(out.error);
        EXPECT_EQ(*out.error, c.expected) << out.error->description();
    }
    // userMessage adds a full stop itself, so a message that kept its own would end in two.
    EXPECT_EQ(GenerationError::unknown("upstream model crashed").userMessage(),
              "Something went wrong: upstream model crashed.");
}

// A body that ends without a finish reason and without "[DONE]" was cut short (a proxy or server
// that closed early): a network failure after the text that came, not a complete reply.
TEST_F(OpenAIProviderTest, ReplyEndingWithoutFinishOrEndMarkerIsCutOff) {
    // The finish reason is null in both text chunks, and a usage event does not count as an end
    // marker. The body itself ends properly at the HTTP level, so the provider has to notice the
    // cut from the missing markers.
    reply(200, {contentChunk("Half an "), contentChunk("answer"),
                sse(R"({"choices":[],"usage":{"prompt_tokens":3,"completion_tokens":2}})")});
    auto p = provider();
    auto out = runStream(p, sampleRequest());
    EXPECT_EQ(out.deltas(), (std::vector<std::string>{"Half an ", "answer"}));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, GenerationError::networkError("the reply ended before it was complete"));
    EXPECT_TRUE(out.error->isTransient());
    EXPECT_FALSE(out.events.back().isComplete());
}

// A server may cut a reply between the two halves of a surrogate pair: the halves are joined
// across the chunks, a half without its partner shows as U+FFFD, and no text is dropped.
TEST_F(OpenAIProviderTest, SurrogateHalvesAreJoinedAcrossChunks) {
    const std::string party = "\xF0\x9F\x8E\x89";  // U+1F389, "\ud83c\udf89" in JSON
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string nonCharacter = "\xEF\xB7\x90";  // U+FDD0, a character of its own
    struct Case {
        const char* name;
        std::vector<std::string> rawPieces;
        std::vector<std::string> deltas;
    };
    const std::vector<Case> cases = {
        {"pair split between two chunks", {"Party \\ud83c", "\\udf89 time"}, {"Party ", party + " time"}},
        {"a chunk that is only the first half", {"A", "\\ud83c", "\\udf89"}, {"A", party}},
        {"pair within one chunk", {"x\\ud83c\\udf89y"}, {"x" + party + "y"}},
        {"first half followed by other text", {"a\\ud83c", "b"}, {"a", replacement + "b"}},
        {"second half alone", {"\\udf89x"}, {replacement + "x"}},
        {"two first halves in a row", {"\\ud83c\\ud83c", "\\udf89"}, {replacement, party}},
        {"first half at the end of the reply", {"end\\ud83c"}, {"end", replacement}},
        {"U+FDD0 beside a lone half",
         {"\\ufdd0" + nonCharacter + "\\ud83c", "\\udf89"},
         {nonCharacter + nonCharacter, party}},
        {"escaped backslash before u", {"\\\\ud83c\\ud83c", "\\udf89"}, {"\\ud83c", party}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeHttpServer server;
        server.route("POST", "/v1/chat/completions", [&](test::HttpExchange& ex) {
            ex.beginChunked(200, {{"Content-Type", "text/event-stream"}});
            // The pieces go between the JSON quotes as they stand. contentChunk would escape their
            // backslashes, and the surrogate escapes would arrive as plain text.
            for (const auto& piece : c.rawPieces)
                ex.writeChunk(sse(R"({"choices":[{"delta":{"content":")" + piece + R"("}}]})"));
            ex.writeChunk(sse(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})"));
            ex.writeChunk(sse("[DONE]"));
            ex.endChunked();
        });
        server.start();
        OpenAIProvider p(server.baseUrl() + "/v1", "gpt-4o", transport_, keys_);
        auto out = runStream(p, sampleRequest());
        ASSERT_FALSE(out.error) << out.error->description();
        EXPECT_EQ(out.deltas(), c.deltas);
        std::string text;
        for (const auto& d : c.deltas) text += d;
        // A half that is replaced when the reply ends belongs to the completed text as well as to
        // the last delta.
        EXPECT_EQ(out.completed().text, text);
    }
}

// A chunk whose text cannot be read fails the reply rather than vanishing from it.
TEST_F(OpenAIProviderTest, UnreadableChunksFailTheStream) {
    // One payload is not JSON at all; the others parse, or might, but have the wrong shape at one
    // level: choices, content, the top level or delta. The last nests 75000 arrays. A reader that
    // calls itself for each level could run out of stack on it, and the expected outcome is an
    // ordinary decoding failure.
    const std::vector<std::string> payloads = {
        "{not json",
        R"({"choices":"x"})",
        R"({"choices":[{"delta":{"content":5}}]})",
        R"(["array"])",
        R"({"choices":[{"delta":"text"}]})",
        R"({"choices":)" + std::string(75000, '[') + std::string(75000, ']') + "}"};
    for (const auto& payload : payloads) {
        // Cuts the trace to 40 characters, as the nested payload is over 150000 long.
        SCOPED_TRACE(payload.substr(0, 40));
        test::FakeHttpServer server;
        server.route("POST", "/v1/chat/completions", [&](test::HttpExchange& ex) {
            ex.beginChunked(200, {{"Content-Type", "text/event-stream"}});
            ex.writeChunk(contentChunk("before "));
            ex.writeChunk(sse(payload));
            ex.writeChunk(contentChunk("after"));
            ex.writeChunk(sse("[DONE]"));
            ex.endChunked();
        });
        server.start();
        OpenAIProvider p(server.baseUrl() + "/v1", "gpt-4o", transport_, keys_);
        auto out = runStream(p, sampleRequest());
        // The text before the bad chunk has been delivered and stands; reading ends there, so
        // "after" does not arrive.
        EXPECT_EQ(out.deltas(), std::vector<std::string>{"before "});
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->kind(), GenerationError::Kind::malformedResponse);
        // rfind with position 0 can match only at the very start, so this checks the prefix. The
        // rest of the text is left open.
        EXPECT_EQ(out.error->details().rfind("Decoding failed: ", 0), 0u) << out.error->details();
    }
}

TEST_F(OpenAIProviderTest, InvalidUtf8InTheStreamIsReplaced) {
    // In a stream, a byte that is not valid UTF-8 is replaced before the JSON is read, so the
    // chunk still decodes. generate treats the same byte in a whole reply as a decoding failure.
    reply(200, {"data: {\"choices\":[{\"delta\":{\"content\":\"a\xff"
                "b\"}}]}\n",
                sse("[DONE]")});
    auto p = provider();
    auto out = runStream(p, sampleRequest());
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.deltas(), std::vector<std::string>{"a\xEF\xBF\xBD"
                                                     "b"});
}

// Each row has two expected errors because the modes read an error body differently. With
// "bad\r\nrequest", generate quotes the text unchanged, while stream puts it together again from
// its lines and gives "bad\nrequest\n".
struct StatusCase {
    int status;
    std::string body;
    test::HttpHeaders headers;
    GenerationError generateError;  // the body as sent
    GenerationError streamError;    // the body's lines, each followed by a line feed
};

TEST_F(OpenAIProviderTest, ErrorStatusTableForBothModes) {
    // An empty body has no lines, so for 503 both modes give the same text. The 302 row carries a
    // Location header and expects the 302 itself as the error, which shows that the redirect is
    // not followed. For the bytes FF FE, generate puts one placeholder in place of the whole body,
    // while stream replaces each byte. A Retry-After given as a date yields no waiting time.
    const std::vector<StatusCase> cases = {
        {401, "no", {}, GenerationError::invalidAPIKey("OpenAI"), GenerationError::invalidAPIKey("OpenAI")},
        {403, "no", {}, GenerationError::invalidAPIKey("OpenAI"), GenerationError::invalidAPIKey("OpenAI")},
        {429,
         "slow",
         {{"Retry-After", "20"}},
         GenerationError::rateLimited(20.0),
         GenerationError::rateLimited(20.0)},
        {429,
         "slow",
         {{"Retry-After", "1.5"}},
         GenerationError::rateLimited(1.5),
         GenerationError::rateLimited(1.5)},
        {429,
         "slow",
         {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}},
         GenerationError::rateLimited(std::nullopt),
         GenerationError::rateLimited(std::nullopt)},
        {429,
         "slow",
         {},
         GenerationError::rateLimited(std::nullopt),
         GenerationError::rateLimited(std::nullopt)},
        {400,
         "bad\r\nrequest",
         {},
         GenerationError::malformedResponse("HTTP 400: bad\r\nrequest"),
         GenerationError::malformedResponse("HTTP 400: bad\nrequest\n")},
        {404,
         "missing",
         {},
         GenerationError::malformedResponse("HTTP 404: missing"),
         GenerationError::malformedResponse("HTTP 404: missing\n")},
        {422,
         "x",
         {},
         GenerationError::malformedResponse("HTTP 422: x"),
         GenerationError::malformedResponse("HTTP 422: x\n")},
        {500,
         "oops",
         {},
         GenerationError::unknown("HTTP 500: oops"),
         GenerationError::unknown("HTTP 500: oops\n")},
        {503, "", {}, GenerationError::unknown("HTTP 503: "), GenerationError::unknown("HTTP 503: ")},
        {418,
         "tea",
         {},
         GenerationError::unknown("HTTP 418: tea"),
         GenerationError::unknown("HTTP 418: tea\n")},
        {302,
         "moved",
         {{"Location", "http://127.0.0.1:1/"}},
         GenerationError::unknown("HTTP 302: moved"),
         GenerationError::unknown("HTTP 302: moved\n")},
        {500,
         "\xff\xfe",
         {},
         GenerationError::unknown("HTTP 500: <non-utf8 body>"),
         GenerationError::unknown("HTTP 500: \xEF\xBF\xBD\xEF\xBF\xBD\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        test::FakeHttpServer server;
        server.route("POST", "/v1/chat/completions", [&](test::HttpExchange& ex) {
            auto headers = c.headers;
            headers.push_back({"Content-Type", "text/plain"});
            ex.respond(c.status, c.body, headers);
        });
        server.start();
        OpenAIProvider p(server.baseUrl() + "/v1", "gpt-4o", transport_, keys_);
        try {
            p.generate(sampleRequest());
            // ADD_FAILURE records the failure and carries on, so the streaming half of the row is
            // still checked.
            ADD_FAILURE() << "generate succeeded";
        } catch (const GenerationError& e) {
            EXPECT_EQ(e, c.generateError) << e.description();
        }
        auto out = runStream(p, sampleRequest());
        // With an error status the body's lines are kept for the error text and do not reach the
        // consumer as events.
        EXPECT_TRUE(out.events.empty());
        ASSERT_TRUE(out.error);
        EXPECT_EQ(*out.error, c.streamError) << out.error->description();
    }
}

TEST_F(OpenAIProviderTest, Html502PageGivesAnUnknownErrorWithAReadableMessage) {
    // The 5000 spaces make the page far longer than the 1500 bytes checked for the user's message.
    // payloadText must still hold the page whole, so the shortening belongs to userMessage alone.
    std::string page = "<html><head><title>502 Bad Gateway</title></head>\n<body>" + std::string(5000, ' ') +
                       "<center>nginx</center></body></html>\n";
    reply(502, {page});
    auto p = provider();
    try {
        p.generate(sampleRequest());
        FAIL();
    } catch (const GenerationError& e) {
        EXPECT_EQ(e.kind(), GenerationError::Kind::unknown);
        EXPECT_EQ(e.payloadText(), "HTTP 502: " + page);
        EXPECT_EQ(
            e.userMessage().rfind("Something went wrong: HTTP 502: <html><head><title>502 Bad Gateway", 0),
            0u);
        EXPECT_LT(e.userMessage().size(), 1500u);
    }
}

// A server that echoes the request in its error body shows no key to the user, in any spelling,
// in either mode.
TEST_F(OpenAIProviderTest, AnEchoedKeyNeverReachesTheErrorText) {
    // The key appears after Bearer, plain, with its hyphens as JSON escapes, and with them
    // percent-encoded. These are raw literals, so the backslashes reach the body as written.
    const std::string echo =
        R"({"error":{"message":"bad request","echo":{"Authorization":"Bearer sk-test-123",)"
        R"("plain":"sk-test-123","escaped":"sk\u002dtest\u002d123","encoded":"sk%2Dtest%2D123"}}})";
    reply(500, {echo});  // an unknown failure shows the server's text to the user
    auto p = provider();
    // Searches for the end of the key and not the whole of it, so a key that was removed only in
    // part is noticed too. "bad request" has to survive: throwing the entire text away would hide
    // the key but also the reason for the failure.
    auto check = [](const GenerationError& e) {
        for (const std::string& text : {e.userMessage(), e.payloadText()}) {
            EXPECT_EQ(text.find("test-123"), std::string::npos) << text;
            EXPECT_EQ(text.find("test\\u002d123"), std::string::npos) << text;
            EXPECT_EQ(text.find("test%2D123"), std::string::npos) << text;
            EXPECT_NE(text.find("bad request"), std::string::npos) << text;
        }
    };
    try {
        p.generate(sampleRequest());
        ADD_FAILURE() << "no error";
    } catch (const GenerationError& e) {
        check(e);
    }
    auto out = runStream(p, sampleRequest());
    ASSERT_TRUE(out.error);
    check(*out.error);
}

TEST_F(OpenAIProviderTest, FiveMegabyteErrorBodyIsBoundedInBothModes) {
    std::string body;
    while (body.size() < 5 * 1024 * 1024) body += "error error error error error error error error error\n";
    reply(500, {body});
    auto p = provider();
    try {
        p.generate(sampleRequest());
        FAIL();
    } catch (const GenerationError& e) {
        EXPECT_EQ(e.kind(), GenerationError::Kind::unknown);
        // The cap applies to the body. The extra 200 bytes leave room for what is put around it,
        // such as the "HTTP 500: " prefix.
        EXPECT_LE(e.payloadText().size(), HTTPStreamingError::kMaxErrorBodyBytes + 200);
        EXPECT_LT(e.userMessage().size(), 1500u);
    }
    auto out = runStream(p, sampleRequest());
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind(), GenerationError::Kind::unknown);
    EXPECT_LE(out.error->payloadText().size(), HTTPStreamingError::kMaxErrorBodyBytes + 200);
}

TEST_F(OpenAIProviderTest, GenerateParsesTheReply) {
    // The spaces and the line feed around "Hi" are kept, the second choice is ignored, and length
    // becomes tokenLimit. The model is the one the reply names and not the provider's default.
    reply(
        200,
        {R"({"id":"x","model":"gpt-4o-2024-08-06","choices":[{"message":{"role":"assistant","content":"  Hi \n"},"finish_reason":"length"},{"message":{"content":"second"}}],"usage":{"prompt_tokens":3,"completion_tokens":4}})"});
    auto p = provider();
    EXPECT_EQ(p.generate(sampleRequest("")),
              (AIResponse{"  Hi \n", 3, 4, "gpt-4o-2024-08-06", FinishReason::tokenLimit}));
}

TEST_F(OpenAIProviderTest, GenerateReplyWithoutModelOrUsage) {
    reply(200, {R"({"choices":[{"message":{"content":"ok"}}]})"});
    auto p = provider();
    // Missing counts become 0, and the model falls back to the default since the request names
    // none. A missing finish reason means complete here, whereas a stream without one also needs
    // [DONE].
    EXPECT_EQ(p.generate(sampleRequest("")), (AIResponse{"ok", 0, 0, "gpt-4o", FinishReason::complete}));
}

TEST_F(OpenAIProviderTest, GenerateRefusesUndecodableReplies) {
    struct Case {
        const char* body;
        const char* detailsPrefix;
    };
    // A null or missing content, a missing message and missing choices all fail while decoding. An
    // empty choices array does decode, and is then refused with a text of its own. The row with
    // the byte FF fails as well, where a stream would replace the byte.
    const std::vector<Case> cases = {
        {R"({"choices":[{"message":{"content":null}}]})", "Decoding failed: "},
        {R"({"choices":[{"message":{}}]})", "Decoding failed: "},
        {R"({"choices":[{"finish_reason":"stop"}]})", "Decoding failed: "},
        {R"({"usage":{}})", "Decoding failed: "},
        {R"(not json)", "Decoding failed: "},
        {"{\"choices\":[{\"message\":{\"content\":\"\xff\"}}]}", "Decoding failed: "},
        {R"({"choices":[]})", "Response had no choices/content"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        test::FakeHttpServer server;
        server.route("POST", "/v1/chat/completions", [&](test::HttpExchange& ex) {
            ex.respond(200, c.body, {{"Content-Type", "application/json"}});
        });
        server.start();
        OpenAIProvider p(server.baseUrl() + "/v1", "gpt-4o", transport_, keys_);
        try {
            p.generate(sampleRequest());
            ADD_FAILURE() << "decoded";
        } catch (const GenerationError& e) {
            EXPECT_EQ(e.kind(), GenerationError::Kind::malformedResponse);
            EXPECT_EQ(e.details().rfind(c.detailsPrefix, 0), 0u) << e.details();
        }
    }
}

TEST_F(OpenAIProviderTest, MissingOrEmptyKeySendsNothing) {
    // An answer is set up although none should be needed, so a request sent by mistake would be
    // recorded and caught by the last check.
    reply(200, {sse("[DONE]")});
    auto p = provider();
    for (std::optional<std::string> key : {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(key ? "empty key" : "no key");
        // Removes the key from SetUp, or the one from the round before, so that each round starts
        // without an entry.
        keys_->deleteAPIKey("openai");
        if (key) keys_->saveAPIKey(*key, "openai");
        // validateAPIKey tells whether the store has an entry: false without one, true for the
        // empty one. The empty key is still refused below, when a request is to be made.
        EXPECT_EQ(p.validateAPIKey(), key.has_value());
        try {
            p.generate(sampleRequest());
            ADD_FAILURE();
        } catch (const GenerationError& e) {
            EXPECT_EQ(e, GenerationError::invalidAPIKey("OpenAI"));
        }
        auto out = runStream(p, sampleRequest());
        EXPECT_TRUE(out.events.empty());
        EXPECT_EQ(out.error, GenerationError::invalidAPIKey("OpenAI"));
    }
    EXPECT_TRUE(captured().empty());
}

TEST_F(OpenAIProviderTest, KeyWithALineBreakIsRefusedBeforeSending) {
    reply(200, {sse("[DONE]")});
    // In a header, the CR LF would end the Authorization line and turn the rest of the key into a
    // header of its own. Such a key is reported as invalid and no request goes out.
    keys_->saveAPIKey("sk-1\r\nX-Injected: yes", "openai");
    auto p = provider();
    EXPECT_EQ(runStream(p, sampleRequest()).error, GenerationError::invalidAPIKey("OpenAI"));
    EXPECT_TRUE(captured().empty());
}

TEST_F(OpenAIProviderTest, FailingKeyStore) {
    reply(200, {sse("[DONE]")});
    keys_->failReads = true;
    auto p = provider();
    // The three calls report the same failed read differently. validateAPIKey answers false,
    // generate lets the KeychainError through, and stream turns it into an unknown GenerationError
    // that carries the store's text.
    EXPECT_FALSE(p.validateAPIKey());
    EXPECT_THROW(p.generate(sampleRequest()), KeychainError);
    auto out = runStream(p, sampleRequest());
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, GenerationError::unknown("keychain status -25300"));
    EXPECT_TRUE(captured().empty());
}

TEST(OpenAIProviderNetworkTest, RefusedPortIsANetworkError) {
    auto keys = std::make_shared<test::InMemoryKeyStore>();
    keys->saveAPIKey("k", "openai");
    OpenAIProvider p("http://127.0.0.1:" + std::to_string(test::RawServer::refusedPort()) + "/v1", "gpt-4o",
                     std::make_shared<CurlTransport>(), keys);
    // No HTTP reply exists here, so the error comes from the transport alone, and both modes must
    // give it the same kind.
    auto out = runStream(p, sampleRequest());
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind(), GenerationError::Kind::networkError);
    EXPECT_TRUE(out.error->isTransient());
    try {
        p.generate(sampleRequest());
        FAIL();
    } catch (const GenerationError& e) {
        EXPECT_EQ(e.kind(), GenerationError::Kind::networkError);
    }
}

TEST(OpenAIProviderNetworkTest, TruncatedChunkedBodyFailsAfterTheDeltas) {
    test::RawServer server([](test::RawConnection& c) {
        c.readRequest();
        std::string line = "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\n";
        char size[16];
        // A chunk starts with its length in hexadecimal. This line has 48 bytes, so the size line
        // reads 30.
        std::snprintf(size, sizeof size, "%zx\r\n", line.size());
        // After the complete first chunk, a second one announces hex 40, that is 64 bytes, and
        // sends 7. The body is thus cut off inside a chunk, which the HTTP layer itself can
        // detect.
        c.write(std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + size + line +
                "\r\n40\r\ndata: {");
    });
    auto keys = std::make_shared<test::InMemoryKeyStore>();
    keys->saveAPIKey("k", "openai");
    OpenAIProvider p(server.baseUrl() + "/v1", "gpt-4o", std::make_shared<CurlTransport>(), keys);
    auto out = runStream(p, sampleRequest());
    EXPECT_EQ(out.deltas(), std::vector<std::string>{"Hi"});
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind(), GenerationError::Kind::networkError) << out.error->description();
    EXPECT_FALSE(out.events.back().isComplete());
}

// The only test that lets real time pass. The time-out counts silence, not total time: deltas
// arriving every 250 ms for longer than the shortened 1 s time-out keep the stream alive; once
// the server falls silent the stream fails with `timeout`. Each gap is a quarter of the time-out,
// so a loaded machine that delays the server's thread by most of a second still passes.
TEST(OpenAIProviderNetworkTest, IdleServerTimesOutButADeliveringOneDoesNot) {
    test::RawServer server([](test::RawConnection& c) {
        c.readRequest();
        c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        // The writes fall at about 0, 250, 500, 750 and 1000 ms. Counted from the last one, a
        // silence of 1 s is over at about 2000 ms, and the lower bound of 1900 ms leaves a little
        // room. A limit on total time would strike at about 1000 ms and miss that bound.
        for (int i = 0; i < 5; ++i) {
            std::string line =
                "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::to_string(i) + "\"}}]}\n\n";
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", line.size());
            c.write(size + line + "\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        // Keeps the connection open without sending. Closing it here would cut the body off, and
        // the client would see a lost connection instead of a time-out.
        c.waitForClose(std::chrono::seconds(10));
    });
    auto keys = std::make_shared<test::InMemoryKeyStore>();
    keys->saveAPIKey("k", "openai");
    OpenAIProvider p(server.baseUrl() + "/v1", "gpt-4o", std::make_shared<CurlTransport>(), keys,
                     std::chrono::milliseconds(1000));
    auto start = std::chrono::steady_clock::now();
    auto out = runStream(p, sampleRequest());
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(out.deltas(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(out.error, GenerationError::timeout());
    EXPECT_GE(elapsed, std::chrono::milliseconds(1900));  // the last delta came at ~1 s
    // Less than the 10 s the server is willing to wait, so it must be the client that ended the
    // stream.
    EXPECT_LT(elapsed, std::chrono::seconds(8));
}

TEST(OpenAIProviderNetworkTest, CancellingMidStreamClosesTheConnectionWithinASecond) {
    // Carries the server's finding to the test. It is declared before the server and so is
    // destroyed after it, which keeps it alive while the handler uses it.
    std::promise<bool> closedInTime;
    auto closed = closedInTime.get_future();
    test::RawServer server([&](test::RawConnection& c) {
        c.readRequest();
        std::string line = "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\n";
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", line.size());
        c.write(std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + size + line + "\r\n");
        // The terminating empty chunk is not sent, so from the client's side the reply is still
        // running. The value is true if the client closes the connection within the second.
        closedInTime.set_value(c.waitForClose(std::chrono::seconds(1)));
    });
    auto keys = std::make_shared<test::InMemoryKeyStore>();
    keys->saveAPIKey("k", "openai");
    OpenAIProvider p(server.baseUrl() + "/v1", "gpt-4o", std::make_shared<CurlTransport>(), keys);

    std::promise<void> firstDelta;
    auto first = firstDelta.get_future();
    // The worker writes outcome and events, and the test reads them after join(), so they need no
    // lock.
    std::exception_ptr outcome;
    std::vector<AIStreamEvent> events;
    std::jthread worker([&](std::stop_token stop) {
        try {
            p.stream(
                sampleRequest(),
                [&](const AIStreamEvent& e) {
                    events.push_back(e);
                    // A promise can be set once; a second set_value would throw inside the
                    // consumer.
                    if (events.size() == 1) firstDelta.set_value();
                    return StreamControl::proceed;
                },
                stop);
        } catch (...) {
            // An exception that left the thread's function would end the process through
            // std::terminate, so it is stored here and thrown again in the test.
            outcome = std::current_exception();
        }
    });
    // Waits until text has arrived, so that the stop request meets a running stream and not one
    // that has yet to connect.
    ASSERT_EQ(first.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    worker.request_stop();
    // Blocks until the server's handler has its answer, which takes at most about a second once
    // the chunk is written.
    EXPECT_TRUE(closed.get());
    worker.join();
    ASSERT_TRUE(outcome);
    EXPECT_THROW(std::rethrow_exception(outcome), CancellationError);
    EXPECT_EQ(events.size(), 1u);
}

// A 2xx reply that never ends is refused once past its cap: one streamed line without end, a
// stream of lines without end, a whole reply without end. A stop ends such a stream at once.
TEST(OpenAIProviderNetworkTest, EndlessRepliesAreRefusedAtTheirCap) {
    // Makes a server handler that sends start and then piece after piece. The headers give no
    // length, so the body lasts until the connection closes. The loop ends when write reports
    // failure, which happens once the client has gone. The strings are captured by copy because
    // the handler outlives this call.
    auto endless = [](std::string start, std::string piece) {
        return [=](test::RawConnection& c) {
            c.readRequest();
            if (!c.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n" +
                         start))
                return;
            while (c.write(piece)) {
            }
        };
    };
    auto keys = std::make_shared<test::InMemoryKeyStore>();
    keys->saveAPIKey("k", "openai");
    auto providerAt = [&](const test::RawServer& server) {
        return OpenAIProvider(server.baseUrl() + "/v1", "gpt-4o", std::make_shared<CurlTransport>(), keys);
    };
    const GenerationError oversized =
        GenerationError::malformedResponse(std::string(HTTPTransport::kOversizedReplyText));
    {
        // One data line that gets 64 KiB longer with each write and has no line feed, so there is
        // never a whole line to parse.
        test::RawServer server(endless("data: ", std::string(64 * 1024, 'x')));
        auto p = providerAt(server);
        EXPECT_EQ(runStream(p, sampleRequest()).error, oversized);
    }
    {
        // Here each line is short, valid and without text. No limit on a single line can catch
        // this, so the size of the whole stream has to be counted.
        test::RawServer server(endless("", "data: {\"choices\":[]}\n\n"));
        auto p = providerAt(server);
        EXPECT_EQ(runStream(p, sampleRequest()).error, oversized);
    }
    {
        // Spaces are allowed after the opening brace, so nothing in the text itself is wrong yet
        // when the cap is reached.
        test::RawServer server(endless("{", std::string(64 * 1024, ' ')));
        auto p = providerAt(server);
        try {
            p.generate(sampleRequest());
            ADD_FAILURE() << "an endless reply was taken";
        } catch (const GenerationError& e) {
            EXPECT_EQ(e, oversized);
        }
    }
    {
        // Text keeps coming without a pause, so the stop has to take effect between deliveries and
        // not merely while the client waits for data.
        test::RawServer server(endless("", contentChunk("x")));
        auto p = providerAt(server);
        std::promise<void> firstDelta;
        // A flag takes the place of a list of events, since this stream has no end and the list
        // would keep growing. It makes sure the promise is set for the first delta alone.
        std::atomic<bool> told{false};
        std::exception_ptr outcome;
        std::jthread worker([&](std::stop_token stop) {
            try {
                p.stream(
                    sampleRequest(),
                    [&](const AIStreamEvent&) {
                        if (!told.exchange(true)) firstDelta.set_value();
                        return StreamControl::proceed;
                    },
                    stop);
            } catch (...) {
                outcome = std::current_exception();
            }
        });
        ASSERT_EQ(firstDelta.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const auto stoppedAt = std::chrono::steady_clock::now();
        worker.request_stop();
        worker.join();
        EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(1));
        ASSERT_TRUE(outcome);
        EXPECT_THROW(std::rethrow_exception(outcome), CancellationError);
    }
}

// A consumer that answers stop ends the stream early: `stream` returns normally without a
// completion, and the request is aborted (the server sees the connection closed).
TEST(OpenAIProviderNetworkTest, ConsumerAnsweringStopEndsTheStreamWithoutACompletion) {
    std::promise<bool> closedInTime;
    auto closed = closedInTime.get_future();
    test::RawServer server([&](test::RawConnection& c) {
        c.readRequest();
        // Both events travel in one chunk, so the second may already have been received when the
        // consumer answers stop. It must be held back all the same.
        std::string lines =
            "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\n"
            "data: {\"choices\":[{\"delta\":{\"content\":\"there\"}}]}\n\n";
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", lines.size());
        c.write(std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + size + lines + "\r\n");
        closedInTime.set_value(c.waitForClose(std::chrono::seconds(1)));
    });
    auto keys = std::make_shared<test::InMemoryKeyStore>();
    keys->saveAPIKey("k", "openai");
    OpenAIProvider p(server.baseUrl() + "/v1", "gpt-4o", std::make_shared<CurlTransport>(), keys);
    std::vector<AIStreamEvent> events;
    // The token passed at the end cannot be stopped, so the consumer's answer is the one thing
    // that ends this stream. That is a normal ending, unlike a stop through the token, which
    // throws CancellationError.
    EXPECT_NO_THROW(p.stream(sampleRequest(),
                             [&](const AIStreamEvent& e) {
                                 events.push_back(e);
                                 return StreamControl::stop;
                             },
                             {}));
    EXPECT_EQ(events, std::vector<AIStreamEvent>{AIStreamEvent::delta("Hi")});
    EXPECT_TRUE(closed.get());
}

TEST_F(OpenAIProviderTest, ConsumerExceptionPropagatesUnchanged) {
    reply(200, {contentChunk("a"), contentChunk("b"), sse("[DONE]")});
    auto p = provider();
    int calls = 0;
    EXPECT_THROW(p.stream(sampleRequest(),
                          [&](const AIStreamEvent&) -> StreamControl {
                              // The return type is spelled out because a lambda that only throws
                              // would be deduced to return void, which is not what a consumer
                              // returns. The count shows that the second delta is not delivered
                              // once the first call has thrown.
                              ++calls;
                              throw std::length_error("stop here");
                          },
                          {}),
                 std::length_error);
    EXPECT_EQ(calls, 1);
}

TEST(OpenAIProviderIdentityTest, IdentityModelsAndBaseAddress) {
    OpenAIProvider p(OpenAIProvider::configuredBaseURL(), "gpt-4o", std::make_shared<CurlTransport>(),
                     std::make_shared<test::InMemoryKeyStore>());
    EXPECT_EQ(p.providerId(), "openai");
    EXPECT_EQ(p.displayName(), "OpenAI");
    EXPECT_EQ(p.availableModels(), (std::vector<AIModel>{{"gpt-4o", "GPT-4o", "openai", 128000},
                                                         {"gpt-4o-mini", "GPT-4o mini", "openai", 128000},
                                                         {"o3-mini", "o3-mini", "openai", 200000}}));

    ::unsetenv("KELVRA_OPENAI_BASE_URL");
    EXPECT_EQ(OpenAIProvider::configuredBaseURL(), "https://api.openai.com/v1");
    ::setenv("KELVRA_OPENAI_BASE_URL", "", 1);
    // A variable that is set but empty counts the same as one that is not set.
    EXPECT_EQ(OpenAIProvider::configuredBaseURL(), "https://api.openai.com/v1");
    ::setenv("KELVRA_OPENAI_BASE_URL", "http://127.0.0.1:8080/v1", 1);
    // The environment belongs to the whole process, so the variable is removed again right after
    // this check. Otherwise providers configured later would pick up this address.
    EXPECT_EQ(OpenAIProvider::configuredBaseURL(), "http://127.0.0.1:8080/v1");
    ::unsetenv("KELVRA_OPENAI_BASE_URL");

    // makeRequest gets the key as an argument and works without a transport or key store, so both
    // may be null here. The slash at the end of the base address must not lead to a double slash
    // in the path.
    HTTPRequest r =
        OpenAIProvider("https://h/v1/", "gpt-4o", nullptr, nullptr).makeRequest(sampleRequest(), "k", false);
    EXPECT_EQ(r.url, "https://h/v1/chat/completions");
    EXPECT_EQ(r.method, "POST");
    // The constructor was given no time-out, so this is the default.
    EXPECT_EQ(r.timeout, std::chrono::seconds(60));
}

// The key goes as a header only over https, or over plain http to this computer.
TEST(OpenAIProviderIdentityTest, TheKeyTravelsOnlyOverHttpsOrToThisComputer) {
    const struct {
        const char* base;
        bool allowed;
    } cases[] = {
        {"https://api.example/v1", true},
        {"HTTPS://API.EXAMPLE/v1", true},
        {"http://localhost:8080/v1", true},
        {"http://127.0.0.5/v1", true},
        {"http://[::1]:9/v1", true},
        {"http://api.example/v1", false},
        {"http://127.0.0.1.example/v1", false},
        {"http://10.0.0.1/v1", false},
        {"ftp://127.0.0.1/v1", false},
        {"not an address", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        OpenAIProvider provider(c.base, "gpt-4o", nullptr, nullptr);
        if (c.allowed) {
            EXPECT_NO_THROW(provider.makeRequest(sampleRequest(), "sk-secret", false));
        } else {
            try {
                provider.makeRequest(sampleRequest(), "sk-secret", false);
                ADD_FAILURE() << "the key would travel in the clear";
            } catch (const GenerationError& e) {
                // The refusal comes while the request is being built, so no connection has been
                // opened by then.
                EXPECT_EQ(e.kind(), GenerationError::Kind::unsupported);
                EXPECT_EQ(e.userMessage(), OpenAIProvider::kInsecureAddressText);
            }
        }
    }
}

TEST(OpenAIProviderIdentityTest, FinishReasonMapping) {
    // A reason that is absent means complete, while one that is present but empty is an error,
    // like any word the mapping does not know.
    EXPECT_EQ(OpenAIProvider::mapFinishReason(std::nullopt), FinishReason::complete);
    EXPECT_EQ(OpenAIProvider::mapFinishReason("stop"), FinishReason::complete);
    EXPECT_EQ(OpenAIProvider::mapFinishReason("Stop"), FinishReason::complete);
    EXPECT_EQ(OpenAIProvider::mapFinishReason("length"), FinishReason::tokenLimit);
    EXPECT_EQ(OpenAIProvider::mapFinishReason("tool_calls"), FinishReason::error);
    EXPECT_EQ(OpenAIProvider::mapFinishReason(""), FinishReason::error);
}

}  // namespace
}  // namespace kelvra
