#include "presentation/views/canvas/edge_layer_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QShowEvent>
#include <QVariantAnimation>
#include <vector>

#include "domain/layout/edge_geometry.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/canvas/canvas_view_support.h"

namespace kelvra {

namespace {

// An image larger than this (in device pixels) is not kept: such a paint (a grab of a large part
// of the plane) draws the lines straight onto the target.
constexpr qint64 kMaxImagePixels = 6000LL * 6000LL;
// A new image's sides are rounded up to a multiple of this many device pixels.
constexpr int kImageSlack = 128;

// The glow round highlighted lines: bands of the highlight colour, widest first, each this much
// wider than the line on every side (as a fraction of the glow radius) and this opaque.
struct GlowBand {
    double reach;
    double alpha;
};
constexpr GlowBand kGlowBands[] = {{1.0, 0.08}, {0.66, 0.12}, {0.33, 0.18}};

QVector<QLineF> visibleLines(const std::vector<edges::EdgeSegment>& lines, const CanvasRect& bounds) {
    QVector<QLineF> out;
    out.reserve(static_cast<qsizetype>(lines.size()));
    for (const edges::EdgeSegment& line : lines) {
        if (const auto cut = edges::clipped(line, bounds)) {
            out.push_back(QLineF(cut->from.x, cut->from.y, cut->to.x, cut->to.y));
        }
    }
    return out;
}

QPen linePen(const QColor& colour, double width) {
    QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

}  // namespace

EdgeLayerView::Stroke EdgeLayerView::strokeFor(bool increasedContrast) {
    if (increasedContrast)
        return {.baseWidth = 2, .highlightWidth = 3, .glowRadius = 0, .baseInHighlightColour = true};
    return {.baseWidth = 1.5, .highlightWidth = 2, .glowRadius = 6, .baseInHighlightColour = false};
}

EdgeLayerView::EdgeLayerView(const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent), design_(design) {
    setObjectName(QStringLiteral("canvas-edges"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    followDesignEnvironment(design_, this, [this] {
        if (drawIn_ && !design_.animation(AnimationTokens::edgeDraw())) {
            drawIn_->stop();
            trim_ = 1;
        }
        invalidate();
    });
}

void EdgeLayerView::setNodes(PlacedNodes nodes) {
    if (nodes == nodes_) return;
    nodes_ = std::move(nodes);
    invalidate();
}

void EdgeLayerView::setSelectedNodeId(const std::optional<Uuid>& id) {
    if (id == selected_) return;
    selected_ = id;
    invalidate();
}

void EdgeLayerView::invalidate() {
    imageValid_ = false;
    update(canvasview::visibleArea(this));
}

void EdgeLayerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    if (drawIn_) drawIn_->stop();
    const std::optional<Animation> animation = design_.animation(AnimationTokens::edgeDraw());
    if (!animation) {
        trim_ = 1;
        invalidate();
        return;
    }
    if (!drawIn_) {
        drawIn_ = new QVariantAnimation(this);
        drawIn_->setStartValue(0.0);
        drawIn_->setEndValue(1.0);
        connect(drawIn_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setTrim(value.toDouble()); });
    }
    drawIn_->setDuration(animation->durationMs());
    drawIn_->setEasingCurve(animation->easingCurve());
    setTrim(0);
    drawIn_->start();
}

void EdgeLayerView::setTrim(double trim) {
    trim_ = trim;
    if (nodes_ && nodes_->size() > 1) invalidate();
}

void EdgeLayerView::paintEvent(QPaintEvent* event) {
    if (!nodes_ || nodes_->empty() || trim_ <= 0) return;
    const QRect exposed = event->rect();
    QRect view = canvasview::visibleArea(this);
    if (!view.contains(exposed)) view = exposed;  // a part not on screen, as when grabbed

    QPainter painter(this);
    // While the lines draw themselves in, every frame changes them: they go straight onto the
    // layer, and the image is drawn once they stand (the last frame asks for a paint).
    if (drawIn_ && drawIn_->state() == QAbstractAnimation::Running) {
        drawLines(painter, view, exposed);
        return;
    }
    if (!imageValid_ || !imageRect_.contains(exposed)) {
        const QRect wanted = view.adjusted(-kImageMargin, -kImageMargin, kImageMargin, kImageMargin) & rect();
        const double dpr = devicePixelRatioF();
        if (static_cast<double>(wanted.width()) * wanted.height() * dpr * dpr > kMaxImagePixels) {
            drawLines(painter, view, exposed);
            return;
        }
        renderImage(view);
    }
    const double dpr = image_.devicePixelRatio();
    const QRectF source((exposed.x() - imageRect_.x()) * dpr, (exposed.y() - imageRect_.y()) * dpr,
                        exposed.width() * dpr, exposed.height() * dpr);
    painter.drawImage(QRectF(exposed), image_, source);
}

void EdgeLayerView::renderImage(const QRect& view) {
    imageRect_ = view.adjusted(-kImageMargin, -kImageMargin, kImageMargin, kImageMargin) & rect();
    const double dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(imageRect_.size()) * dpr).toSize();
    // The image is kept while the area fits in it and takes at least half of it, and a new one is
    // made a little larger than asked: a plane that grows under the view (as the first layout
    // lands) or a window resized by a little draws into the memory it has, whose first writes
    // would cost a page fault for every four kilobytes. Only the area's part is used.
    const qint64 area = static_cast<qint64>(pixels.width()) * pixels.height();
    const bool fits = image_.width() >= pixels.width() && image_.height() >= pixels.height();
    if (!fits || static_cast<qint64>(image_.width()) * image_.height() > 2 * area) {
        const auto roomy = [](int side) { return (side + kImageSlack - 1) / kImageSlack * kImageSlack; };
        image_ = QImage(roomy(pixels.width()), roomy(pixels.height()), QImage::Format_ARGB32_Premultiplied);
    }
    image_.setDevicePixelRatio(dpr);
    QPainter painter(&image_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(pixels) / dpr), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.translate(-imageRect_.topLeft());
    drawLines(painter, view, imageRect_);
    imageValid_ = true;
    ++imageRenders_;
}

void EdgeLayerView::drawLines(QPainter& painter, const QRect& view, const QRect& area) const {
    if (!nodes_ || nodes_->empty()) return;
    const auto path = edges::pathNodeIds(selected_, *nodes_);
    const auto lines = edges::orthogonalBusLines(edges::segments(*nodes_, path, canvasview::toCanvas(view)));
    std::vector<edges::EdgeSegment> base, highlight;
    for (const edges::EdgeSegment& line : lines) (line.isHighlighted ? highlight : base).push_back(line);

    const bool increased = design_.accessibility().increaseContrast();
    const Stroke stroke = strokeFor(increased);
    const SVTheme& theme = design_.theme();
    // Cut where nothing drawn beyond could reach into the area.
    const double reach = stroke.highlightWidth / 2 + stroke.glowRadius + 1;
    const CanvasRect bounds = canvasview::toCanvas(area).outset(reach, reach);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(linePen(stroke.baseInHighlightColour ? theme.edgeLineHighlighted : theme.edgeLineDefault,
                           stroke.baseWidth));
    painter.drawLines(visibleLines(edges::trimmed(base, trim_), bounds));

    const QVector<QLineF> lit = visibleLines(edges::trimmed(highlight, trim_), bounds);
    if (lit.isEmpty()) return;
    if (stroke.glowRadius > 0) {
        QPainterPath shape;
        for (const QLineF& l : lit) {
            shape.moveTo(l.p1());
            shape.lineTo(l.p2());
        }
        QPainterPathStroker stroker;
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        for (const GlowBand& band : kGlowBands) {
            stroker.setWidth(stroke.highlightWidth + 2 * stroke.glowRadius * band.reach);
            QColor colour = theme.edgeLineHighlighted;
            colour.setAlphaF(static_cast<float>(band.alpha));
            painter.fillPath(stroker.createStroke(shape).simplified(), colour);
        }
    }
    painter.setPen(linePen(theme.edgeLineHighlighted, stroke.highlightWidth));
    painter.drawLines(lit);
}

}  // namespace kelvra
