/*
 * Puts a layer of spies between the import service and real SQLite repositories, so a test can see
 * the order of the service's store calls and break one of them. The spies pass an operation name
 * to one shared hook, which records it and may throw; otherwise the call goes on to the repository
 * behind. The repositories and the unit of work all sit on one controller, so they see the same
 * data. A test that uses `graphs`, `nodes`, `chats` or `notes` directly goes round the spies,
 * leaving `calls` and the failure countdown untouched.
 */
#pragma once

// The import service over a private in-memory store, every repository behind a spy that counts
// calls and can fail a chosen operation.

#include <functional>
#include <memory>
#include <string>

#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_unit_of_work.h"
#include "data/services/workspace/import_service.h"
#include "data/services/workspace/workspace_json.h"
#include "domain/entities/errors.h"
#include "shared/task.h"
#include "support/node_repository_double.h"
#include "workspace_fixtures.h"

namespace kelvra::test {

// Sees every store call by its operation name before it is made; may throw to fail it.
using StoreCallHook = std::function<void(const std::string& operation)>;

// Forwards each call unchanged under the member's own name. The hook runs first, so when it throws
// the inner repository is not reached and the exception goes straight to the caller.
class SpyGraphs final : public GraphRepository {
public:
    SpyGraphs(std::shared_ptr<GraphRepository> inner, StoreCallHook hook)
        : inner_(std::move(inner)), hook_(std::move(hook)) {}
    void createGraph(const KnowledgeGraphInfo& g) override {
        hook_("createGraph");
        inner_->createGraph(g);
    }
    std::optional<KnowledgeGraphInfo> fetchGraph(const Uuid& id) override {
        hook_("fetchGraph");
        return inner_->fetchGraph(id);
    }
    std::vector<KnowledgeGraphInfo> fetchAllGraphs() override {
        hook_("fetchAllGraphs");
        return inner_->fetchAllGraphs();
    }
    std::int64_t countGraphs() override {
        hook_("countGraphs");
        return inner_->countGraphs();
    }
    void updateGraph(const KnowledgeGraphInfo& g) override {
        hook_("updateGraph");
        inner_->updateGraph(g);
    }
    void updateBoardConfig(const Uuid& id, const std::optional<BoardConfig>& c, TimePoint t) override {
        hook_("updateBoardConfig");
        inner_->updateBoardConfig(id, c, t);
    }
    bool updateGraphTitle(const Uuid& id, const std::string& t) override {
        hook_("updateGraphTitle");
        return inner_->updateGraphTitle(id, t);
    }
    bool deleteGraph(const Uuid& id) override {
        hook_("deleteGraph");
        return inner_->deleteGraph(id);
    }
    std::optional<ViewportState> fetchViewportState(const Uuid& id) override {
        hook_("fetchViewportState");
        return inner_->fetchViewportState(id);
    }
    void saveViewportState(const ViewportState& s) override {
        hook_("saveViewportState");
        inner_->saveViewportState(s);
    }

private:
    std::shared_ptr<GraphRepository> inner_;
    StoreCallHook hook_;
};

// The node store, its calls told to `hook` by the name of the member function.
inline std::shared_ptr<NodeRepositoryDouble> spyNodes(std::shared_ptr<NodeRepository> inner,
                                                      StoreCallHook hook) {
    auto spy = std::make_shared<NodeRepositoryDouble>(std::move(inner));
    // The hook moves into the listener, so the double owns it and does not depend on this
    // function's argument after the return.
    spy->onCall([hook = std::move(hook)](const NodeRepositoryDouble::Call& call) {
        hook(std::string(call.operation));
    });
    return spy;
}

// Operation names here differ from the member names: `create` reports "createMessage" and
// `bulkCreate` reports "bulkCreateMessages", and a test must use those in `failOn`. Both overloads
// of `fetchMessages` share one name, as do both of `deleteMessages`, so a countdown runs across
// the two forms together.
class SpyChats final : public ChatRepository {
public:
    SpyChats(std::shared_ptr<ChatRepository> inner, StoreCallHook hook)
        : inner_(std::move(inner)), hook_(std::move(hook)) {}
    void create(const ChatMessage& m) override {
        hook_("createMessage");
        inner_->create(m);
    }
    void bulkCreate(const std::vector<ChatMessage>& m) override {
        hook_("bulkCreateMessages");
        inner_->bulkCreate(m);
    }
    std::vector<ChatMessage> fetchMessages(const Uuid& id) override {
        hook_("fetchMessages");
        return inner_->fetchMessages(id);
    }
    std::vector<ChatMessage> fetchMessages(const std::vector<Uuid>& ids) override {
        hook_("fetchMessages");
        return inner_->fetchMessages(ids);
    }
    std::int64_t deleteMessages(const Uuid& id) override {
        hook_("deleteMessages");
        return inner_->deleteMessages(id);
    }
    std::int64_t deleteMessages(const std::vector<Uuid>& ids) override {
        hook_("deleteMessages");
        return inner_->deleteMessages(ids);
    }

private:
    std::shared_ptr<ChatRepository> inner_;
    StoreCallHook hook_;
};

// `upsert` and `upsertAll` report "upsertNote" and "upsertNotes". The single and the bulk form
// keep separate names throughout, so a test can tell which one the service chose.
class SpyNotes final : public NoteRepository {
public:
    SpyNotes(std::shared_ptr<NoteRepository> inner, StoreCallHook hook)
        : inner_(std::move(inner)), hook_(std::move(hook)) {}
    std::optional<std::string> fetchNote(const Uuid& id) override {
        hook_("fetchNote");
        return inner_->fetchNote(id);
    }
    std::vector<NoteRecord> fetchNotes(const std::vector<Uuid>& ids) override {
        hook_("fetchNotes");
        return inner_->fetchNotes(ids);
    }
    void upsert(const Uuid& id, const std::string& c) override {
        hook_("upsertNote");
        inner_->upsert(id, c);
    }
    void upsertAll(const std::vector<std::pair<Uuid, std::string>>& n) override {
        hook_("upsertNotes");
        inner_->upsertAll(n);
    }
    void deleteNote(const Uuid& id) override {
        hook_("deleteNote");
        inner_->deleteNote(id);
    }
    void deleteNotes(const std::vector<Uuid>& ids) override {
        hook_("deleteNotes");
        inner_->deleteNotes(ids);
    }

private:
    std::shared_ptr<NoteRepository> inner_;
    StoreCallHook hook_;
};

// Reports the start of a unit of work, not its end. "perform" therefore comes before the names of
// the calls made inside the block, and a failure on "perform" means the block never runs.
class SpyUnit final : public UnitOfWork {
public:
    SpyUnit(std::shared_ptr<UnitOfWork> inner, StoreCallHook hook)
        : inner_(std::move(inner)), hook_(std::move(hook)) {}
    void perform(const std::function<void()>& block) override {
        hook_("perform");
        inner_->perform(block);
    }

private:
    std::shared_ptr<UnitOfWork> inner_;
    StoreCallHook hook_;
};

// Members are initialised in the order they stand: the repositories need `controller`, `notes`
// also needs `clock`, and `service` needs all of them and `hook`. Moving one above what it uses
// would read an object not yet built.
struct ImportStore {
    ImportStore() = default;
    // `hook` captures `this`, so a copy's service would still record into the `calls` of the store
    // it was copied from.
    ImportStore(const ImportStore&) = delete;
    ImportStore& operator=(const ImportStore&) = delete;

