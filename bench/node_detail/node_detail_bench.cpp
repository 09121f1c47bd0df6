// Reading the selected topic again for the detail panel, through the model (reads on the pool,
// the result applied on this thread): a topic at depth 200 with 20 children, 500 chat turns, a
// note, 10 versions and a quiz, in a store of 9 more boards of 2,000 nodes. And the ancestor walk
// that builds its path, in one query and step by step.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <memory>

#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_quiz_repository.h"
#include "domain/usecases/read_concept_use_case.h"
#include "presentation/viewmodels/node_detail/concept_chat_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "support/bench_store.h"

using namespace kelvra;

namespace {

// All four benchmarks read one store, which store() builds on first use. Two of them go through
// Model, where load() or reloadSnapshot() starts the reads and finish() waits for them and
// delivers the results; check() then compares what the models hold with the constants here. The
// other two call the node repository directly on this thread. The constants set both what is
// stored and what is expected back.
constexpr int kDepth = 200;
constexpr int kChildren = 20;
constexpr int kChatTurns = 500;

struct Store {
    bench::TempStore temp;
    std::shared_ptr<SqliteNodeRepository> nodes = std::make_shared<SqliteNodeRepository>(temp.controller);
    std::shared_ptr<SqliteChatRepository> chats = std::make_shared<SqliteChatRepository>(temp.controller);
    std::shared_ptr<SqliteNoteRepository> notes = std::make_shared<SqliteNoteRepository>(temp.controller);
    std::shared_ptr<SqliteNodeVersionRepository> versions =
        std::make_shared<SqliteNodeVersionRepository>(temp.controller);
    std::shared_ptr<SqliteQuizRepository> quizzes = std::make_shared<SqliteQuizRepository>(temp.controller);
    // Two concepts at depth 200 of one chain, each with everything the panel shows.
    Uuid deep, deepSibling;

    Store() {
        const TimePoint start = bench::boardStart();
        // Filler that no benchmark selects: the queries have to find the topic's rows among these.
        for (int b = 0; b < bench::kBoards - 1; ++b) nodes->bulkCreateNodes(bench::makeBushyBoard(b, start));
        std::vector<NodeInfo> chain;
        // Levels 0 to 199, each the parent of the next; level 0 has no parent. The last one, at
        // depth 199, becomes the parent of both topics, which puts them at depth 200.
        for (int d = 0; d < kDepth; ++d) {
            NodeInfo n = NodeInfo::makeNew("Level " + std::to_string(d),
                                           d ? std::optional<Uuid>(chain.back().id) : std::nullopt, d,
                                           start + std::chrono::seconds(d));
            n.content = std::string(600, 'c');
            chain.push_back(std::move(n));
        }
        const NodeInfo parent = chain.back();
        nodes->bulkCreateNodes(chain);
        deep = furnished(parent, start, "Deep topic");
        deepSibling = furnished(parent, start, "Deep sibling");
    }

    Uuid furnished(const NodeInfo& parent, TimePoint start, const std::string& title) {
        NodeInfo topic = NodeInfo::makeNew(title, parent.id, parent.depth + 1, start);
        topic.content = std::string(2000, 'e');
        // The topic goes in first, ahead of the children that name it as their parent.
        std::vector<NodeInfo> family{topic};
        for (int i = 0; i < kChildren; ++i)
            family.push_back(NodeInfo::makeNew("Child " + std::to_string(i), topic.id, topic.depth + 1,
                                               start + std::chrono::seconds(i)));
        nodes->bulkCreateNodes(family);
        std::vector<ChatMessage> turns;
        // User and assistant alternate, and each pair shares a second: turns 0 and 1 are at second
        // 0, turns 498 and 499 at second 249. The time alone therefore does not order the two
        // turns of a pair.
        for (int i = 0; i < kChatTurns; ++i)
            turns.push_back(ChatMessage{Uuid::random(),
                                        topic.id,
                                        i % 2 ? ChatRole::assistant : ChatRole::user,
                                        std::string(300, 't'),
                                        start + std::chrono::seconds(i / 2),
                                        {}});
        chats->bulkCreate(turns);
        notes->upsert(topic.id, std::string(1000, 'n'));
        // All ten versions carry the same time, so the number is what puts them in order.
        for (int v = 1; v <= 10; ++v)
            versions->create(NodeVersionInfo{Uuid::random(), topic.id, v, "t", std::string(500, 'v'),
                                             ChangeReason::userEdit, false, start});
        quizzes->upsert(
            topic.id,
            std::vector<QuizQuestion>(5, QuizQuestion{"Stem?", {"a", "b", "c", "d"}, 2, "Because."}),
            "quiz-v1");
        return topic.id;
    }
};

Store& store() {
    // Built at the first call and shared from then on. The framework may call a benchmark function
    // several times while it settles the iteration count, and a plain local store would be filled
    // again each time.
    static Store s;
    return s;
}

struct Model {
    QThreadPool pool;
    // Declared before the two models, as the pool is, so that both outlive the models that refer
    // to them.
    SelectedConcept selection;
    std::unique_ptr<ConceptLoader> model;
    std::unique_ptr<ConceptChatModel> chat;  // shows the chat part of each read

