#pragma once

// A scripted chat-completions service on 127.0.0.1 and the replies it sends: streamed (SSE) and
// one-shot answers, failures, and servers that speak the protocol loosely. The JSON library
// stays in the .cpp: tests that read the requests' JSON include "shared/json_read.h" themselves.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shared/json.h"
#include "support/fake_http_server.h"

namespace kelvra::test {

// One scripted answer of the fake service.
struct ScriptedReply {
    int status = 200;
    // For a streamed request: the SSE lines; for a one-shot request or an error: the body.
    std::vector<std::string> chunks;
    std::string body;
    // Keep the stream open after the chunks until the client goes away.
    bool hold = false;
    // Drop the connection after the chunks, without the end of the chunked body.
    bool cutConnection = false;
    // Runs on the server before anything is answered (to hold an answer back).
    std::function<void()> beforeAnswer;
    // When set, the answer goes only to a request whose body contains this text (requests that
    // overlap arrive in no fixed order).
    std::string forRequestContaining;
};

inline std::string sse(const std::string& payload) {
    return "data: " + payload + "\n\n";
}

// A content chunk whose text is written into the JSON as given (escapes and all), for text a
// well-behaved encoder would never produce, such as half of a surrogate pair.
inline std::string rawContentChunk(const std::string& jsonStringBody) {
    return sse(R"({"choices":[{"index":0,"delta":{"content":")" + jsonStringBody +
               R"("},"finish_reason":null}]})");
}

// A content chunk carrying `text` (encoded as JSON).
std::string contentChunk(const std::string& text);

inline std::string finishChunk(const std::string& reason) {
    return sse(R"({"choices":[{"index":0,"delta":{},"finish_reason":")" + reason + R"("}]})");
}

// A streamed reply carrying `text` in two pieces, then the finish, usage and end lines.
ScriptedReply streamedText(const std::string& text);

// A one-shot request left unanswered until the client gives up.
inline ScriptedReply unansweredOneShot() {
    ScriptedReply r;
    r.hold = true;
    return r;
}

// A stream that sends the first piece of `text` and then stays open.
inline ScriptedReply heldStream(const std::string& firstPiece) {
    ScriptedReply r;
    r.chunks.push_back(contentChunk(firstPiece));
    r.hold = true;
    return r;
}

// The behaviours of servers that speak the protocol loosely.
//  - An HTTP 200 stream that reports its failure as an event, after `piecesBefore`:
//    `error` is the JSON value of the event's "error" member.
inline ScriptedReply inBandError(const std::string& error,
                                 const std::vector<std::string>& piecesBefore = {}) {
    ScriptedReply r;
    for (const auto& piece : piecesBefore) r.chunks.push_back(contentChunk(piece));
    r.chunks.push_back(sse(R"({"error":)" + error + "}"));
    return r;
}
//  - A stream whose chunks carry `rawPieces` as raw JSON string bodies, then finishes normally.
inline ScriptedReply rawPiecesStream(const std::vector<std::string>& rawPieces) {
    ScriptedReply r;
    for (const auto& piece : rawPieces) r.chunks.push_back(rawContentChunk(piece));
    r.chunks.push_back(finishChunk("stop"));
    r.chunks.push_back(sse("[DONE]"));
    return r;
}
//  - A stream that finishes with no text at all.
inline ScriptedReply emptyStream() {
    return rawPiecesStream({});
}
//  - A stream that ends after `pieces` without a finish reason and without "[DONE]": the body
//    ends cleanly, or with `cutConnection` the connection drops in the middle of it.
inline ScriptedReply unfinishedStream(const std::vector<std::string>& pieces, bool cutConnection) {
    ScriptedReply r;
    for (const auto& piece : pieces) r.chunks.push_back(contentChunk(piece));
    r.cutConnection = cutConnection;
    return r;
}
//  - A stream that stops at the token limit (finish reason "length").
inline ScriptedReply tokenLimitStream(const std::string& text) {
    ScriptedReply r;
    r.chunks.push_back(contentChunk(text));
    r.chunks.push_back(finishChunk("length"));
    r.chunks.push_back(sse("[DONE]"));
    return r;
}

ScriptedReply oneShotText(const std::string& text);

inline ScriptedReply failure(int status, std::string body = R"({"error":{"message":"boom"}})") {
    ScriptedReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// Answers streamed requests and one-shot requests (the trailer) from two queues. Without a
// scripted answer a streamed request gets HTTP 400 and a one-shot request HTTP 500.
class FakeChatService {
public:
    FakeChatService();
    ~FakeChatService();
    FakeChatService(const FakeChatService&) = delete;
    FakeChatService& operator=(const FakeChatService&) = delete;

    std::string baseUrl() const { return server_.baseUrl() + "/v1"; }
    // The server behind it, for a test that serves more of the API at the same address.
    FakeHttpServer& server() { return server_; }

    void enqueueStream(ScriptedReply reply);
    void enqueueOneShot(ScriptedReply reply);

    // Request bodies in arrival order.
    std::vector<Json> streamedRequests() const;
    std::vector<Json> oneShotRequests() const;
    // How many have arrived.
    std::size_t streamedCount() const;
    std::size_t oneShotCount() const;
    // The user message of the n-th streamed request.
    std::string streamedUserPrompt(std::size_t n = 0) const { return streamedMessage(n, "user"); }
    std::string streamedSystemPrompt(std::size_t n = 0) const { return streamedMessage(n, "system"); }
    // The system message of the one streamed request whose user message contains `text`; empty
    // when no request or more than one does.
    std::string streamedSystemPromptFor(const std::string& text) const;
    std::size_t requestCount() const { return streamedCount() + oneShotCount(); }
    // Waits until `count` requests of either kind have arrived; until the answer to the request
    // with that arrival index (0-based) is over or its client has left.
    bool waitForRequests(std::size_t count) const { return server_.waitForRequests(count); }
    bool waitForEnd(std::size_t index) const { return server_.waitForEnd(index); }

private:
    std::string streamedMessage(std::size_t n, const char* role) const;
    void handle(HttpExchange& ex);

    FakeHttpServer server_;
    mutable std::mutex mutex_;
    std::deque<ScriptedReply> streams_;
    std::deque<ScriptedReply> oneShots_;
    std::vector<Json> streamed_;
    std::vector<Json> oneShot_;
};

// ---- reply texts --------------------------------------------------------------------------

struct ProposedChild {
    std::string title;
    std::optional<std::string> hint = {};
    std::optional<std::string> icon = {};
};

// A concept reply as the model writes it.
std::string conceptReply(const std::string& explanation, const std::vector<ProposedChild>& children,
                         std::optional<std::string> icon = std::nullopt,
                         std::optional<std::string> title = std::nullopt);

}  // namespace kelvra::test
