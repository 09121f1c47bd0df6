#pragma once

#include <QWidget>

#include "presentation/viewmodels/board_config_palette_view_model.h"
#include "shared/uuid.h"

class QStackedLayout;

namespace kelvra {

class BoardConfigPaletteLoader;
class BoardConfigPaletteView;
class DesignEnvironment;

// The palette for a board known only by its identifier ("board-config-loader"): shows "Loading
// board…" with a spinner ("board-config-loading") while it reads the board each time it is
// shown, then the palette for the record read. A board that is not stored, or a read that fails,
// keeps the loading view until the loader is shown again.
class BoardConfigPaletteFallback : public QWidget {
    Q_OBJECT
public:
    BoardConfigPaletteFallback(const DesignEnvironment& design, BoardConfigPaletteServices services,
                               Uuid boardId, QWidget* parent = nullptr);
    ~BoardConfigPaletteFallback() override;

    BoardConfigPaletteLoader& loader() const { return *loader_; }
    // The palette once the board has arrived; nullptr before.
    BoardConfigPaletteView* palette() const { return palette_; }

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void showPalette();

    const DesignEnvironment& design_;
    BoardConfigPaletteServices services_;
    BoardConfigPaletteLoader* loader_;
    QStackedLayout* stack_;
    BoardConfigPaletteView* palette_ = nullptr;
};

// What the palette popover shows, chosen each time its content is built: the palette for the
// canvas's loaded board when there is one, else the loader for the workspace's active board, else
// nothing (nullptr). Either view is wrapped with 8 pixels above and below.
QWidget* makeBoardConfigPopoverContent(const DesignEnvironment& design,
                                       const BoardConfigPaletteServices& services,
                                       const std::optional<KnowledgeGraphInfo>& currentGraph,
                                       const std::optional<Uuid>& activeBoardId, QWidget* parent = nullptr);

}  // namespace kelvra