    Model() {
        Store& s = store();
        NodeDetailDependencies d;
        d.pool = &pool;
        d.read = std::make_shared<const ReadConceptUseCase>(
            SnapshotSources{s.nodes, s.chats, s.notes, s.versions, s.quizzes});
        // The loader works on this selection instead of one of its own, and the chat model below
        // gets the same object, which is how it follows what the loader selects.
        d.selection = &selection;
        model = std::make_unique<ConceptLoader>(d);
        ConceptChatDependencies chatDeps;
        chatDeps.read = d.read;
        chatDeps.pool = &pool;
        chat = std::make_unique<ConceptChatModel>(selection, std::move(chatDeps));
    }
    // Until the reads are done and their result is applied.
    void finish() {
        // The order matters: the jobs post their results, so delivering events before the jobs are
        // done could miss some. One round covers the reads already started; a read started while a
        // result is being applied would not be waited for.
        pool.waitForDone();
        QCoreApplication::sendPostedEvents();
    }
};

// Called once after the timed loop, so it adds nothing to the measurement. The path must have 201
// entries, the 200 ancestors and the topic itself. The id is what tells the two topics apart,
// since they are furnished alike and all their sizes match.
void check(benchmark::State& state, const ConceptLoader& model, const ConceptChatModel& chat,
           const Uuid& id) {
    if (model.selection().nodeId() != id ||
        chat.chatMessages().size() != static_cast<std::size_t>(kChatTurns) ||
        model.selection().children().size() != static_cast<std::size_t>(kChildren) ||
        model.breadcrumb().size() != static_cast<std::size_t>(kDepth + 1))
        state.SkipWithError("the snapshot is not the topic's");
}

// The topic read again, unchanged: reads plus comparisons, no notifications.
void BM_ReloadSnapshot_Depth200(benchmark::State& state) {
    Model m;
    const Uuid id = store().deep;
    // The first load stays outside the loop, so that each timed read finds the same topic already
    // in place.
    m.model->load(id);
    m.finish();
    for (auto _ : state) {
        m.model->reloadSnapshot(id);
        m.finish();
    }
    check(state, *m.model, *m.chat, id);
}
BENCHMARK(BM_ReloadSnapshot_Depth200)->Unit(benchmark::kMillisecond);

// Switching between two such concepts: every property changes and notifies.
void BM_LoadSwitchingConcepts_Depth200(benchmark::State& state) {
    Model m;
    const Uuid ids[2] = {store().deep, store().deepSibling};
    int i = 0;
    for (auto _ : state) {
        // Flips i before using it: the first load is the sibling, the second the deep topic, and
        // the same one never comes twice in a row. After the loop i still names the last topic
        // loaded, which check() relies on.
        m.model->load(ids[i ^= 1]);
        m.finish();
    }
    check(state, *m.model, *m.chat, ids[i]);
}
BENCHMARK(BM_LoadSwitchingConcepts_Depth200)->Unit(benchmark::kMillisecond);

void BM_Ancestors_OneQuery_Depth200(benchmark::State& state) {
    // Taken before the loop, so that filling the store on its first use is not timed.
    SqliteNodeRepository& nodes = *store().nodes;
    for (auto _ : state) {
        auto chain = nodes.fetchAncestors(store().deep, 203);
        // The 200 entries are the levels at depths 0 to 199; the topic itself is not counted,
        // unlike in the breadcrumb.
        if (chain.size() != static_cast<std::size_t>(kDepth)) state.SkipWithError("wrong chain");
        benchmark::DoNotOptimize(chain);
    }
}
BENCHMARK(BM_Ancestors_OneQuery_Depth200)->Unit(benchmark::kMicrosecond);

void BM_Ancestors_StepByStep_Depth200(benchmark::State& state) {
    SqliteNodeRepository& nodes = *store().nodes;
    for (auto _ : state) {
        // Naming the base class turns off virtual dispatch for this call, so its general version
        // runs on the same SQLite repository. Without the qualifier this would time the override
        // again.
        auto chain = nodes.NodeRepository::fetchAncestors(store().deep, 203);
        if (chain.size() != static_cast<std::size_t>(kDepth)) state.SkipWithError("wrong chain");
        benchmark::DoNotOptimize(chain);
    }
}
BENCHMARK(BM_Ancestors_StepByStep_Depth200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Must live for as long as the benchmarks run, because the models' results reach this thread
    // as posted Qt events.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize takes the flags it knows out of argv; if anything else is left, the run ends with
    // 1 before a benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
