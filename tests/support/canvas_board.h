#pragma once

// Boards for the canvas view tests and benchmarks: nodes laid out by the layout engine,
// in the placed form the edges and the minimap read, and plain stand-in cards placed on the canvas
// plane (a rounded rectangle with the title, in the card's colours and line widths).

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "domain/entities/node_info.h"
#include "domain/layout/canvas_geometry.h"
#include "domain/layout/layout_engine.h"
#include "domain/layout/placed_node.h"
#include "domain/layout/tree_layout.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "support/canvas_print.h"
#include "support/generated_board.h"

namespace kelvra::test {

struct CanvasBoard {
    std::vector<NodeInfo> nodes;
    std::shared_ptr<const TreeLayout> layout;
    PlacedNodes placed;

    const CanvasRect& bounds() const { return layout->bounds(); }
    CanvasPoint centre(std::size_t i) const { return *layout->position(nodes[i].id); }
};

inline CanvasBoard layOut(std::vector<NodeInfo> nodes) {
    LayoutEngine engine;
    CanvasBoard board{std::move(nodes), nullptr, nullptr};
    board.layout = engine.layout(board.nodes);
    board.placed = placeNodes(board.nodes, [&](const Uuid& id) { return board.layout->position(id); });
    return board;
}

// A stand-in for the node card: the card's surface, border and title, nothing interactive.
class PlaceholderCard : public QWidget {
public:
    PlaceholderCard(const DesignEnvironment& design, const QString& title, bool selected, bool dimmed,
                    QWidget* parent)
        : QWidget(parent), design_(design), title_(title), selected_(selected), dimmed_(dimmed) {
        QFont font = this->font();
        font.setPixelSize(13);
        font.setWeight(QFont::Medium);
        setFont(font);
        title_.setTextWidth(kCardWidth - 24);
        title_.setTextFormat(Qt::PlainText);
        title_.prepare(QTransform(), font);
        resize(static_cast<int>(kCardWidth), static_cast<int>(kCardHeight));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const SVTheme& t = design_.theme();
        const bool increased = design_.accessibility().increaseContrast();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (dimmed_) p.setOpacity(0.65);
        const double border = (selected_ ? 2 : 1) + (increased ? 1 : 0);
        const QRectF shape = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
        p.setBrush(t.inputBackground);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(shape, 12, 12);
        if (selected_) {
            QColor tint = t.accentBlue;
            tint.setAlphaF(0.25f);
            p.setBrush(tint);
            p.drawRoundedRect(shape, 12, 12);
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(selected_ ? t.accentBlue : t.borderDefault, border));
        p.drawRoundedRect(shape, 12, 12);
        p.setPen(t.textPrimary);
        p.setClipRect(QRect(12, 12, width() - 24, height() - 24));
        p.drawStaticText(QPointF(12, 12), title_);
    }

private:
    const DesignEnvironment& design_;
    QStaticText title_;
    bool selected_;
    bool dimmed_;
};

// Stand-in cards for the nodes at `indices`, placed on `layer` at their card rectangles. With a
// selection, cards off the selected path are dimmed.
inline void placeCards(const DesignEnvironment& design, QWidget* layer, const CanvasBoard& board,
                       const std::vector<std::uint32_t>& indices, const std::optional<Uuid>& selected = {},
                       const std::vector<Uuid>& path = {}) {
    for (std::uint32_t i : indices) {
        const NodeInfo& node = board.nodes[i];
        const auto centre = board.layout->position(node.id);
        if (!centre) continue;
        const bool onPath = std::find(path.begin(), path.end(), node.id) != path.end();
        auto* card = new PlaceholderCard(design, QString::fromStdString(node.title), selected == node.id,
                                         selected.has_value() && !onPath, layer);
        const CanvasRect r = cardRect(*centre);
        card->move(static_cast<int>(r.x), static_cast<int>(r.y));
        card->show();
    }
}

}  // namespace kelvra::test
