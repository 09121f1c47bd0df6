#pragma once

// Every repository over one private in-memory store, the real preference file of the test's
// home, a fake of the board locks, and helpers to build boards.

#include <gtest/gtest.h>

#include <QTest>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_quiz_repository.h"
#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "domain/entities/errors.h"
#include "domain/usecases/board_library_use_case.h"
#include "presentation/viewmodels/workspace/board_lock_gate.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "shared/task.h"
#include "support/faulty_graph_repository.h"
#include "support/node_repository_double.h"
#include "support/task_waits.h"
#include "support/temp_home.h"

namespace kelvra::test::library {

inline const TimePoint kT0 = fromReferenceSeconds(800000000.0);

// Holds a store call until the test opens it. Records that the call came.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    // Runs this thread's events (timers, deliveries) until the call is held.
    bool awaitEntered() {
        return QTest::qWaitFor([this] { return entered(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false, entered_ = false;
};

// Board locks without an owner check: answers as told, and like the lock manager stores the lock
// on the board's root and lifts or restores it for the run before telling observers.
class FakeLockGate final : public BoardLockGate {
public:
    FakeLockGate(std::shared_ptr<GraphRepository> graphs, std::shared_ptr<NodeRepository> nodes)
        : graphs_(std::move(graphs)), nodes_(std::move(nodes)) {}

    struct Call {
        bool locked;
        Uuid boardId;
        std::string title;
    };
    bool answer = true;
    std::vector<Call> calls;

    const std::set<Uuid>& sessionUnlockedBoardIds() const override { return lifted_; }
    void setLocked(bool locked, const Uuid& boardId, const std::string& title, Completion done) override {
        calls.push_back({locked, boardId, title});
        if (answer) {
            storeLock(boardId, locked);
            if (locked) {
                lifted_.erase(boardId);
            } else {
                lifted_.insert(boardId);
            }
            emit locksChanged();
        }
        if (done) done(answer);
    }
    // The lock lifted for this run (or taken back), as an owner check or a relock would do it.
    void setLifted(std::set<Uuid> ids) {
        lifted_ = std::move(ids);
        emit locksChanged();
    }
    // Stores a lock on the board's root without telling anyone.
    void storeLock(const Uuid& boardId, bool locked) {
        auto board = graphs_->fetchGraph(boardId);
        if (!board || !board->rootNodeId) return;
        auto root = nodes_->fetch(*board->rootNodeId);
        if (!root) return;
        root->isLocked = locked;
        nodes_->update(*root);
    }

private:
    std::shared_ptr<GraphRepository> graphs_;
    std::shared_ptr<NodeRepository> nodes_;
    std::set<Uuid> lifted_;
};

class LibraryFixture : public ::testing::Test {
protected:
    ~LibraryFixture() override { test::settle(); }

    std::shared_ptr<PersistenceController> controller = std::make_shared<PersistenceController>(true);
    ManualTimeSource clock{kT0};
    std::shared_ptr<SqliteNodeRepository> storeNodes = std::make_shared<SqliteNodeRepository>(controller);
    std::shared_ptr<SqliteGraphRepository> storeGraphs = std::make_shared<SqliteGraphRepository>(controller);
    std::shared_ptr<NodeRepositoryDouble> nodes = std::make_shared<NodeRepositoryDouble>(storeNodes);
    // Reads every row of the boards searched through `nodes`.
    std::shared_ptr<NodeStoreScan> search = std::make_shared<NodeStoreScan>(nodes);
    std::shared_ptr<FaultyGraphRepository> graphs = std::make_shared<FaultyGraphRepository>(storeGraphs);
    // The boards and their roots, over the two repositories above.
    std::shared_ptr<const BoardLibraryUseCase> boards =
        std::make_shared<const BoardLibraryUseCase>(graphs, nodes);
    std::shared_ptr<SqliteNodeVersionRepository> versions =
        std::make_shared<SqliteNodeVersionRepository>(controller);
    std::shared_ptr<SqliteNoteRepository> notes = std::make_shared<SqliteNoteRepository>(controller, clock);
    std::shared_ptr<SqliteQuizRepository> quizzes = std::make_shared<SqliteQuizRepository>(controller, clock);
    std::shared_ptr<SqliteChatRepository> chats = std::make_shared<SqliteChatRepository>(controller);
    TempDir media;
    std::shared_ptr<FileMediaCleanupService> mediaCleanup = std::make_shared<FileMediaCleanupService>(
        std::vector<std::filesystem::path>{media / "video", media / "audio"});
    std::shared_ptr<UserDefaultsPreferenceStore> preferences =
        std::make_shared<UserDefaultsPreferenceStore>();
    FakeLockGate locks{storeGraphs, storeNodes};

    // A node stored under `parent` (a root when none), one second after the previous node.
    NodeInfo add(const std::string& title, const std::optional<NodeInfo>& parent = std::nullopt,
                 const std::string& content = {}) {
        clock.advance(std::chrono::seconds(1));
        NodeInfo n = NodeInfo::makeNew(title, parent ? std::optional<Uuid>(parent->id) : std::nullopt,
                                       parent ? parent->depth + 1 : 0, clock.now());
        if (!content.empty()) n.content = content;
        storeNodes->create(n);
        return n;
    }
    // A board record whose root is `root` (none: a board without a root), updated now.
    KnowledgeGraphInfo board(const std::optional<NodeInfo>& root, const std::string& title = "Board") {
        clock.advance(std::chrono::seconds(1));
        KnowledgeGraphInfo g;
        g.id = Uuid::random();
        if (root) g.rootNodeId = root->id;
        g.title = title;
        g.createdAt = g.updatedAt = clock.now();
        storeGraphs->createGraph(g);
        return g;
    }
    // The library model over these repositories, with a short pause before searches.
    std::unique_ptr<SidebarViewModel> makeSidebarModel(
        WorkspaceManager& workspace, std::chrono::milliseconds delay = std::chrono::milliseconds(20)) {
        return std::make_unique<SidebarViewModel>(
            boards, SearchGraphUseCase(graphs, nodes, search),
            DeleteBoardUseCase(graphs, nodes, chats, notes, versions, quizzes, mediaCleanup), workspace,
            locks, delay);
    }
    // A board with a root concept titled `rootTitle`.
    KnowledgeGraphInfo boardWithRoot(const std::string& rootTitle, const std::string& boardTitle = "Board") {
        return board(add(rootTitle), boardTitle);
    }
};

}  // namespace kelvra::test::library
