/*
 * Plays the server side of a chat-completions API for tests. A test queues scripted replies, and
 * handle() records each request, then picks a reply from the streamed or the one-shot queue by the
 * body's "stream" flag. The free functions build the JSON and SSE texts those replies carry. One
 * mutex guards both queues and both request lists, since the test uses them while the server is
 * handling requests.
 */
#include "support/fake_chat_service.h"

#include <utility>

#include "shared/json_read.h"

namespace kelvra::test {

// dump() supplies the quotes and escapes, so the literal has none around the content. A line break
// in the text is escaped too and cannot end the SSE event early.
std::string contentChunk(const std::string& text) {
    return sse(R"({"choices":[{"index":0,"delta":{"content":)" + Json(text).dump() +
               R"(},"finish_reason":null}]})");
}

ScriptedReply streamedText(const std::string& text) {
    ScriptedReply r;
    // The split counts bytes: "hello" gives "he" and "llo". A one-byte text has an empty first
    // half, which the loop leaves out.
    const std::size_t half = text.size() / 2;
    for (const std::string& piece : {text.substr(0, half), text.substr(half)}) {
        if (!piece.empty()) r.chunks.push_back(contentChunk(piece));
    }
    r.chunks.push_back(
        sse(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"model":"gpt-4o"})"));
    r.chunks.push_back(sse(R"({"choices":[],"usage":{"prompt_tokens":120,"completion_tokens":80}})"));
    r.chunks.push_back(sse("[DONE]"));
    return r;
}

ScriptedReply oneShotText(const std::string& text) {
    ScriptedReply r;
    r.body =
        R"({"choices":[{"message":{"role":"assistant","content":)" + Json(text).dump() +
        R"(},"finish_reason":"stop"}],"model":"gpt-4o","usage":{"prompt_tokens":30,"completion_tokens":12}})";
    return r;
}

FakeChatService::FakeChatService() {
    server_.route("POST", "/v1/chat/completions", [this](HttpExchange& ex) { handle(ex); });
    server_.start();
}

// server_ is declared first and so destroyed last, after the mutex and queues that handle() uses.
// It has to stop while they still exist.
FakeChatService::~FakeChatService() {
    server_.stop();
}

void FakeChatService::enqueueStream(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    streams_.push_back(std::move(reply));
}

void FakeChatService::enqueueOneShot(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    oneShots_.push_back(std::move(reply));
}

std::vector<Json> FakeChatService::streamedRequests() const {
    std::lock_guard lock(mutex_);
    return streamed_;
}

std::vector<Json> FakeChatService::oneShotRequests() const {
    std::lock_guard lock(mutex_);
    return oneShot_;
}

std::size_t FakeChatService::streamedCount() const {
    std::lock_guard lock(mutex_);
    return streamed_.size();
}

std::size_t FakeChatService::oneShotCount() const {
    std::lock_guard lock(mutex_);
    return oneShot_.size();
}

std::string FakeChatService::streamedSystemPromptFor(const std::string& text) const {
    std::string found;
    std::size_t matches = 0;
    // Each helper called here locks the mutex itself, and it is not recursive, so this loop must
    // not hold it.
    for (std::size_t n = 0; n < streamedCount(); ++n) {
        if (streamedUserPrompt(n).find(text) == std::string::npos) continue;
        ++matches;
        found = streamedSystemPrompt(n);
    }
    return matches == 1 ? found : std::string();
}

std::string FakeChatService::streamedMessage(std::size_t n, const char* role) const {
    auto all = streamedRequests();
    if (n >= all.size()) return {};
    for (const auto& m : all[n]["messages"])
        if (m["role"] == role) return m["content"].get<std::string>();
    return {};
}

void FakeChatService::handle(HttpExchange& ex) {
    // A body that does not parse is recorded as null and counts as one-shot.
    Json body = json::parse(ex.request().body).value_or(Json());
    const bool streaming = body.is_object() && body.value("stream", false);
    std::optional<ScriptedReply> reply;
    {
        std::lock_guard lock(mutex_);
        auto& queue = streaming ? streams_ : oneShots_;
        (streaming ? streamed_ : oneShot_).push_back(body);
        const std::string text = ex.request().body;
        // The first reply that fits wins, not simply the front one: with a reply for "A" queued
        // ahead of an unfiltered one, a request containing only "B" takes the second and leaves
        // the first waiting.
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (!it->forRequestContaining.empty() && text.find(it->forRequestContaining) == std::string::npos)
                continue;
            reply = std::move(*it);
            queue.erase(it);
            break;
        }
    }
    if (!reply) reply = streaming ? failure(400) : failure(500);
    // Runs with the mutex released, so a callback that blocks does not keep the test from queueing
    // replies or reading requests.
    if (reply->beforeAnswer) reply->beforeAnswer();
    if (!streaming && reply->hold) {
        ex.waitForClientGone();  // never answered: held until the client leaves
        return;
    }
    if (reply->status < 200 || reply->status >= 300 || !streaming) {
        ex.respond(reply->status, reply->body, {{"Content-Type", "application/json"}});
        return;
    }
    ex.beginChunked(reply->status, {{"Content-Type", "text/event-stream"}});
    for (const auto& c : reply->chunks)
        if (!ex.writeChunk(c)) return;
    if (reply->cutConnection) {
        ex.closeConnection();
        return;
    }
    if (!reply->hold) {
        ex.endChunked();
        return;
    }
    // Held open until the client leaves (or the server stops).
    ex.waitForClientGone();
}

std::string conceptReply(const std::string& explanation, const std::vector<ProposedChild>& children,
                         std::optional<std::string> icon, std::optional<std::string> title) {
    Json reply = Json::object();
    if (title) reply["title"] = *title;
    reply["explanation"] = explanation;
    if (icon) reply["icon"] = *icon;
    Json list = Json::array();
    for (const auto& c : children) {
        Json child = {{"title", c.title}};
        // An absent hint or icon leaves its key out instead of writing null.
        if (c.hint) child["previewHint"] = *c.hint;
        if (c.icon) child["icon"] = *c.icon;
        list.push_back(child);
    }
    reply["children"] = list;
    return reply.dump();
}

}  // namespace kelvra::test
