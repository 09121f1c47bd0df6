#include "domain/usecases/delete_board_use_case.h"

#include <string>
#include <utility>
#include <vector>

#include "domain/entities/errors.h"
#include "domain/usecases/delete_node_use_case.h"
#include "shared/task.h"

namespace kelvra {

DeleteBoardUseCase::DeleteBoardUseCase(
    std::shared_ptr<GraphRepository> graphRepository, std::shared_ptr<NodeRepository> nodeRepository,
    std::shared_ptr<ChatRepository> chatRepository, std::shared_ptr<NoteRepository> noteRepository,
    std::shared_ptr<NodeVersionRepository> versionRepository, std::shared_ptr<QuizRepository> quizRepository,
    std::shared_ptr<MediaCleanupService> mediaCleanup, std::shared_ptr<UnitOfWork> unitOfWork,
    std::shared_ptr<DiagnosticLog> logger)
    : graphRepository_(std::move(graphRepository)),
      nodeRepository_(std::move(nodeRepository)),
      chatRepository_(std::move(chatRepository)),
      noteRepository_(std::move(noteRepository)),
      versionRepository_(std::move(versionRepository)),
      quizRepository_(std::move(quizRepository)),
      mediaCleanup_(std::move(mediaCleanup)),
      unitOfWork_(std::move(unitOfWork)),
      logger_(std::move(logger)) {}

bool DeleteBoardUseCase::execute(const Uuid& graphId) const {
    const auto graph = graphRepository_->fetchGraph(graphId);
    if (!graph) return false;
    // Every node of the board, also past the first 2,000, so that nothing of an oversized board
    // is left behind.
    std::vector<NodeInfo> nodes;
    if (graph->rootNodeId) nodes = fetchWholeSubtree(*nodeRepository_, *graph->rootNodeId);
    std::vector<Uuid> ids;
    ids.reserve(nodes.size());
    for (const auto& n : nodes) ids.push_back(n.id);

    bool deleted = false;
    RemovalStep step = RemovalStep::chatTurns;
    try {
        runRemovals(unitOfWork_.get(), logger_.get(), "Board not deleted: a removal failed",
                    "Board " + graphId.toString(), step, [&] {
                        removeConceptRecords(*chatRepository_, *noteRepository_, *versionRepository_,
                                             *quizRepository_, ids, step);
                        if (graph->rootNodeId) {
                            step = RemovalStep::concepts;
                            nodeRepository_->deleteNode(*graph->rootNodeId);
                        }
                        step = RemovalStep::boardRecord;
                        deleted = graphRepository_->deleteGraph(graphId);
                    });
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        // Every removal was undone with the failing one: the whole board is kept, which the
        // refusal says. Without a unit of work what went before stays gone: the failure as it is.
        if (!unitOfWork_) throw;
        throw DeletionRefusedError::boardRemovalFailed(removalRecord(step));
    }
    // Only once the store has kept the deletion: until then the nodes point at their files.
    deleteMedia(nodes, "Board " + graphId.toString());
    return deleted;
}

std::size_t DeleteBoardUseCase::executeAll(const std::vector<Uuid>& graphIds, std::stop_token stop,
                                           const std::function<void(std::size_t)>& progress) const {
    std::size_t deleted = 0;
    if (!unitOfWork_) {
        for (const Uuid& id : graphIds) {
            throwIfCancelled(stop);
            try {
                if (execute(id)) ++deleted;
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception&) {
                // A board that cannot be deleted stays; the others still go.
            }
            if (progress) progress(deleted);
        }
        return deleted;
    }
    // Only what the media cleanup reads is kept of the nodes until the store has kept the work.
    std::vector<NodeInfo> withMedia;
    unitOfWork_->perform([&] {
        std::vector<Uuid> boards;
        std::vector<Uuid> roots;
        for (const Uuid& id : graphIds) {
            throwIfCancelled(stop);
            const auto graph = graphRepository_->fetchGraph(id);
            if (!graph) continue;
            boards.push_back(id);
            if (!graph->rootNodeId) continue;
            roots.push_back(*graph->rootNodeId);
            const std::vector<NodeInfo> nodes = fetchWholeSubtree(*nodeRepository_, *graph->rootNodeId, stop);
            std::vector<Uuid> ids;
            ids.reserve(nodes.size());
            for (const auto& n : nodes) {
                ids.push_back(n.id);
                if (!n.videoTutorialURL && !n.audioNarrationURL) continue;
                NodeInfo media;
                media.id = n.id;
                media.videoTutorialURL = n.videoTutorialURL;
                media.audioNarrationURL = n.audioNarrationURL;
                withMedia.push_back(std::move(media));
            }
            RemovalStep step = RemovalStep::chatTurns;
            removeConceptRecords(*chatRepository_, *noteRepository_, *versionRepository_, *quizRepository_,
                                 ids, step);
        }
        nodeRepository_->deleteSubtrees(roots, stop);
        for (const Uuid& id : boards) {
            throwIfCancelled(stop);
            if (graphRepository_->deleteGraph(id)) ++deleted;
            if (progress) progress(deleted);
        }
    });
    deleteMedia(withMedia, std::to_string(graphIds.size()) + " board(s)");
    return deleted;
}

void DeleteBoardUseCase::deleteMedia(const std::vector<NodeInfo>& nodes, const std::string& subject) const {
    // A file a stored concept still points at (another copy of the board) stays; when the stored
    // addresses cannot be read, every file stays.
    if (const auto stored = storedMediaAddresses(*nodeRepository_, logger_.get(), subject, nodes))
        mediaCleanup_->deleteMedia(nodes, *stored);
}

}  // namespace kelvra
