/*
 * Fetches one board's record through a task slot and keeps the first one found, announcing it with
 * a signal.
 */
#include "presentation/viewmodels/board_config_palette_loader.h"

#include "domain/usecases/board_library_use_case.h"

namespace kelvra {

BoardConfigPaletteLoader::BoardConfigPaletteLoader(std::shared_ptr<const BoardLibraryUseCase> boards,
                                                   Uuid boardId, QThreadPool* pool, QObject* parent)
    : QObject(parent), boards_(std::move(boards)), boardId_(boardId), read_(pool) {}

void BoardConfigPaletteLoader::load() {
    if (graph_) return;
    // The worker gets its own copies of the library pointer and the identifier, so it does not
    // read this object from another thread.
    read_.start(
        this, [boards = boards_, id = boardId_](std::stop_token) { return boards->board(id); },
        [this](TaskResult<std::optional<KnowledgeGraphInfo>> result) {
            // A failed read shows nothing: the loader keeps waiting until it is shown again.
            if (!result.ok() || !result.value()) return;
            graph_ = std::move(result).value();
            emit graphChanged();
        });
}

}  // namespace kelvra
