#pragma once

#include <QObject>
#include <memory>
#include <optional>

#include "domain/entities/knowledge_graph_info.h"
#include "presentation/tasks/task_slot.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class BoardLibraryUseCase;

// Reads one board for the palette when only its identifier is known. The record arrives once;
// a board that is not stored, or a read that fails, leaves graph() absent with no message, and
// nothing is read again until load() is called again (the next showing). GUI thread only.
class BoardConfigPaletteLoader : public QObject {
    Q_OBJECT
public:
    BoardConfigPaletteLoader(std::shared_ptr<const BoardLibraryUseCase> boards, Uuid boardId,
                             QThreadPool* pool = nullptr, QObject* parent = nullptr);

    const Uuid& boardId() const { return boardId_; }
    const std::optional<KnowledgeGraphInfo>& graph() const { return graph_; }

    // Reads the board unless it has arrived already.
    void load();
    // Drops a read still under way (the loader left the screen).
    void cancel() { read_.cancel(); }
    bool isLoading() const { return read_.isRunning(); }

signals:
    void graphChanged();

private:
    std::shared_ptr<const BoardLibraryUseCase> boards_;
    Uuid boardId_;
    std::optional<KnowledgeGraphInfo> graph_;
    TaskSlot read_;
};

}  // namespace kelvra
