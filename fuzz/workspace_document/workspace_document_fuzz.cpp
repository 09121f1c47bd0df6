// A workspace document as the import reads it, into a store in memory: whatever the document
// says, each imported map must be one tree under its board's root, with depths counted from it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_unit_of_work.h"
#include "data/services/workspace/import_service.h"
#include "domain/entities/import_error.h"

namespace {

// Members are initialised in the order they are declared, so the controller exists before the
// repositories and the service that take it. All of them share that one controller, which is what
// lets graphs and nodes see what the service has just imported.
struct Store {
    std::shared_ptr<kelvra::PersistenceController> controller =
        std::make_shared<kelvra::PersistenceController>(true);
    std::shared_ptr<kelvra::SqliteGraphRepository> graphs =
        std::make_shared<kelvra::SqliteGraphRepository>(controller);
    std::shared_ptr<kelvra::SqliteNodeRepository> nodes =
        std::make_shared<kelvra::SqliteNodeRepository>(controller);
    kelvra::ImportService service{
        graphs,
        nodes,
        std::make_shared<kelvra::SqliteChatRepository>(controller),
        std::make_shared<kelvra::SqliteNoteRepository>(controller, kelvra::SystemTimeSource::shared()),
        std::make_shared<kelvra::SqliteUnitOfWork>(controller),
        {},
        {"/home/fuzz/.local/share/media/video", "/home/fuzz/.local/share/media/audio"}};
};

// Every concept of the board hangs from its root, one level below its parent.
void checkBoard(Store& store, const kelvra::Uuid& graphId, std::int64_t imported) {
    const auto board = store.graphs->fetchGraph(graphId);
    if (!board || !board->rootNodeId) std::abort();
    // A tree of n nodes is at most n - 1 levels deep, so imported + 1 lies past both its size and
    // its deepest level: 4 for a board of 3 concepts.
    const auto nodes = store.nodes->fetchNodes(*board->rootNodeId, 0, imported + 1);
    // Depths are gathered before any is checked, since a child may come before its parent in the
    // list.
    std::unordered_map<kelvra::Uuid, std::int64_t> depth;
    for (const auto& n : nodes) depth.emplace(n.id, n.depth);
    for (const auto& n : nodes) {
        if (n.id == *board->rootNodeId) {
            if (n.depth != 0 || n.parentId) std::abort();
            continue;
        }
        // contains() comes before operator[], which would otherwise insert depth 0 for an unknown
        // parent and let a child at depth 1 through. As a parent must be exactly one level up, no
        // loop of parents can pass.
        if (!n.parentId || !depth.contains(*n.parentId) || depth[*n.parentId] + 1 != n.depth) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Kept for the whole process, so a run must leave no boards behind for the next.
    static Store store;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kelvra::ImportResult result;
    try {
        result = store.service.importWorkspace(bytes);
    } catch (const kelvra::ImportError&) {
        return 0;  // refused as a whole: nothing stored
    }
    std::int64_t stored = 0;
    for (const auto& graphId : result.importedGraphIds) {
        const std::int64_t count = store.nodes->countNodes(*store.graphs->fetchGraph(graphId)->rootNodeId);
        stored += count;
        checkBoard(store, graphId, count);
    }
    // Boards of 3 and 4 concepts must be reported as 7 imported.
    if (stored != result.nodesImported) std::abort();
    for (const auto& graphId : result.importedGraphIds) store.graphs->deleteGraph(graphId);
    return 0;
}
