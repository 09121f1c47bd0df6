/*
 * Gives each editing test a fresh world to act on. Helpers write records straight through the real
 * repositories, a test then runs its use case, and the counting helpers or the repositories show
 * the result. All repositories share one controller, so what one writes the others and the raw
 * counts can see. `add` and `chat` move the shared clock forward; `board`, `version` and `quiz`
 * leave it where it is.
 */
#pragma once

// Every repository over one private in-memory store, a test clock, media folders in a temporary
// folder, and helpers to build boards and count what is stored.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_quiz_repository.h"
#include "data/search/sqlite_concept_search.h"
#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "domain/entities/errors.h"
#include "shared/task.h"
#include "support/node_repository_double.h"
#include "support/temp_home.h"

namespace kelvra::test::editing {

// A fixed start, so that every run sees the same times.
inline const TimePoint kT0 = fromReferenceSeconds(800000000.0);

using NodeRepositoryDouble = test::NodeRepositoryDouble;

// GoogleTest builds a new object for each test, so nothing stored carries over. The order of the
// members matters: each is initialised from ones declared above it, starting with the controller.
class EditingFixture : public ::testing::Test {
protected:
    std::shared_ptr<PersistenceController> controller = std::make_shared<PersistenceController>(true);
    ManualTimeSource clock{kT0};
    std::shared_ptr<SqliteConceptSearch> storeSearch = std::make_shared<SqliteConceptSearch>(controller);
    std::shared_ptr<SqliteNodeRepository> storeNodes =
        std::make_shared<SqliteNodeRepository>(controller, storeSearch);
    // Wraps `storeNodes` over the same data. A failure set here hits the use case under test but
    // not the helpers and checks that use `storeNodes` directly.
    std::shared_ptr<NodeRepositoryDouble> nodes = std::make_shared<NodeRepositoryDouble>(storeNodes);
    std::shared_ptr<SqliteGraphRepository> graphs = std::make_shared<SqliteGraphRepository>(controller);
    std::shared_ptr<SqliteNodeVersionRepository> versions =
        std::make_shared<SqliteNodeVersionRepository>(controller);
    std::shared_ptr<SqliteNoteRepository> notes = std::make_shared<SqliteNoteRepository>(controller, clock);
    std::shared_ptr<SqliteQuizRepository> quizzes = std::make_shared<SqliteQuizRepository>(controller, clock);
    std::shared_ptr<SqliteChatRepository> chats = std::make_shared<SqliteChatRepository>(controller);
    TempDir media;
    std::shared_ptr<FileMediaCleanupService> mediaCleanup = std::make_shared<FileMediaCleanupService>(
        std::vector<std::filesystem::path>{media / "video", media / "audio"});

    // Runs after the members are built, so the clean-up service already has these paths when the
    // folders are made.
    void SetUp() override {
        std::filesystem::create_directories(media / "video");
        std::filesystem::create_directories(media / "audio");
    }

    // A node stored under `parent` (a root when none), one second after the previous node.
    NodeInfo add(const std::string& title, const std::optional<NodeInfo>& parent = std::nullopt) {
        // Advancing first puts the first node at `kT0` plus one second. The depth comes from the
        // caller's copy of the parent, so a copy from before a move would give an outdated one.
        clock.advance(std::chrono::seconds(1));
        NodeInfo n = NodeInfo::makeNew(title, parent ? std::optional<Uuid>(parent->id) : std::nullopt,
                                       parent ? parent->depth + 1 : 0, clock.now());
        storeNodes->create(n);
        return n;
    }
    // A board record whose root is `root`.
    KnowledgeGraphInfo board(const NodeInfo& root, const std::string& title = "Board") {
        KnowledgeGraphInfo g;
        g.id = Uuid::random();
        g.rootNodeId = root.id;
        g.title = title;
        g.createdAt = g.updatedAt = clock.now();
        graphs->createGraph(g);
        return g;
    }
    void chat(const NodeInfo& n, const std::string& text) {
        clock.advance(std::chrono::seconds(1));
        chats->create(ChatMessage{Uuid::random(), n.id, ChatRole::user, text, clock.now(), {}});
    }
    // Stores the number exactly as given, without looking at existing versions; the caller keeps
    // numbers distinct.
    NodeVersionInfo version(const NodeInfo& n, std::int64_t number, bool pinned = false) {
        NodeVersionInfo v{Uuid::random(),         n.id,   number,     "t" + std::to_string(number), "c",
                          ChangeReason::userEdit, pinned, clock.now()};
        versions->create(v);
        return v;
    }
    void quiz(const NodeInfo& n) {
        quizzes->upsert(n.id, {QuizQuestion{"Q?", {"a", "b", "c"}, 1, "because"}}, "v1");
    }
    // A file in a media folder and its address.
    std::string mediaFile(const std::string& folder, const std::string& name) {
        const auto path = media / folder / name;
        // The temporary stream closes at the end of this statement, so the bytes are written
        // before the address is returned. The folder must be one made in `SetUp`, as opening a
        // stream creates no directories.
        std::ofstream(path) << "media";
        return "file://" + path.string();
    }
    std::int64_t rows(const std::string& table) {
        return controller->runUnitOfWork([&](StoreContext& ctx) {
            // A table name can't be a bound parameter, so it is joined into the text. The count
            // yields one row even for an empty table, so a single step is enough.
            auto q = ctx.prepare("SELECT count(*) FROM " + table);
            q.step();
            return q.integerOr(0, 0);
        });
    }
    std::int64_t rowsFor(const std::string& table, const Uuid& nodeId) {
        return controller->runUnitOfWork([&](StoreContext& ctx) {
            // Works only for tables with a `nodeId` column.
            auto q = ctx.prepare("SELECT count(*) FROM " + table + " WHERE nodeId = ?1");
            q.bindUuid(1, nodeId);
            q.step();
            return q.integerOr(0, 0);
        });
    }
};

// The error a call throws, or a failed expectation.
template <class E, class F>
E errorOf(F&& f) {
    // Only `E` and types derived from it are caught, and the result is a copy as `E`. Any other
    // exception passes through and fails the test.
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    // `ADD_FAILURE` records the failure but doesn't stop; with no `E` to return, the throw ends
    // the call.
    ADD_FAILURE() << "the expected error was not thrown";
    throw std::runtime_error("no error");
}

}  // namespace kelvra::test::editing
