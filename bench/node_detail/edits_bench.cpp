// Edits through the concept's model: undoing the deletion of a 2,000-concept subtree (with a
// chat turn for each concept, and a note and a version for every tenth), written back in one unit
// of work; and a burst of 200 keystrokes in the note, 10 ms apart, which must cost one write.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>

#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_quiz_repository.h"
#include "data/persistence/sqlite_unit_of_work.h"
#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "domain/usecases/concept_records_use_case.h"
#include "domain/usecases/delete_node_use_case.h"
#include "domain/usecases/read_concept_use_case.h"
#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "presentation/viewmodels/node_detail/concept_notes_model.h"
#include "support/bench_store.h"

using namespace kelvra;

namespace {

// Both benchmarks run on an Edits fixture, which fills a temporary SQLite store and puts the
// loader, the notes model and the edits model over one selection and one thread pool. An edit
// starts on this thread, its store work can run on the pool, and finish() waits for that work and
// delivers the events posted back, so results are read after finish(). CountingNotes sits between
// the models and the note table and supplies the write count. A QCoreApplication has to exist on
// this thread before either benchmark runs, since event loops and posted events depend on it.
constexpr std::size_t kSubtree = 2000;

// Counts the note writes on their way to the store.
class CountingNotes final : public NoteRepository {
public:
    explicit CountingNotes(std::shared_ptr<NoteRepository> inner) : inner_(std::move(inner)) {}
    std::optional<std::string> fetchNote(const Uuid& id) override { return inner_->fetchNote(id); }
    std::vector<NoteRecord> fetchNotes(const std::vector<Uuid>& ids) override {
        return inner_->fetchNotes(ids);
    }
    void upsert(const Uuid& id, const std::string& content) override {
        ++writes;
        inner_->upsert(id, content);
    }
    // Bulk writes pass through uncounted: the counter covers single upserts and single deletions.
    void upsertAll(const std::vector<std::pair<Uuid, std::string>>& notes) override {
        inner_->upsertAll(notes);
    }
    void deleteNote(const Uuid& id) override {
        ++writes;
        inner_->deleteNote(id);
    }
    void deleteNotes(const std::vector<Uuid>& ids) override { inner_->deleteNotes(ids); }
    // Atomic because a save may run on a pool thread while the benchmark's thread resets or reads
    // the count.
    std::atomic<int> writes = 0;

private:
    std::shared_ptr<NoteRepository> inner_;
};

struct Edits {
    // Declared first because the members below are built from it, and so destroyed last, after the
    // repositories on its controller. Likewise the pool stands before the models that hold its
    // address.
    bench::TempStore temp;
    std::filesystem::path mediaFolder = temp.folder / "media";
    std::shared_ptr<SqliteNodeRepository> nodes = std::make_shared<SqliteNodeRepository>(temp.controller);
    std::shared_ptr<SqliteChatRepository> chats = std::make_shared<SqliteChatRepository>(temp.controller);
    std::shared_ptr<CountingNotes> notes =
        std::make_shared<CountingNotes>(std::make_shared<SqliteNoteRepository>(temp.controller));
    std::shared_ptr<SqliteNodeVersionRepository> versions =
        std::make_shared<SqliteNodeVersionRepository>(temp.controller);
    std::shared_ptr<SqliteQuizRepository> quizzes = std::make_shared<SqliteQuizRepository>(temp.controller);
    QThreadPool pool;
    std::unique_ptr<ConceptLoader> model;
    std::unique_ptr<ConceptNotesModel> noteModel;
    std::unique_ptr<ConceptEditsModel> editModel;
    NodeInfo root;
    Uuid subtree;

