#include "presentation/viewmodels/board_config_palette_loader.h"

#include "domain/repositories/graph_repository.h"

namespace kelvra {

BoardConfigPaletteLoader::BoardConfigPaletteLoader(std::shared_ptr<GraphRepository> graphs, Uuid boardId,
                                                   QThreadPool* pool, QObject* parent)
    : QObject(parent), graphs_(std::move(graphs)), boardId_(boardId), read_(pool) {}

void BoardConfigPaletteLoader::load() {
    if (graph_) return;
    read_.start(
        this, [graphs = graphs_, id = boardId_](std::stop_token) { return graphs->fetchGraph(id); },
        [this](TaskResult<std::optional<KnowledgeGraphInfo>> result) {
            // A failed read shows nothing: the loader keeps waiting until it is shown again.
            if (!result.ok() || !result.value()) return;
            graph_ = std::move(result).value();
            emit graphChanged();
        });
}

}  // namespace kelvra
