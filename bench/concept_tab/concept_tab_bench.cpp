// The Concept tab offscreen over the selected concept's models, the concept and its turns read from
// a store: the whole tab built and laid out with 300 stored chat turns; one streamed piece of a
// reply under them (handed to the tab's chat list); one keystroke of find over a 50 KB explanation
// and 200 turns.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QThreadPool>
#include <memory>

#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_quiz_repository.h"
#include "domain/usecases/read_concept_use_case.h"
#include "presentation/design/design_environment.h"
#include "presentation/viewmodels/node_detail/concept_chat_model.h"
#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/node_detail/concept_generation_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "presentation/viewmodels/node_detail/concept_media_model.h"
#include "presentation/views/concept/concept_chat_list.h"
#include "presentation/views/concept/concept_tab.h"
#include "support/bench_store.h"
#include "support/qt_bench_main.h"

using namespace kelvra;

namespace {

// Measures the Concept tab over a real SQLite store in a temporary place. The helpers make up
// turns and an explanation; Concept writes them to the store, builds the models around one shared
// selection and loads the concept through the loader. openTab then puts a tab over those models
// and settles it, so each benchmark starts from a page that is laid out. Building the tab is timed
// in the first benchmark and is only preparation in the other two, which time a change followed by
// settle. The Concept has to outlive its tab.
ChatMessage turn(ChatRole role, std::string text, int index) {
    // The second id, the concept's, stays empty here and is filled in by Concept once the concept
    // exists. The index in seconds gives each turn a later time than the one before, so the
    // conversation has a definite order.
    return ChatMessage{
        Uuid::random(), Uuid(), role, std::move(text), bench::boardStart() + std::chrono::seconds(index), {}};
}

std::vector<ChatMessage> turns(int count) {
    std::vector<ChatMessage> out;
    for (int i = 0; i < count; ++i) {
        // Even places are questions and odd ones answers: 300 turns make 150 of each, starting
        // with a question and ending with an answer.
        if (i % 2 == 0) {
            out.push_back(
                turn(ChatRole::user, "How does the cell make energy, step " + std::to_string(i) + "?", i));
        } else {
            out.push_back(
                turn(ChatRole::assistant,
                     "Mitochondria turn **glucose** and *oxygen* into ATP. The cell uses it for `work`, "
                     "and each of the three stages releases a little of the energy. Step " +
                         std::to_string(i) + ".",
                     i));
        }
    }
    return out;
}

// Repeats the section whole until at least the given number of bytes is reached, so the text can
// be longer by up to one section.
std::string explanationOf(std::size_t bytes) {
    const std::string section =
        "## How the cell makes energy\n\n"
        "Mitochondria turn **glucose** and *oxygen* into ATP, the cell's `energy currency`. The process has "
        "three "
        "stages, and each one releases a little of the energy stored in the bonds of the sugar molecule.\n\n"
        "- Needs oxygen\n- Releases carbon dioxide\n\n"
        "> Energy is neither created nor destroyed.\n\n";
    std::string out;
    while (out.size() < bytes) out += section;
    return out;
}

// Lays the tab out as a shown window would.
void settle() {
    // Posted events go first, which covers results and layout requests waiting for this thread;
    // processEvents then handles the remaining work, such as painting, and what the first step set
    // off.
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// The concept's models over a store holding one concept with its explanation and turns, the
// concept loaded.
struct Concept {
    // Declared first so that it is destroyed last, after the repositories that work on its
    // controller.
    bench::TempStore temp;
    std::shared_ptr<SqliteNodeRepository> nodes = std::make_shared<SqliteNodeRepository>(temp.controller);
    std::shared_ptr<SqliteChatRepository> chats = std::make_shared<SqliteChatRepository>(temp.controller);
    QThreadPool pool;
    SelectedConcept selection;
    std::unique_ptr<ConceptLoader> loader;
    std::unique_ptr<ConceptGenerationModel> generation;
    std::unique_ptr<ConceptChatModel> chat;
    std::unique_ptr<ConceptMediaModel> media;
    std::unique_ptr<ConceptEditsModel> edits;

    Concept(std::optional<std::string> content, std::vector<ChatMessage> conversation) {
        NodeDetailDependencies d;
        // Reads through the same node and chat repositories that are written to below. The chat
        // model gets this same use case, so loader and chat see one store.
        d.read = std::make_shared<const ReadConceptUseCase>(
            SnapshotSources{nodes, chats, std::make_shared<SqliteNoteRepository>(temp.controller),
                            std::make_shared<SqliteNodeVersionRepository>(temp.controller),
                            std::make_shared<SqliteQuizRepository>(temp.controller)});
        d.selection = &selection;
        d.pool = &pool;
        loader = std::make_unique<ConceptLoader>(d);
        ConceptGenerationDependencies g;
        g.pool = &pool;
        generation = std::make_unique<ConceptGenerationModel>(selection, std::move(g));
        ConceptChatDependencies c;
        c.read = d.read;
        c.pool = &pool;
        chat = std::make_unique<ConceptChatModel>(selection, std::move(c));
        ConceptMediaDependencies m;
        m.pool = &pool;
        media = std::make_unique<ConceptMediaModel>(selection, std::move(m));
        ConceptEditsDependencies e;
        e.pool = &pool;
        edits = std::make_unique<ConceptEditsModel>(selection, std::move(e));

        // The concept is created before its turns, since they take its id. The conversation was
        // passed by value, so setting the ids changes only this copy.
        NodeInfo cells = NodeInfo::makeNew("Cells", std::nullopt, 0, bench::boardStart());
        cells.content = std::move(content);
        nodes->create(cells);
        for (ChatMessage& m : conversation) m.nodeId = cells.id;
        chats->bulkCreate(conversation);
        // The load does its reading on the pool. Waiting lets that work end, and settle then
        // delivers what it posted to this thread; without both steps a tab could be opened over a
        // concept that is not there yet.
        loader->load(cells.id);
        pool.waitForDone();
        settle();
    }
    // The models go in reverse order of their making, while the selection they refer to is still
    // alive. The wait then lets work left on the pool finish before the repositories and the store
    // go.
    ~Concept() {
        edits.reset();
        media.reset();
        chat.reset();
        generation.reset();
        loader.reset();
        pool.waitForDone();
    }
    // Lends the models without giving up ownership, so the result is usable only while this
    // Concept lives.
    ConceptTabModels models() {
        return {.selection = selection,
                .loader = *loader,
                .generation = *generation,
                .chat = *chat,
                .media = *media,
                .edits = *edits};
    }
};

std::unique_ptr<ConceptTab> openTab(DesignEnvironment& design, Concept& shown) {
    auto tab = std::make_unique<ConceptTab>(design, shown.models(), 440, std::function<void()>{},
                                            ConceptTabServices{});
    tab->resize(440, 900);
    tab->show();
    settle();
    return tab;
}

void BM_ChatOf300TurnsBuilt(benchmark::State& state) {
    DesignEnvironment design;
    Concept shown(std::string("Cells are the smallest unit of life."), turns(300));
    // The store is filled and the concept loaded before this loop, so an iteration covers making,
    // showing and settling the tab, but not reading the turns. Taking it down happens with the
    // clock stopped.
    for (auto _ : state) {
        auto tab = openTab(design, shown);
        benchmark::DoNotOptimize(tab->chatList()->rowCount());
        state.PauseTiming();
        tab.reset();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChatOf300TurnsBuilt)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StreamedPieceUnder300Turns(benchmark::State& state) {
    DesignEnvironment design;
    Concept shown(std::nullopt, turns(300));
    auto tab = openTab(design, shown);
    ConceptChatList& list = *tab->chatList();
    // Starts the reply empty before the count is taken, so rows built for its start are not
    // charged to the pieces that follow.
    list.setStreamingReply(QString());
    settle();
    const int built = list.rowsBuilt();
    QString reply;
    for (auto _ : state) {
        // Each piece adds 7 characters and the whole reply so far is handed over, so by the 200th
        // iteration the text is 1,400 characters long.
        reply += QStringLiteral("energy ");
        list.setStreamingReply(reply);
        settle();
    }
    // A total over the whole run, not per piece; 0 means that no piece caused a row to be built.
    state.counters["turns_rebuilt"] = list.rowsBuilt() - built;
}
BENCHMARK(BM_StreamedPieceUnder300Turns)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_FindKeystroke50KBAnd200Turns(benchmark::State& state) {
    DesignEnvironment design;
    Concept shown(explanationOf(50 * 1024), turns(200));
    auto tab = openTab(design, shown);
    // Two letters typed onwards and one taken back, then round again. Neighbouring queries differ,
    // also from the last to the first, so setText changes the field each time; the same text twice
    // would start no new search.
    const QString queries[] = {QStringLiteral("ce"), QStringLiteral("cel"), QStringLiteral("cell"),
                               QStringLiteral("cel")};
    std::size_t i = 0;
    for (auto _ : state) {
        tab->searchField()->setText(queries[i++ % 4]);
        settle();
    }
}
BENCHMARK(BM_FindKeystroke50KBAnd200Turns)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

KELVRA_WIDGETS_BENCHMARK_MAIN()
