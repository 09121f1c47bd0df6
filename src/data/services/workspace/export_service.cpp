/*
 * Turns stored boards into workspace JSON. fetchMap reads one board into a snapshot, exportedMap
 * reshapes that into the document's form, and WorkspaceJSON encodes it, either at once for a
 * single board or map by map through a stream writer for the whole workspace. The string form of
 * the workspace export is the streamed one collected in memory, so both follow the same rules for
 * skipping and failing. Marking purchased courses stands apart from this path and updates board
 * records in the store.
 */
#include "data/services/workspace/export_service.h"

#include <cstdio>
#include <limits>
#include <unordered_set>
#include <utility>

#include "data/services/workspace/workspace_json.h"
#include "domain/entities/export_error.h"

#ifndef KELVRA_VERSION
// Lets the file build without a version from the build system; appVersionFrom then turns the empty
// text into "0".
#define KELVRA_VERSION ""
#endif

namespace kelvra {

ExportService::ExportService(std::shared_ptr<GraphRepository> graphRepository,
                             std::shared_ptr<NodeRepository> nodeRepository,
                             std::shared_ptr<ChatRepository> chatRepository,
                             std::shared_ptr<NoteRepository> noteRepository, Options options)
    : graphRepository_(std::move(graphRepository)),
      nodeRepository_(std::move(nodeRepository)),
      chatRepository_(std::move(chatRepository)),
      noteRepository_(std::move(noteRepository)),
      options_(std::move(options)) {
    if (!options_.clock) {
        // The aliasing constructor with an empty owner gives a pointer that is not null but owns
        // nothing, so the shared clock is never deleted from here.
        options_.clock = std::shared_ptr<const TimeSource>(std::shared_ptr<const TimeSource>{},
                                                           &SystemTimeSource::shared());
    }
}

void ExportService::trace(std::string_view line) const {
    if (options_.trace) {
        options_.trace(line);
        return;
    }
    std::string out(line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);  // one write: lines of concurrent calls stay whole
    std::fflush(stdout);
}

MapSnapshot ExportService::fetchMap(const Uuid& graphId, const std::optional<Uuid>& rootNodeId,
                                    Extent extent) const {
    std::optional<KnowledgeGraphInfo> graph = graphRepository_->fetchGraph(graphId);
    if (!graph) throw ExportError::missingRoot(graphId);
    // A start named by the caller wins over the board's root, so a board without a root can still
    // be read from a given concept.
    const std::optional<Uuid> startId = rootNodeId ? rootNodeId : graph->rootNodeId;
    if (!startId) throw ExportError::missingRoot(graphId);
    trace("🔀 [EXPORT] BFS start: graph=" + graphId.toString() + ", root=" + startId->toString());

    // Fetched on its own before the subtree, so that a start that is not stored is reported as
    // missingRoot and not as a board without concepts.
    std::optional<NodeInfo> start = nodeRepository_->fetch(*startId);
    if (!start) throw ExportError::missingRoot(graphId);

    const std::int64_t limit =
        extent == Extent::whole ? std::numeric_limits<std::int64_t>::max() : kSnapshotLimit;
    MapSnapshot snapshot;
    snapshot.nodes = nodeRepository_->fetchNodes(*startId, 0, limit);
    trace("🔀 [EXPORT] BFS done: " + std::to_string(snapshot.nodes.size()) + " nodes for graph " +
          graphId.toString());

    // With no concepts there is nothing to look up, and both further store reads are spared.
    if (!snapshot.nodes.empty()) {
        std::vector<Uuid> ids;
        ids.reserve(snapshot.nodes.size());
        for (const NodeInfo& n : snapshot.nodes) ids.push_back(n.id);
        snapshot.chatMessages = chatRepository_->fetchMessages(ids);
        snapshot.notes = noteRepository_->fetchNotes(ids);
    }
    // Moved only now, since the graph's root was needed above to choose the start.
    snapshot.graph = std::move(*graph);
    snapshot.root = std::move(*start);
    return snapshot;
}

ExportedMap ExportService::exportedMap(const MapSnapshot& snapshot) {
    ExportedMap map;
    map.root = ExportedNode::from(snapshot.root);
    map.nodes.reserve(snapshot.nodes.size());
    for (const NodeInfo& n : snapshot.nodes) {
        // The start concept is already the map's root; without this test it would appear twice
        // whenever the subtree reading returns it too.
        if (n.id != snapshot.root.id) map.nodes.push_back(ExportedNode::from(n));
    }
    map.chatMessages.reserve(snapshot.chatMessages.size());
    for (const ChatMessage& m : snapshot.chatMessages)
        map.chatMessages.push_back(ExportedChatMessage::from(m));
    map.notes.reserve(snapshot.notes.size());
    // Each note gets a new random identifier, so two exports of the same board differ in their
    // note ids.
    for (const NoteRecord& n : snapshot.notes) map.notes.push_back(ExportedNote::from(n, Uuid::random()));
    return map;
}

std::string ExportService::encode(std::vector<ExportedMap> maps) const {
    return WorkspaceJSON::encode(WorkspaceExport::make(std::move(maps), options_.clock->now(), appVersion()));
}

std::string ExportService::exportWorkspace(const Progress& onProgress) const {
    // The empty handler means that a board whose root concept is missing ends the export.
    return exportWorkspace(onProgress, {});
}

std::string ExportService::exportWorkspace(const Progress& onProgress,
                                           const SkipHandler& onMissingRoot) const {
    std::string document;
    // The pieces gather in a local string, so a failure halfway throws it away and the caller
    // never gets part of a document. No stop token is passed, so this form cannot be cancelled.
    writeWorkspace([&document](std::string_view piece) { document.append(piece); }, onProgress,
                   onMissingRoot);
    return document;
}

void ExportService::writeWorkspace(const WorkspaceJSON::Sink& sink, const Progress& onProgress,
                                   const SkipHandler& onMissingRoot, std::stop_token stop) const {
    const std::vector<KnowledgeGraphInfo> records = graphRepository_->fetchAllGraphs();
    if (records.empty()) throw ExportError::emptyWorkspace();

    std::vector<const KnowledgeGraphInfo*> boards;
    std::unordered_set<Uuid> seen;
    for (const KnowledgeGraphInfo& g : records) {
        // insert reports true only for an id not seen before, so the first record of a repeated id
        // is kept and the order stays. The pointers lead into records, which must outlive the loop
        // below.
        if (seen.insert(g.id).second) boards.push_back(&g);
    }
    trace("🔀 [EXPORT] " + std::to_string(records.size()) + " graph records → " +
          std::to_string(boards.size()) + " unique");

    // Made with the first map: a workspace without one writes nothing.
    std::optional<WorkspaceJSON::StreamWriter> writer;
    const auto total = static_cast<std::int64_t>(boards.size());
    for (std::int64_t i = 0; i < total; ++i) {
        // Looked at once before each board: a stop that comes while a board is being read or
        // written takes effect at the next one, and after the last board it has none.
        throwIfCancelled(stop);
        const KnowledgeGraphInfo& board = *boards[static_cast<std::size_t>(i)];
        if (board.rootNodeId) {
            std::optional<ExportedMap> map;
            try {
                map = exportedMap(fetchMap(board.id, std::nullopt, Extent::whole));
            } catch (const ExportError& e) {
                // Only a missing root with a handler present is forgiven. Any other failure, or
                // the same one without a handler, leaves the loop. After a forgiven one map stays
                // empty, so nothing of that board is written.
                if (!onMissingRoot || e.kind() != ExportError::Kind::missingRoot) throw;
                onMissingRoot(board);
            }
            if (map) {
                // The export time is taken here once, for the whole document. If the first of
                // three boards has no root, the writer is made at the second.
                if (!writer) writer.emplace(sink, options_.clock->now(), appVersion());
                writer->map(*map);
            }
        }
        // Skipped boards count as well, so three boards, one of them without a root, still report
        // 1, 2 and 3 of 3.
        if (onProgress) onProgress(i + 1, total);
    }
    if (!writer) throw ExportError::emptyWorkspace();
    // Reached only when no board ended the export; after a throw or a stop, the sink keeps the
    // pieces it already received and this step is missing.
    writer->finish();
}

std::string ExportService::exportBoardJSON(const Uuid& graphId) const {
    std::vector<ExportedMap> maps;
    // Read whole, not capped, and without a skip handler: a missing root is thrown to the caller.
    maps.push_back(exportedMap(fetchMap(graphId, std::nullopt, Extent::whole)));
    return encode(std::move(maps));
}

std::string ExportService::appVersion() {
    return appVersionFrom(KELVRA_VERSION);
}

std::string ExportService::appVersionFrom(std::string_view buildVersion) {
    return buildVersion.empty() ? std::string("0") : std::string(buildVersion);
}

void ExportService::markPurchasedCourses(const std::vector<Uuid>& graphIds) const {
    for (const Uuid& id : graphIds) {
        // The try sits inside the loop so that one failing board does not keep the later ones from
        // being marked.
        try {
            auto graph = graphRepository_->fetchGraph(id);
            if (!graph) continue;
            graph->isPurchasedCourse = true;
            graphRepository_->updateGraph(*graph);
        } catch (...) {
            // A board that cannot be marked stays an ordinary board; the import stands.
        }
    }
}

}  // namespace kelvra