    Edits() {
        const TimePoint start = bench::boardStart();
        root = NodeInfo::makeNew("Top", std::nullopt, 0, start);
        nodes->create(root);
        // A board's tree (parents first) hung under the top concept: its first 2,000 concepts.
        std::vector<NodeInfo> tree = bench::makeBushyBoard(0, start);
        // Cutting the list still leaves a connected tree: with parents first, no kept concept
        // points at one that was cut off.
        tree.resize(kSubtree);
        tree[0].parentId = root.id;
        // Hanging the first concept under the top one moves the whole tree a level down, so each
        // depth grows by one to agree with the parent links.
        for (NodeInfo& n : tree) n.depth += 1;
        subtree = tree[0].id;
        nodes->bulkCreateNodes(tree);
        std::vector<ChatMessage> turns;
        for (std::size_t i = 0; i < tree.size(); ++i) {
            turns.push_back(
                ChatMessage{Uuid::random(), tree[i].id, ChatRole::user, std::string(200, 't'), start, {}});
            // Lets i = 0, 10, ... 1990 through, so 200 concepts get a note and a version, the
            // subtree's own top among them.
            if (i % 10) continue;
            notes->upsert(tree[i].id, std::string(300, 'n'));
            versions->create(NodeVersionInfo{Uuid::random(), tree[i].id, 1, tree[i].title,
                                             std::string(500, 'v'), ChangeReason::userEdit, false, start});
        }
        chats->bulkCreate(turns);
        // The 200 upserts above went through the counter too; they are setup and must not show up
        // in a measurement.
        notes->writes = 0;

        std::filesystem::create_directories(mediaFolder);
        NodeDetailDependencies d;
        d.read = std::make_shared<const ReadConceptUseCase>(
            SnapshotSources{nodes, chats, notes, versions, quizzes});
        d.pool = &pool;
        model = std::make_unique<ConceptLoader>(d);
        ConceptEditsDependencies e;
        e.deleteNode = std::make_shared<DeleteNodeUseCase>(
            nodes, chats, notes, versions, quizzes,
            std::make_shared<FileMediaCleanupService>(std::vector<std::filesystem::path>{mediaFolder}),
            std::make_shared<SqliteUnitOfWork>(temp.controller));
        e.pool = &pool;
        // Both models take the loader's own selection, so a load() through the loader is what
        // gives updateNote() its concept.
        editModel = std::make_unique<ConceptEditsModel>(model->selection(), e);
        noteModel = std::make_unique<ConceptNotesModel>(
            model->selection(), ConceptNotesDependencies{.records = std::make_shared<ConceptRecordsUseCase>(
                                                             notes, quizzes, versions),
                                                         .versioning = nullptr,
                                                         .timers = nullptr,
                                                         .pool = &pool,
                                                         .log = nullptr});
    }
    // Delivering a posted result can start another job, which posts a result of its own, so a
    // single wait and delivery may not be enough; four rounds follow a chain of up to four such
    // steps. Timers do not fire in here, so a delayed save needs an event loop to run first.
    void finish() {
        for (int round = 0; round < 4; ++round) {
            pool.waitForDone();
            QCoreApplication::sendPostedEvents();
        }
    }
};

// Only the undo is timed: from the call to the restored concept being selected.
void BM_UndoDelete_2000NodeSubtree(benchmark::State& state) {
    Edits e;
    int restored = 0;
    QObject::connect(e.editModel.get(), &ConceptEditsModel::selectNodeRequested, [&] { ++restored; });
    for (auto _ : state) {
        state.PauseTiming();
        // Each round deletes the subtree that the round before restored, so the deletion must be
        // complete, with its undo pending, before the clock starts again.
        e.editModel->deleteNode(e.subtree);
        e.finish();
        if (!e.editModel->pendingDeleteUndo()) state.SkipWithError("the deletion failed");
        state.ResumeTiming();
        e.editModel->undoDelete();
        // Stays inside the timed part: without it the clock could stop while the undo's work was
        // still on the pool, and the next deletion would meet a half-restored subtree.
        e.finish();
    }
    // With 5 iterations the signal must have come exactly 5 times, and the store must again count
    // 2,000 nodes from the subtree's top.
    if (restored != static_cast<int>(state.iterations()) || e.nodes->countNodes(e.subtree) != kSubtree)
        state.SkipWithError("the subtree did not come back whole");
    state.counters["nodes"] = static_cast<double>(kSubtree);
}
BENCHMARK(BM_UndoDelete_2000NodeSubtree)->Unit(benchmark::kMillisecond)->Iterations(5);

// 200 keystrokes 10 ms apart on the real timers, then the pause: the time is what the keystrokes
// cost the GUI thread; "writes" is the number of note writes the burst made.
void BM_NoteBurst_200Keystrokes10msApart(benchmark::State& state) {
    Edits e;
    e.model->load(e.subtree);
    e.finish();
    // Kept across iterations, so the note grows to 200, 400 and then 600 characters and every
    // keystroke passes a text that differs from the one before.
    std::string text;
    double writes = 0;
    for (auto _ : state) {
        e.notes->writes = 0;
        std::chrono::nanoseconds spent{0};
        for (int key = 0; key < 200; ++key) {
            text.push_back(static_cast<char>('a' + key % 26));
            const auto before = std::chrono::steady_clock::now();
            e.noteModel->updateNote(text);
            spent += std::chrono::steady_clock::now() - before;
            // An event loop rather than a sleep, so timers and posted results can run between
            // keystrokes and a save that fires too early is counted. These 10 ms stay out of
            // `spent`.
            QEventLoop wait;
            QTimer::singleShot(10, &wait, &QEventLoop::quit);
            wait.exec();
        }
        QEventLoop pause;
        // Waits longer than the save delay, so that the save held back since the last keystroke
        // has started before finish() waits for it.
        QTimer::singleShot(ConceptNotesModel::kNoteSaveDelay + std::chrono::milliseconds(100), &pause,
                           &QEventLoop::quit);
        pause.exec();
        e.finish();
        writes = e.notes->writes;
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
    }
    if (writes != 1) state.SkipWithError("the burst did not make exactly one write");
    state.counters["writes"] = writes;
}
// Manual time makes the framework use the sum given to SetIterationTime. The count is fixed
// because an iteration takes over 2 s of real time (200 times 10 ms) while the measured part is
// far smaller, and a count chosen from that part could make the run very long.
BENCHMARK(BM_NoteBurst_200Keystrokes10msApart)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(3);

}  // namespace
