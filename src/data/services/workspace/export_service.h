#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "data/services/workspace/workspace_export.h"
#include "data/services/workspace/workspace_json.h"
#include "domain/entities/app_settings.h"
#include "domain/entities/map_snapshot.h"
#include "domain/entities/node_info.h"
#include "domain/repositories/chat_repository.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "domain/repositories/note_repository.h"
#include "domain/repositories/workspace_exporter.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

// The one writer of board documents (workspace, board and course JSON) and of the Markdown
// outline; every one of them is made from MapSnapshots. A value over four repositories with no
// state of its own: copies are interchangeable and several calls may run at once. Every call
// blocks on the store, so callers run it on a worker. Nothing is ever written to the store.
//
// Store failures pass through unchanged (RepositoryError); ExportError says what else went
// wrong. Each call writes a few one-line traces, each beginning "🔀 [EXPORT] ".
class ExportService final : public WorkspaceExporter {
public:
    // The global settings, read afresh on each call that needs them (the program passes
    // AppSettingsStore::load).
    using SettingsLoader = std::function<AppSettings()>;
    // Receives each trace line, without a line feed.
    using TraceSink = std::function<void(std::string_view line)>;
    // The most concepts a capped snapshot reads.
    static constexpr std::int64_t kSnapshotLimit = 2000;
    // How many concepts a course resolves at the same time.
    static constexpr int kResolverWidth = 4;

    struct Options {
        SettingsLoader loadSettings;              // none: the default settings
        std::shared_ptr<const TimeSource> clock;  // none: the system clock
        TraceSink trace;                          // none: standard output
    };

    ExportService(std::shared_ptr<GraphRepository> graphRepository,
                  std::shared_ptr<NodeRepository> nodeRepository,
                  std::shared_ptr<ChatRepository> chatRepository,
                  std::shared_ptr<NoteRepository> noteRepository, Options options = {});

    // Marks each stored board of `graphIds` as imported from a bought course. A board that is
    // not stored, or that cannot be read or saved, is skipped; nothing is thrown.
    void markPurchasedCourses(const std::vector<Uuid>& graphIds) const override;

    // The board read from `rootNodeId` (none: the board's root) down, in five store reads: the
    // board, the start concept, the subtree, the chat turns and the notes. The start concept need
    // not belong to the board. ExportError::missingRoot(graphId) when the board is not stored,
    // has no root and none was named, or the start concept is not stored.
    MapSnapshot fetchMap(const Uuid& graphId, const std::optional<Uuid>& rootNodeId = std::nullopt,
                         Extent extent = Extent::capped) const override;

    // Every board that has a root, most recently changed first, each read whole, as one workspace
    // document. Board records with a repeated id count once; boards without a root are skipped.
    // ExportError::emptyWorkspace when no board is left; any board's failure (a root that names
    // no concept: missingRoot) ends the export without a document.
    std::string exportWorkspace(const Progress& onProgress = {}) const override;
    using SkipHandler = std::function<void(const KnowledgeGraphInfo& board)>;
    // As above, except that a board whose root concept is missing is handed to `onMissingRoot`
    // and left out instead of ending the export (none: it ends the export, as above).
    std::string exportWorkspace(const Progress& onProgress, const SkipHandler& onMissingRoot) const override;
    // The same document handed to `sink` in pieces as it is made: the boards are read and written
    // one at a time, so no more than one board is held at once. `stop` ends it between boards
    // with CancellationError. A failure may come after some pieces went to the sink.
    void writeWorkspace(const WorkspaceJSON::Sink& sink, const Progress& onProgress,
                        const SkipHandler& onMissingRoot, std::stop_token stop = {}) const;
    // One board read whole, as a workspace document with one map.
    std::string exportBoardJSON(const Uuid& graphId) const override;

    // The outline of the board from `rootNodeId` (none: the root) down: a heading per concept
    // (one "#" for the start concept, one more per level below it, at most six), its explanation
    // and its note as "> " lines; flagged concepts below the start concept are left out with
    // their subtrees. The text ends with a line feed.
    std::string exportMarkdown(const Uuid& graphId,
                               const std::optional<Uuid>& rootNodeId = std::nullopt) const override;

    // The concepts of the board's course, the root first, then in the order the course walk
    // finds them: the root always belongs; another concept belongs when its flag is set and its
    // parent belongs. A board made before concepts carried the flag (no concept below the root
    // has it stored) gives the whole tree; a board whose user cleared every flag below the root
    // gives the root alone.
    std::vector<NodeInfo> includedCourseNodes(const Uuid& graphId) const override;
    // The course document: one map of the course's concepts (in snapshot order, as stored),
    // their chat turns and no notes, since notes are private. With a resolver the root, then
    // every other concept of the course (at most kResolverWidth at a time), is replaced by what
    // it returns; a returned concept whose id is not of the course is left out. Without
    // `includeMedia` no concept carries a media address.
    std::string exportCourseJSON(const Uuid& graphId, bool includeMedia,
                                 const MediaResolver& resolveMedia = {}) const override;
    // The style phrase of the board's effective video options (the board's override, else the
    // global settings): the style's prompt tokens, the mood phrase and the custom prompt as
    // stored, the empty ones left out, joined with ", ". A board that is missing or cannot be
    // read counts as one without an override. Never fails.
    std::string resolvedVideoStyleTokens(const std::optional<Uuid>& graphId) const override;

    // The application's version text, written into every document ("0" when the build has none).
    static std::string appVersion();
    // `buildVersion`, or "0" when it is empty.
    static std::string appVersionFrom(std::string_view buildVersion);

    // The map of a snapshot: the start concept as the root, every other concept in snapshot
    // order, every chat turn, and every note under a fresh identifier.
    static ExportedMap exportedMap(const MapSnapshot& snapshot);

private:
    struct CourseSelection;
    CourseSelection selectCourse(const MapSnapshot& snapshot) const;
    std::string encode(std::vector<ExportedMap> maps) const;
    void trace(std::string_view line) const;

    std::shared_ptr<GraphRepository> graphRepository_;
    std::shared_ptr<NodeRepository> nodeRepository_;
    std::shared_ptr<ChatRepository> chatRepository_;
    std::shared_ptr<NoteRepository> noteRepository_;
    Options options_;
};

}  // namespace kelvra
