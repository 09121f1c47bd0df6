#pragma once

#include <QWidget>
#include <map>

#include "domain/entities/knowledge_graph_info.h"
#include "presentation/viewmodels/board_config_palette_view_model.h"

namespace kelvra {

class CountedTextField;
class DesignEnvironment;
class LevelSegments;
class MenuPicker;
class OverrideSection;
class SegmentedControl;
class TextLinkButton;
class ThemedLabel;

// The board configuration palette ("board-config-palette"): a 340-pixel-wide card that edits one
// board's overrides of the global settings. A header, then eight rows in this order, each with its
// "Default"/"Custom" marker and "Reset": "AI response style", "Expansion mode", "Video style &
// size", "Audio voice", "Audience — age range", "Audience — gender targeting", "Act as", "Video
// generation rules"; a divider; and "Reset all to global" at the trailing edge. Every control shows
// the model's effective value and hands a choice to the model, which stores it with the board.
// Controls are named "board-config-" and what they edit.
class BoardConfigPaletteView : public QWidget {
    Q_OBJECT
public:
    // The card's width at the normal text size (it grows with a larger text scale).
    static constexpr int kWidth = 340;

    // The working copy starts from `graph` (see BoardConfigPaletteViewModel).
    BoardConfigPaletteView(const DesignEnvironment& design, const BoardConfigPaletteServices& services,
                           KnowledgeGraphInfo graph, QWidget* parent = nullptr);
    ~BoardConfigPaletteView() override;

    BoardConfigPaletteViewModel& model() const { return *model_; }
    // A newer record of the board from the view that shows the palette; the working copy stays.
    void setGraph(KnowledgeGraphInfo graph);

    // The card's own width and the height its rows need at that width (wrapped texts included).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    using Row = BoardConfigPaletteViewModel::Row;

    QWidget* buildHeader();
    OverrideSection* addSection(Row row, const QString& title, const QString& key);
    MenuPicker* addPicker(QWidget* parent, const QString& label, const QString& id,
                          const QStringList& options);
    void refresh();

    const DesignEnvironment& design_;
    BoardConfigPaletteViewModel* model_;
    std::map<Row, OverrideSection*> sections_;
    MenuPicker* responseStyle_ = nullptr;
    LevelSegments* expansion_ = nullptr;
    MenuPicker* videoStyle_ = nullptr;
    MenuPicker* videoAspect_ = nullptr;
    MenuPicker* videoDuration_ = nullptr;
    MenuPicker* audioStyle_ = nullptr;
    MenuPicker* audienceAge_ = nullptr;
    SegmentedControl* audienceGender_ = nullptr;
    MenuPicker* persona_ = nullptr;
    ThemedLabel* personaDescription_ = nullptr;
    CountedTextField* personaCustom_ = nullptr;
    CountedTextField* videoRules_ = nullptr;
    TextLinkButton* resetAll_ = nullptr;
};

}  // namespace kelvra
