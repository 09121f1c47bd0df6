/*
 * Puts the models together from scripted services and real stores, so a test can steer each answer
 * and then read what was stored. A test arranges answers on the book, the teacher or the knowledge
 * service, starts a run, waits for a phase and then for idle, and compares afterwards. Book
 * queries run off the test's thread, which is why the counters in the scripted service sit behind
 * a mutex. The services outlive a set of models: a test may call makeModels again, and call
 * counts, log entries and stored boards carry over.
 */
#pragma once

// What the Teach Me model tests stand on: the real teach-board use case over the real node and
// board stores on a temporary file, a scripted model (usecases_teach), a scripted hosted-book
// service, a canvas refresh that counts and a library that notes what it would list.

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/persistence/sqlite_graph_repository.h"
#include "domain/entities/backend_error.h"
#include "domain/entities/errors.h"
#include "domain/repositories/diagnostic_log.h"
#include "domain/usecases/board_library_use_case.h"
#include "support/recording_log.h"
#include "support/slow_build.h"
#include "support/task_waits.h"
#include "teach_me/owned_teach_me.h"
#include "usecases_teach/teach_fixture.h"

namespace kelvra::test {

using MyBook = KnowledgeAPI::MyBook;

// The defaults make a book that can be taught at once; pass "archived" as the status to reach the
// refusal and restore paths.
inline MyBook myBook(std::string id, std::string title, std::string status = "active",
                     std::string role = "owner") {
    MyBook b;
    b.id = std::move(id);
    b.title = std::move(title);
    b.status = std::move(status);
    b.role = std::move(role);
    return b;
}

inline KnowledgeAPI::Book bookRecord(std::string id, std::string title, std::string status = "draft") {
    KnowledgeAPI::Book b;
    b.id = std::move(id);
    b.title = std::move(title);
    b.status = std::move(status);
    return b;
}

// The hosted-book service: queries go to a ScriptedBook (recording the book asked), the library
// and restores answer from a little state or a scripted action.
class ScriptedKnowledge final : public KnowledgeAPI {
public:
    // The book is shared with the fixture, so answers a test scripts on it later still reach the
    // queries made here.
    explicit ScriptedKnowledge(std::shared_ptr<ScriptedBook> book) : book_(std::move(book)) {}

    // When set, these replace the answers from library_. They are read without the lock, so set
    // them before starting the call they should answer.
    std::function<std::vector<MyBook>(std::stop_token)> onMyBooks;
    std::function<bool(const std::string&, std::stop_token)> onRestore;

    void setLibrary(std::vector<MyBook> books) {
        std::lock_guard lock(mutex_);
        library_ = std::move(books);
    }
    int myBooksCalls() const {
        std::lock_guard lock(mutex_);
        return myBooksCalls_;
    }
    int restoreCalls() const {
        std::lock_guard lock(mutex_);
        return restoreCalls_;
    }
    // Returns a copy made under the lock, so a test can walk through it while a run is still
    // adding queries.
    std::vector<std::string> queriedBooks() const {
        std::lock_guard lock(mutex_);
        return queriedBooks_;
    }
    // How many passages the last query asked for.
    std::int64_t lastTopK() const {
        std::lock_guard lock(mutex_);
        return lastTopK_;
    }

    // The upload calls refuse, so a test that strayed into an upload would get an error and not an
    // invented answer.
    Book createDraft(const std::string&, const std::optional<std::string>&, const std::optional<std::string>&,
                     const std::optional<std::string>&, std::stop_token) override {
        throw BackendError::invalidRequest();
    }
    ChunkUploadAnswer uploadChunks(const std::string&, std::int64_t, const std::vector<std::string>&,
                                   const std::string&, bool, std::stop_token) override {
        throw BackendError::invalidRequest();
    }
    Book getBook(const std::string&, std::stop_token) override { throw BackendError::invalidRequest(); }
    bool restore(const std::string& bookId, std::stop_token stop) override {
        {
            // The count goes up in a lock of its own, released before the scripted action runs. An
            // action may then wait at a gate while the test reads restoreCalls(), and the mutex,
            // which is not recursive, can be taken again below.
            std::lock_guard lock(mutex_);
            ++restoreCalls_;
        }
        if (onRestore) return onRestore(bookId, stop);
        std::lock_guard lock(mutex_);
        // Only an archived entry with this id changes. An unknown id changes nothing and still
        // answers true.
        for (auto& b : library_)
            if (b.id == bookId && b.status == "archived") b.status = "active";
        return true;
    }
    std::vector<MyBook> myBooks(std::stop_token stop) override {
        {
            // Counted before the action, so a load that throws is counted too.
            std::lock_guard lock(mutex_);
            ++myBooksCalls_;
        }
        if (onMyBooks) return onMyBooks(stop);
        std::lock_guard lock(mutex_);
        return library_;
    }
    QueryOutcome query(const std::string& bookId, const std::string& question, std::int64_t topK,
                       std::stop_token stop) override {
        {
            // Recorded before the book is asked, so a query that fails or is held at a gate is
            // already listed. The passage count stops here: the scripted book gets just the
            // question.
            std::lock_guard lock(mutex_);
            queriedBooks_.push_back(bookId);
            lastTopK_ = topK;
        }
        return book_->query(question, stop);
    }

private:
    std::shared_ptr<ScriptedBook> book_;
    mutable std::mutex mutex_;
    std::vector<MyBook> library_;
    int myBooksCalls_ = 0;
    int restoreCalls_ = 0;
    std::vector<std::string> queriedBooks_;
    std::int64_t lastTopK_ = 0;
};

// The board store, able to refuse the creation of a board.
class SwitchableGraphs final : public GraphRepository {
public:
    explicit SwitchableGraphs(std::shared_ptr<GraphRepository> inner) : inner_(std::move(inner)) {}
    bool refuseCreate = false;

