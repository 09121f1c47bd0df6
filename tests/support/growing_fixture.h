#pragma once

// What every test of the growth use cases stands on: the real repositories over a store file in
// a temporary folder, the chat-completions provider talking to a scripted fake server on
// 127.0.0.1, the real prompt builder and generation runner with an in-memory diagnostic log,
// and small fakes for the observer, the icon choice and the hosted-book service.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data/networking/curl_transport.h"
#include "data/networking/openai_provider.h"
#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_quiz_repository.h"
#include "data/services/diagnostics/diagnostic_logger.h"
#include "data/services/prompts/bundled_prompt_resources.h"
#include "domain/entities/errors.h"
#include "domain/entities/generation_error.h"
#include "domain/generation/generation_runner.h"
#include "domain/prompts/persona_catalog.h"
#include "domain/prompts/prompt_builder.h"
#include "domain/repositories/api_key_store.h"
#include "domain/repositories/concept_icon_resolving.h"
#include "domain/repositories/generation_observer.h"
#include "domain/repositories/knowledge_api.h"
#include "shared/json_read.h"
#include "shared/task.h"
#include "support/fake_http_server.h"
#include "support/in_memory_key_store.h"
#include "support/temp_home.h"

namespace kelvra::test {

inline const TimePoint kT0 = fromReferenceSeconds(800000000.0);

// ---- the fake chat-completions service ----------------------------------------------------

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

inline std::string contentChunk(const std::string& text) {
    return sse(R"({"choices":[{"index":0,"delta":{"content":)" + Json(text).dump() +
               R"(},"finish_reason":null}]})");
}

inline std::string finishChunk(const std::string& reason) {
    return sse(R"({"choices":[{"index":0,"delta":{},"finish_reason":")" + reason + R"("}]})");
}

// A streamed reply carrying `text` in two pieces, then the finish, usage and end lines.
inline ScriptedReply streamedText(const std::string& text) {
    ScriptedReply r;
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
inline ScriptedReply inBandError(const std::string& error, const std::vector<std::string>& piecesBefore = {}) {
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

inline ScriptedReply oneShotText(const std::string& text) {
    ScriptedReply r;
    r.body =
        R"({"choices":[{"message":{"role":"assistant","content":)" + Json(text).dump() +
        R"(},"finish_reason":"stop"}],"model":"gpt-4o","usage":{"prompt_tokens":30,"completion_tokens":12}})";
    return r;
}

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
    FakeChatService() {
        server_.route("POST", "/v1/chat/completions", [this](HttpExchange& ex) { handle(ex); });
        server_.start();
    }
    ~FakeChatService() { server_.stop(); }

    std::string baseUrl() const { return server_.baseUrl() + "/v1"; }

    void enqueueStream(ScriptedReply reply) {
        std::lock_guard lock(mutex_);
        streams_.push_back(std::move(reply));
    }
    void enqueueOneShot(ScriptedReply reply) {
        std::lock_guard lock(mutex_);
        oneShots_.push_back(std::move(reply));
    }

    // Request bodies in arrival order.
    std::vector<Json> streamedRequests() const {
        std::lock_guard lock(mutex_);
        return streamed_;
    }
    std::vector<Json> oneShotRequests() const {
        std::lock_guard lock(mutex_);
        return oneShot_;
    }
    // The user message of the n-th streamed request.
    std::string streamedUserPrompt(std::size_t n = 0) const { return streamedMessage(n, "user"); }
    std::string streamedSystemPrompt(std::size_t n = 0) const { return streamedMessage(n, "system"); }
    // The system message of the one streamed request whose user message contains `text`; empty
    // when no request or more than one does.
    std::string streamedSystemPromptFor(const std::string& text) const {
        std::string found;
        std::size_t matches = 0;
        for (std::size_t n = 0; n < streamedRequests().size(); ++n) {
            if (streamedUserPrompt(n).find(text) == std::string::npos) continue;
            ++matches;
            found = streamedSystemPrompt(n);
        }
        return matches == 1 ? found : std::string();
    }
    std::size_t requestCount() const {
        std::lock_guard lock(mutex_);
        return streamed_.size() + oneShot_.size();
    }
    // Waits until `count` requests of either kind have arrived; until the answer to the request
    // with that arrival index (0-based) is over or its client has left.
    bool waitForRequests(std::size_t count) const { return server_.waitForRequests(count); }
    bool waitForEnd(std::size_t index) const { return server_.waitForEnd(index); }

private:
    std::string streamedMessage(std::size_t n, const char* role) const {
        auto all = streamedRequests();
        if (n >= all.size()) return {};
        for (const auto& m : all[n]["messages"])
            if (m["role"] == role) return m["content"].get<std::string>();
        return {};
    }

    void handle(HttpExchange& ex) {
        Json body = json::parse(ex.request().body).value_or(Json());
        const bool streaming = body.is_object() && body.value("stream", false);
        std::optional<ScriptedReply> reply;
        {
            std::lock_guard lock(mutex_);
            auto& queue = streaming ? streams_ : oneShots_;
            (streaming ? streamed_ : oneShot_).push_back(body);
            const std::string text = ex.request().body;
            for (auto it = queue.begin(); it != queue.end(); ++it) {
                if (!it->forRequestContaining.empty() && text.find(it->forRequestContaining) == std::string::npos)
                    continue;
                reply = std::move(*it);
                queue.erase(it);
                break;
            }
        }
        if (!reply) reply = streaming ? failure(400) : failure(500);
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

    FakeHttpServer server_;
    mutable std::mutex mutex_;
    std::deque<ScriptedReply> streams_;
    std::deque<ScriptedReply> oneShots_;
    std::vector<Json> streamed_;
    std::vector<Json> oneShot_;
};

// ---- small fakes --------------------------------------------------------------------------

struct RecordingObserver : GenerationObserver {
    void succeeded(GenerationMode mode, std::optional<double> costUsd) override {
        std::lock_guard lock(mutex);
        reports.emplace_back(mode, costUsd);
        if (onReport) onReport(mode);
    }
    void noNewConcepts() override {
        std::lock_guard lock(mutex);
        ++nothingNew;
    }
    std::mutex mutex;
    std::vector<std::pair<GenerationMode, std::optional<double>>> reports;
    int nothingNew = 0;  // expansions that only repeated existing children
    // Runs inside each report (to look at the store at that moment).
    std::function<void(GenerationMode)> onReport;
};

// The model's icon when it gave one, otherwise "title:" + the title.
struct EchoIcons : ConceptIconResolving {
    std::string resolve(const std::string& title, const std::optional<std::string>& llmIcon) const override {
        return llmIcon ? *llmIcon : "title:" + title;
    }
};

class ScriptedKnowledge : public KnowledgeAPI {
public:
    // Only queries are scripted: the other operations are never called by these use cases.
    Book createDraft(const std::string&, const std::optional<std::string>&, const std::optional<std::string>&,
                     const std::optional<std::string>&, std::stop_token) override {
        throw std::logic_error("not scripted");
    }
    ChunkUploadAnswer uploadChunks(const std::string&, std::int64_t, const std::vector<std::string>&,
                                   const std::string&, bool, std::stop_token) override {
        throw std::logic_error("not scripted");
    }
    Book getBook(const std::string&, std::stop_token) override { throw std::logic_error("not scripted"); }
    bool restore(const std::string&, std::stop_token) override { throw std::logic_error("not scripted"); }
    std::vector<MyBook> myBooks(std::stop_token) override { throw std::logic_error("not scripted"); }
    QueryOutcome query(const std::string& bookId, const std::string& question, std::int64_t topK,
                       std::stop_token) override {
        std::lock_guard lock(mutex);
        calls.push_back({bookId, question, topK});
        if (fails) throw std::runtime_error("backend unavailable");
        return outcome;
    }
    struct Call {
        std::string bookId;
        std::string question;
        std::int64_t topK;
    };
    std::mutex mutex;
    std::vector<Call> calls;
    QueryOutcome outcome;
    bool fails = false;
};

// A node store that passes through to the real one and fails on command.
class FaultyNodeRepository : public NodeRepository {
public:
    explicit FaultyNodeRepository(std::shared_ptr<NodeRepository> inner) : inner_(std::move(inner)) {}

    void create(const NodeInfo& node) override {
        if (failCreateAt && ++creates_ == *failCreateAt) throw RepositoryError::persistenceError("disk full");
        inner_->create(node);
    }
    void bulkCreateNodes(const std::vector<NodeInfo>& nodes) override { inner_->bulkCreateNodes(nodes); }
    std::optional<NodeInfo> fetch(const Uuid& nodeId) override {
        if (failFetchOf && *failFetchOf == nodeId) throw RepositoryError::persistenceError("read failed");
        if (beforeFetch) beforeFetch(nodeId);
        return inner_->fetch(nodeId);
    }
    std::vector<NodeInfo> fetchChildren(const Uuid& parentId) override {
        if (failChildrenOf && *failChildrenOf == parentId)
            throw RepositoryError::persistenceError("read failed");
        return inner_->fetchChildren(parentId);
    }
    std::int64_t countNodes(const Uuid& rootId) override { return inner_->countNodes(rootId); }
    std::vector<NodeInfo> fetchNodes(const Uuid& rootId, std::int64_t offset, std::int64_t limit) override {
        return inner_->fetchNodes(rootId, offset, limit);
    }
    std::vector<NodeInfo> fetchAllNodes() override { return inner_->fetchAllNodes(); }
    void update(const NodeInfo& node) override {
        if (failUpdate) throw RepositoryError::persistenceError("disk full");
        inner_->update(node);
    }
    bool modify(const Uuid& nodeId, const std::function<void(NodeInfo&)>& change) override {
        if (failUpdate) throw RepositoryError::persistenceError("disk full");
        if (beforeModify) beforeModify(nodeId);
        return inner_->modify(nodeId, change);
    }
    std::int64_t deleteNode(const Uuid& nodeId) override { return inner_->deleteNode(nodeId); }

    // 1-based number of the create call that fails.
    std::optional<int> failCreateAt;
    std::optional<Uuid> failFetchOf;
    std::optional<Uuid> failChildrenOf;
    bool failUpdate = false;
    std::function<void(const Uuid&)> beforeFetch;
    std::function<void(const Uuid&)> beforeModify;

private:
    std::shared_ptr<NodeRepository> inner_;
    int creates_ = 0;
};

class FaultyGraphRepository : public GraphRepository {
public:
    explicit FaultyGraphRepository(std::shared_ptr<GraphRepository> inner) : inner_(std::move(inner)) {}
    void createGraph(const KnowledgeGraphInfo& graph) override {
        if (failCreate) throw RepositoryError::persistenceError("disk full");
        inner_->createGraph(graph);
    }
    std::optional<KnowledgeGraphInfo> fetchGraph(const Uuid& graphId) override {
        if (failFetch) throw RepositoryError::persistenceError("read failed");
        return inner_->fetchGraph(graphId);
    }
    std::vector<KnowledgeGraphInfo> fetchAllGraphs() override { return inner_->fetchAllGraphs(); }
    std::int64_t countGraphs() override { return inner_->countGraphs(); }
    void updateGraph(const KnowledgeGraphInfo& graph) override {
        if (failUpdate) throw RepositoryError::persistenceError("disk full");
        inner_->updateGraph(graph);
    }
    void updateBoardConfig(const Uuid& graphId, const std::optional<BoardConfig>& config,
                           TimePoint updatedAt) override {
        if (failUpdate) throw RepositoryError::persistenceError("disk full");
        inner_->updateBoardConfig(graphId, config, updatedAt);
    }
    bool updateGraphTitle(const Uuid& id, const std::string& t) override { return inner_->updateGraphTitle(id, t); }
    bool deleteGraph(const Uuid& graphId) override { return inner_->deleteGraph(graphId); }
    std::optional<ViewportState> fetchViewportState(const Uuid& graphId) override {
        return inner_->fetchViewportState(graphId);
    }
    void saveViewportState(const ViewportState& state) override { inner_->saveViewportState(state); }

    bool failCreate = false;
    bool failFetch = false;
    bool failUpdate = false;

private:
    std::shared_ptr<GraphRepository> inner_;
};

// ---- the fixture --------------------------------------------------------------------------

class GrowingFixture : public ::testing::Test {
protected:
    GrowingFixture() {
        keys->saveAPIKey("sk-test", "openai");
        runner.logger = logger;
        runner.observer = observer;
        runner.time = &clock;
    }

    // Stores a node; `parent` gives the parent link and depth.
    NodeInfo addNode(const std::string& title, const NodeInfo* parent = nullptr,
                     std::optional<std::string> content = std::nullopt) {
        NodeInfo n = NodeInfo::makeNew(title, parent ? std::optional<Uuid>(parent->id) : std::nullopt,
                                       parent ? parent->depth + 1 : 0, kT0 + std::chrono::seconds(++stamp_));
        n.content = std::move(content);
        store->create(n);
        return n;
    }
    KnowledgeGraphInfo addBoard(const NodeInfo& root) {
        const KnowledgeGraphInfo g = KnowledgeGraphInfo::makeNew(root.id, root.title, kT0);
        boards->createGraph(g);
        return g;
    }
    std::vector<std::string> childTitles(const Uuid& parent) {
        std::vector<std::string> titles;
        for (const auto& c : store->fetchChildren(parent)) titles.push_back(c.title);
        return titles;
    }
    std::vector<DiagnosticLogEntry> aiLog() { return logger->entries(LogCategory::ai); }

    TempDir folder;
    std::shared_ptr<PersistenceController> controller =
        std::make_shared<PersistenceController>(folder.path() / "Kelvra.sqlite");
    std::shared_ptr<SqliteNodeRepository> store = std::make_shared<SqliteNodeRepository>(controller);
    std::shared_ptr<FaultyNodeRepository> nodes = std::make_shared<FaultyNodeRepository>(store);
    std::shared_ptr<SqliteGraphRepository> graphStore = std::make_shared<SqliteGraphRepository>(controller);
    std::shared_ptr<FaultyGraphRepository> boards = std::make_shared<FaultyGraphRepository>(graphStore);
    std::shared_ptr<SqliteChatRepository> chats = std::make_shared<SqliteChatRepository>(controller);
    ManualTimeSource clock{kT0 + std::chrono::hours(1)};
    std::shared_ptr<SqliteQuizRepository> quizzes = std::make_shared<SqliteQuizRepository>(controller, clock);

    FakeChatService service;
    std::shared_ptr<InMemoryKeyStore> keys = std::make_shared<InMemoryKeyStore>();
    OpenAIProvider provider{service.baseUrl(), "gpt-4o", std::make_shared<CurlTransport>(), keys};

    std::shared_ptr<const PromptBuilder> prompts =
        std::make_shared<PromptBuilder>(PromptBuilder::loadTemplates(BundledPromptResources::shared()));
    std::shared_ptr<DiagnosticLogger> logger = std::make_shared<DiagnosticLogger>(std::filesystem::path());
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
    GenerationRunner runner;
    std::shared_ptr<EchoIcons> icons = std::make_shared<EchoIcons>();
    std::shared_ptr<ScriptedKnowledge> knowledge = std::make_shared<ScriptedKnowledge>();

private:
    int stamp_ = 0;
};

// A board configuration that only names a teaching persona, and that persona's prompt text.
inline BoardConfig personaConfig(PersonaCatalog::Case persona) {
    BoardConfig config;
    config.personaId = std::string(PersonaCatalog(persona).rawValue());
    return config;
}
inline std::string personaText(PersonaCatalog::Case persona) {
    return std::string(PersonaCatalog(persona).systemPromptFragment());
}

// ---- reply texts --------------------------------------------------------------------------

struct ProposedChild {
    std::string title;
    std::optional<std::string> hint = {};
    std::optional<std::string> icon = {};
};

// A concept reply as the model writes it.
inline std::string conceptReply(const std::string& explanation, const std::vector<ProposedChild>& children,
                                std::optional<std::string> icon = std::nullopt,
                                std::optional<std::string> title = std::nullopt) {
    Json reply = Json::object();
    if (title) reply["title"] = *title;
    reply["explanation"] = explanation;
    if (icon) reply["icon"] = *icon;
    Json list = Json::array();
    for (const auto& c : children) {
        Json child = {{"title", c.title}};
        if (c.hint) child["previewHint"] = *c.hint;
        if (c.icon) child["icon"] = *c.icon;
        list.push_back(child);
    }
    reply["children"] = list;
    return reply.dump();
}

inline std::vector<ProposedChild> numberedChildren(int count, const std::string& prefix = "Child ") {
    std::vector<ProposedChild> out;
    for (int i = 1; i <= count; ++i)
        out.push_back({prefix + std::to_string(i), "hint " + std::to_string(i), {}});
    return out;
}

}  // namespace kelvra::test
