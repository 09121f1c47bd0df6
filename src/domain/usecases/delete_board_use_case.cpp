#include "domain/usecases/delete_board_use_case.h"

#include <utility>
#include <vector>

#include "domain/usecases/delete_node_use_case.h"

namespace kelvra {

DeleteBoardUseCase::DeleteBoardUseCase(std::shared_ptr<GraphRepository> graphRepository,
                                       std::shared_ptr<NodeRepository> nodeRepository,
                                       std::shared_ptr<ChatRepository> chatRepository,
                                       std::shared_ptr<NoteRepository> noteRepository,
                                       std::shared_ptr<NodeVersionRepository> versionRepository,
                                       std::shared_ptr<QuizRepository> quizRepository,
                                       std::shared_ptr<MediaCleanupService> mediaCleanup)
    : graphRepository_(std::move(graphRepository)),
      nodeRepository_(std::move(nodeRepository)),
      chatRepository_(std::move(chatRepository)),
      noteRepository_(std::move(noteRepository)),
      versionRepository_(std::move(versionRepository)),
      quizRepository_(std::move(quizRepository)),
      mediaCleanup_(std::move(mediaCleanup)) {}

bool DeleteBoardUseCase::execute(const Uuid& graphId) const {
    const auto graph = graphRepository_->fetchGraph(graphId);
    if (!graph) return false;
    if (graph->rootNodeId) {
        // Every node of the board, also past the first 2,000, so that nothing of an oversized
        // board is left behind.
        const std::vector<NodeInfo> nodes = fetchWholeSubtree(*nodeRepository_, *graph->rootNodeId);
        mediaCleanup_->deleteMedia(nodes);
        if (!nodes.empty()) {
            std::vector<Uuid> ids;
            ids.reserve(nodes.size());
            for (const auto& n : nodes) ids.push_back(n.id);
            chatRepository_->deleteMessages(ids);
            noteRepository_->deleteNotes(ids);
            versionRepository_->deleteVersions(ids);
            quizRepository_->deleteQuizzes(ids);
        }
        nodeRepository_->deleteNode(*graph->rootNodeId);
    }
    return graphRepository_->deleteGraph(graphId);
}

}  // namespace kelvra