    std::shared_ptr<PersistenceController> controller = std::make_shared<PersistenceController>(true);
    std::shared_ptr<ManualTimeSource> clock = std::make_shared<ManualTimeSource>(utc("2026-02-01T09:00:00Z"));
    std::shared_ptr<SqliteGraphRepository> graphs = std::make_shared<SqliteGraphRepository>(controller);
    std::shared_ptr<SqliteNodeRepository> nodes = std::make_shared<SqliteNodeRepository>(controller);
    std::shared_ptr<SqliteChatRepository> chats = std::make_shared<SqliteChatRepository>(controller);
    std::shared_ptr<SqliteNoteRepository> notes = std::make_shared<SqliteNoteRepository>(controller, *clock);

    // Every store call the service makes, in order; `failOn` names an operation that throws on
    // its `failAtCall`-th use.
    std::vector<std::string> calls;
    std::string failOn;
    int failAtCall = 1;
    // The name is recorded before the check, so the failing call is in `calls` too. Only matching
    // names count down: with `failOn` "createMessage" and `failAtCall` 3, the count goes 2, 1, 0
    // and the third use throws. Later uses take it below zero and pass, so a store fails once
    // unless the test sets `failAtCall` again.
    StoreCallHook hook = [this](const std::string& op) {
        calls.push_back(op);
        if (op == failOn && --failAtCall == 0) throw RepositoryError::persistenceError("disk full");
    };

    // Each spy holds its own copy of `hook`, but every copy points back to this store, so all of
    // them fill one list and share one countdown.
    ImportService service{std::make_shared<SpyGraphs>(graphs, hook),
                          spyNodes(nodes, hook),
                          std::make_shared<SpyChats>(chats, hook),
                          std::make_shared<SpyNotes>(notes, hook),
                          std::make_shared<SpyUnit>(std::make_shared<SqliteUnitOfWork>(controller), hook),
                          clock,
                          {"/home/ada/.local/share/media/video", "/home/ada/.local/share/media/audio"}};

    // The service is given encoded text, not the struct, so the writer's rules apply first:
    // fractions of a second, for example, are already gone.
    ImportResult import(const WorkspaceExport& doc) {
        return service.importWorkspace(WorkspaceJSON::encode(doc));
    }

    // SQL cannot bind a table name as a parameter, so it is joined into the text and callers pass
    // fixed names. The query goes to the controller directly and does not show up in `calls`. An
    // aggregate without grouping gives exactly one row, even for an empty table, so one step is
    // enough.
    std::int64_t rows(const std::string& table) {
        return controller->runUnitOfWork([&](StoreContext& ctx) {
            auto q = ctx.prepare("SELECT count(*) FROM " + table);
            q.step();
            return q.integerOr(0, 0);
        });
    }
    std::int64_t allRows() {
        return rows("KnowledgeGraph") + rows("Node") + rows("ChatMessage") + rows("Note");
    }
};

// The exception of type E that `f` throws, or nothing.
template <class E, class F>
std::optional<E> errorOf(F&& f) {
    // Only E and types derived from it are caught, and a derived exception is cut down to its E
    // part by the copy. Anything else passes through and fails the test.
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    return std::nullopt;
}

// A document of the given maps as the writer makes it.
inline WorkspaceExport documentOf(std::vector<ExportedMap> maps) {
    return WorkspaceExport::make(std::move(maps), utc("2025-06-01T00:00:00Z"), "1.0");
}

}  // namespace kelvra::test
