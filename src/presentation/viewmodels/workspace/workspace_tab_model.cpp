#include "presentation/viewmodels/workspace/workspace_tab_model.h"

#include <exception>
#include <utility>

#include "domain/usecases/board_library_use_case.h"
#include "presentation/viewmodels/workspace/board_display_title.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "shared/task.h"

namespace kelvra {

WorkspaceTabModel::WorkspaceTabModel(std::shared_ptr<const BoardLibraryUseCase> boards, QObject* parent)
    : QObject(parent), boards_(std::move(boards)) {}

std::string WorkspaceTabModel::title(const BoardLibraryUseCase& boards, const Uuid& id) {
    std::optional<KnowledgeGraphInfo> board;
    try {
        board = boards.board(id);
    } catch (const std::exception&) {
        // A board that cannot be read is shown as untitled; the tab stays usable.
    }
    if (!board) return kUntitledBoard;
    std::optional<std::string> rootTitle;
    if (board->rootNodeId) {
        try {
            if (auto root = boards.node(*board->rootNodeId)) rootTitle = std::move(root->title);
        } catch (const std::exception&) {
            // An unreadable root falls back to the board's own title.
        }
    }
    return boardDisplayTitle(rootTitle, board->title);
}

void WorkspaceTabModel::loadTitles(const std::vector<Uuid>& ids) {
    load_.start(
        this,
        [boards = boards_, ids](std::stop_token stop) {
            std::map<Uuid, std::string> titles;
            for (const Uuid& id : ids) {
                throwIfCancelled(stop);
                titles[id] = title(*boards, id);
            }
            return titles;
        },
        [this](TaskResult<std::map<Uuid, std::string>> result) {
            // Only a cancellation ends the work early (every read failure is absorbed above).
            if (result.ok()) setBoardTitles(std::move(result).value());
        });
}

void WorkspaceTabModel::followBoards(const WorkspaceManager& workspace, const SidebarViewModel& sidebar,
                                     QObject* context) {
    const auto reload = [this, &workspace] { loadTitles(workspace.openBoardIds()); };
    connect(&workspace, &WorkspaceManager::openBoardIdsChanged, context, reload);
    // A board renamed in the library, or its root on the canvas, reloads the library's rows.
    connect(&sidebar, &SidebarViewModel::boardsChanged, context, reload);
    reload();
}

void WorkspaceTabModel::setBoardTitles(std::map<Uuid, std::string> titles) {
    if (titles == boardTitles_) return;
    boardTitles_ = std::move(titles);
    emit boardTitlesChanged();
}

}  // namespace kelvra
