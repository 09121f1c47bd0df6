#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/knowledge_graph_info.h"
#include "domain/entities/map_snapshot.h"
#include "domain/entities/node_info.h"
#include "shared/uuid.h"

namespace kelvra {

// Reads boards for an export and writes them as documents: workspace, board and course JSON and
// the Markdown outline. Every call blocks on the store, so callers run it on a worker; several
// calls may run at once and nothing is ever written to the store (except markPurchasedCourses).
// Store failures pass through unchanged (RepositoryError); ExportError says what else went wrong.
class WorkspaceExporter {
public:
    // Gives the concept that a course exports in place of the one it is handed (the publishing
    // flow uploads local media and returns the concept with the uploaded addresses). Called from
    // several threads at once; it handles its own failures.
    using MediaResolver = std::function<NodeInfo(const NodeInfo&)>;
    // (boards handled, boards in all) after each board of a workspace export.
    using Progress = std::function<void(std::int64_t done, std::int64_t total)>;
    // Told of a board that was left out of a document.
    using SkipHandler = std::function<void(const KnowledgeGraphInfo& board)>;

    // How much of a subtree a snapshot reads. Documents that must give every concept back (the
    // workspace and board exports, and so the backups) read all of it; the rendered exports and
    // the course stop at a bound of concepts, the first by depth and creation time.
    enum class Extent { capped, whole };

    virtual ~WorkspaceExporter() = default;

    // Marks each stored board of `graphIds` as imported from a bought course. A board that is
    // not stored, or that cannot be read or saved, is skipped; nothing is thrown.
    virtual void markPurchasedCourses(const std::vector<Uuid>& graphIds) const = 0;

    // The board read from `rootNodeId` (none: the board's root) down. ExportError::missingRoot
    // when the board is not stored, has no root and none was named, or the start concept is not
    // stored.
    virtual MapSnapshot fetchMap(const Uuid& graphId, const std::optional<Uuid>& rootNodeId = std::nullopt,
                                 Extent extent = Extent::capped) const = 0;

    // Every board that has a root as one workspace document. ExportError::emptyWorkspace when no
    // board is left; any board's failure ends the export without a document.
    virtual std::string exportWorkspace(const Progress& onProgress = {}) const = 0;
    // As above, except that a board whose root concept is missing is handed to `onMissingRoot`
    // and left out instead of ending the export (none: it ends the export, as above).
    virtual std::string exportWorkspace(const Progress& onProgress,
                                        const SkipHandler& onMissingRoot) const = 0;
    // One board read whole, as a workspace document with one map.
    virtual std::string exportBoardJSON(const Uuid& graphId) const = 0;
    // The outline of the board from `rootNodeId` (none: the root) down, ending with a line feed.
    virtual std::string exportMarkdown(const Uuid& graphId,
                                       const std::optional<Uuid>& rootNodeId = std::nullopt) const = 0;

    // The concepts of the board's course, the root first.
    virtual std::vector<NodeInfo> includedCourseNodes(const Uuid& graphId) const = 0;
    // The course document: the course's concepts and their chat turns, no notes. With a resolver
    // every concept is replaced by what it returns; without `includeMedia` no concept carries a
    // media address.
    virtual std::string exportCourseJSON(const Uuid& graphId, bool includeMedia,
                                         const MediaResolver& resolveMedia = {}) const = 0;
    // The style phrase of the board's effective video options. Never fails.
    virtual std::string resolvedVideoStyleTokens(const std::optional<Uuid>& graphId) const = 0;
};

}  // namespace kelvra
