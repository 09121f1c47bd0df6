#pragma once

// What every test of the growth use cases stands on: the real repositories over a store file in
// a temporary folder, the chat-completions provider talking to a scripted fake server on
// 127.0.0.1, the real prompt builder and generation runner with an in-memory diagnostic log,
// and small fakes for the observer, the icon choice and the hosted-book service.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
#include "shared/date_time.h"
#include "shared/task.h"
#include "support/fake_chat_service.h"
#include "support/faulty_graph_repository.h"
#include "support/in_memory_key_store.h"
#include "support/node_repository_double.h"
#include "support/temp_home.h"

namespace kelvra::test {

inline const TimePoint kT0 = fromReferenceSeconds(800000000.0);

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

// The node store of these tests: the shared double over the real store, with the faults the
// tests switch on by name. The switches are read at each call; modify() is the real store's own.
class GrowingNodes : public NodeRepositoryDouble {
public:
    explicit GrowingNodes(std::shared_ptr<NodeRepository> inner) : NodeRepositoryDouble(std::move(inner)) {
        modifyInStore();
        onCall([this](const Call& call) {
            if (call.operation == "fetch" && beforeFetch) beforeFetch(call.id);
            if (call.operation == "modify" && beforeModify) beforeModify(call.id);
        });
        failWhen([this](const Call& call) {
            if (call.operation == "create") return failCreateAt && ++creates_ == *failCreateAt;
            if (call.operation == "fetch") return failFetchOf == call.id;
            if (call.operation == "fetchChildren") return failChildrenOf == call.id;
            return failUpdate && (call.operation == "update" || call.operation == "modify");
        });
    }

    // 1-based number of the create call that fails.
    std::optional<int> failCreateAt;
    std::optional<Uuid> failFetchOf;
    std::optional<Uuid> failChildrenOf;
    bool failUpdate = false;  // update() and modify()
    std::function<void(const Uuid&)> beforeFetch;
    std::function<void(const Uuid&)> beforeModify;

private:
    std::atomic<int> creates_ = 0;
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
    std::shared_ptr<GrowingNodes> nodes = std::make_shared<GrowingNodes>(store);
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

inline std::vector<ProposedChild> numberedChildren(int count, const std::string& prefix = "Child ") {
    std::vector<ProposedChild> out;
    for (int i = 1; i <= count; ++i)
        out.push_back({prefix + std::to_string(i), "hint " + std::to_string(i), {}});
    return out;
}

}  // namespace kelvra::test
