#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/services/workspace/workspace_export.h"
#include "domain/entities/import_result.h"
#include "domain/entities/node_info.h"
#include "domain/repositories/chat_repository.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "domain/repositories/note_repository.h"
#include "domain/repositories/unit_of_work.h"
#include "domain/repositories/workspace_importer.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

// The one reader of workspace documents. Stores every map of a document as a new board under
// fresh identifiers, so the same file can be imported any number of times; nothing that exists
// is changed. Holds no state between calls; an import blocks, so callers run it on a worker.
class ImportService final : public WorkspaceImporter {
public:
    // The most bytes of each text field kept from a document; a longer text is cut at the last
    // whole character before the bound (an address that long is dropped instead).
    struct Bounds {
        static constexpr std::size_t title = 2048;
        static constexpr std::size_t shortText = 4096;  // preview hint, link title and platform
        static constexpr std::size_t icon = 256;
        static constexpr std::size_t address = 4096;      // a link or media address
        static constexpr std::size_t longText = 1 << 20;  // explanation, chat turn, note
    };

    // `mediaFolders`: the only folders a "file:" media address of a document may point into
    // (the application's video and audio folders); none keeps no local media at all.
    ImportService(std::shared_ptr<GraphRepository> graphRepository,
                  std::shared_ptr<NodeRepository> nodeRepository,
                  std::shared_ptr<ChatRepository> chatRepository,
                  std::shared_ptr<NoteRepository> noteRepository, std::shared_ptr<UnitOfWork> unitOfWork,
                  std::shared_ptr<const TimeSource> clock = {},
                  std::vector<std::filesystem::path> mediaFolders = {});

    // Reads the bytes, checks the version, then stores each map in document order as one
    // unit of store work: a failure leaves no board of this import behind. Each map is stored as
    // one tree under its root: a concept whose parent is no concept of the map, or whose parent
    // link closed a loop, hangs from the root, and every depth is counted from the root again. Throws
    // ImportError::malformed (also for a map whose concept identifiers repeat) and
    // ImportError::newerVersion without touching the store, and the store's RepositoryError
    // unchanged.
    ImportResult importWorkspace(std::string_view bytes) const override;
    // Reads the document map by map (WorkspaceJSON::decodeStreamed) twice: first to check all of
    // it (its version is last in the written form) without touching the store, then to store its
    // maps as one unit of store work. A document that reads differently the second time (the
    // digest of its bytes differs) fails as malformed, leaving none of its maps behind.
    ImportResult importWorkspace(const OpenSource& open, std::stop_token stop) const override;

    // Returns when the version parses as (major, minor) no newer than the supported 1.0;
    // throws ImportError::newerVersion(version, "1.0") otherwise.
    static void validateVersion(const std::string& version);

    // The node record of one document concept under its new identifier. The parent is the new
    // identifier of the document's parent, none when it names no concept of the map; the depth
    // is the document's until the map is stored. An unknown state becomes expanded with content
    // (even empty) and preview without; an unknown level counts as none; media addresses are
    // kept only when they are absolute http or https addresses, or "file:" addresses of a file
    // inside one of `mediaFolders`, and each kept one is marked ready; links pass the rule of
    // links a model proposes (http or https to allowed hosts, no repeats, at most five); texts
    // are cut to Bounds.
    static NodeInfo remap(const ExportedNode& node, const Uuid& id,
                          const std::unordered_map<Uuid, Uuid>& idMap,
                          const std::vector<std::filesystem::path>& mediaFolders = {});

private:
    struct MapCounts {
        Uuid graphId;
        std::int64_t nodeCount = 0;
        std::int64_t messageCount = 0;
        std::int64_t noteCount = 0;
    };
    using IdMap = std::unordered_map<Uuid, Uuid>;

    static IdMap makeIdMap(const ExportedMap& map);
    MapCounts importMap(const ExportedMap& map, const IdMap& idMap,
                        std::unordered_set<std::string>& usedTitles) const;

    std::shared_ptr<GraphRepository> graphRepository_;
    std::shared_ptr<NodeRepository> nodeRepository_;
    std::shared_ptr<ChatRepository> chatRepository_;
    std::shared_ptr<NoteRepository> noteRepository_;
    std::shared_ptr<UnitOfWork> unitOfWork_;
    std::shared_ptr<const TimeSource> clock_;
    std::vector<std::filesystem::path> mediaFolders_;
};

}  // namespace kelvra
