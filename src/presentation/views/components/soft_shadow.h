#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace kelvra {

// The soft shadow under a floating card: the card's rounded shape blurred by `blurRadius`,
// moved by `offset`, in `color` (its alpha included). The blurred picture is kept and drawn
// again while the card keeps its size.
class SoftShadow {
public:
    SoftShadow(QColor color, qreal blurRadius, QPointF offset);

    // How far the shadow reaches past the card on each side (left, top, right, bottom).
    QMarginsF reach() const;
    void paint(QPainter& painter, const QRectF& card, qreal cornerRadius);

private:
    QColor color_;
    qreal blurRadius_;
    QPointF offset_;
    QImage cached_;
    QSizeF cachedFor_;
    qreal cachedRatio_ = 0;
};

}  // namespace kelvra