    void createGraph(const KnowledgeGraphInfo& graph) override {
        // Thrown before the inner store is called, so a refused board leaves no row behind. The
        // other calls pass straight through.
        if (refuseCreate) throw RepositoryError::persistenceError("disk full");
        inner_->createGraph(graph);
    }
    std::optional<KnowledgeGraphInfo> fetchGraph(const Uuid& id) override { return inner_->fetchGraph(id); }
    std::vector<KnowledgeGraphInfo> fetchAllGraphs() override { return inner_->fetchAllGraphs(); }
    std::int64_t countGraphs() override { return inner_->countGraphs(); }
    void updateGraph(const KnowledgeGraphInfo& graph) override { inner_->updateGraph(graph); }
    void updateBoardConfig(const Uuid& id, const std::optional<BoardConfig>& config, TimePoint at) override {
        inner_->updateBoardConfig(id, config, at);
    }
    bool updateGraphTitle(const Uuid& id, const std::string& title) override {
        return inner_->updateGraphTitle(id, title);
    }
    bool deleteGraph(const Uuid& id) override { return inner_->deleteGraph(id); }
    std::optional<ViewportState> fetchViewportState(const Uuid& id) override {
        return inner_->fetchViewportState(id);
    }
    void saveViewportState(const ViewportState& state) override { inner_->saveViewportState(state); }

private:
    std::shared_ptr<GraphRepository> inner_;
};

class TeachMeFixture : public TeachFixture, public OwnedTeachMe {
public:
    using Phase = TeachMePhase;

    // Without a canvas the refresh callback stays empty, and a start is then refused with a
    // message.
    TeachMeModels makeModels(bool withCanvas = true, TeachBoardSettings settings = {}) {
        TeachMeDependencies d;
        d.knowledge = knowledge;
        // The use case gets the teacher that `model` points to now. A test that puts in a new
        // teacher has to call makeModels afterwards.
        d.useCase = std::make_shared<const TeachBoardUseCase>(model, nodes, knowledge, prompts,
                                                              std::move(settings), clock);
        d.boards = std::make_shared<const BoardLibraryUseCase>(graphs, nullptr);
        if (withCanvas)
            d.refreshCurrentGraph = [this] {
                // Notes how many titles the model holds at the refresh, which shows at which
                // concept it came. The check on runModel covers a call before own() has set the
                // pointer.
                std::lock_guard lock(refreshMutex);
                refreshes.push_back(runModel ? runModel->createdTitles().size() : 0);
            };
        // Reads the stored boards at the moment of the call, so a test can tell whether the run's
        // writes were finished by then.
        d.boardsChanged = [this] { libraryReads.push_back(boards()); };
        d.now = [] { return kNow; };
        d.log = log;
        return makeTeachMeModels(std::move(d));
    }

    void SetUp() override { own(makeModels()); }
    // The order matters: reset cancels what is running, settle lets the tasks end, and the models
    // go last. The callbacks capture this fixture, so none may still be due when its members are
    // destroyed.
    void TearDown() override {
        if (vm) vm->reset();
        settle();
        vm.reset();
    }

    // A tree of questions: "Q" with `fanout` children "Q.1"… down to `depth` levels, each node
    // titled after its question.
    void scriptTree(const std::string& question, int fanout, int depth) {
        // At depth 0 the list stays empty and the node is a leaf. Fanout 4 and depth 2 give 1 + 4
        // + 16 = 21 questions.
        std::vector<std::string> children;
        if (depth > 0)
            for (int i = 1; i <= fanout; ++i) children.push_back(question + "." + std::to_string(i));
        model->answer(question, reply(question, "About " + question + " [p1].", children));
        for (const auto& c : children) scriptTree(c, fanout, depth - 1);
    }

    // A draft from an upload, with or without a picked file.
    void useDraft(std::optional<std::string> pickedFile, std::string id = "draft-1",
                  std::string title = "Draft") {
        vm->setDraft(bookRecord(std::move(id), std::move(title)));
        vm->setPickedFilePath(std::move(pickedFile));
    }

    // Returns as soon as the phase is seen, when the run may still be finishing its work. Follow
    // it with waitIdle before reading the final state. False means the time ran out.
    bool waitForPhase(Phase::Kind kind, int timeoutMs = 20000) {
        return QTest::qWaitFor([&] { return vm->phase().kind == kind; }, scaledWait(timeoutMs));
    }
    bool waitIdle() {
        return QTest::qWaitFor([&] { return !models().isBusy(); }, scaledWait(20000));
    }
    std::vector<KnowledgeGraphInfo> boards() { return graphStore->fetchAllGraphs(); }

    // The declaration order is needed: `graphs` wraps graphStore in its own initializer, so
    // graphStore has to be built first.
    std::shared_ptr<SqliteGraphRepository> graphStore = std::make_shared<SqliteGraphRepository>(controller);
    std::shared_ptr<SwitchableGraphs> graphs = std::make_shared<SwitchableGraphs>(graphStore);
    std::shared_ptr<ScriptedKnowledge> knowledge = std::make_shared<ScriptedKnowledge>(book);
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::mutex refreshMutex;
    std::vector<std::size_t> refreshes;  // the number of created titles at each canvas refresh
    // The stored boards at each call of boardsChanged (the library reading them again).
    std::vector<std::vector<KnowledgeGraphInfo>> libraryReads;
};

}  // namespace kelvra::test
