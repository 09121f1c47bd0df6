/*
 * Draws the blurred shadow of a rounded rectangle from a cached image. On a miss, the shape is
 * filled into an alpha image with room around it, smoothed by repeated box blurs and then tinted;
 * later paints only place the result. Callers give logical sizes, while the image and the blur
 * work in device pixels.
 */
#include "presentation/views/components/soft_shadow.h"

#include <QMarginsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvra {
namespace {

// One pass of a box blur over the alpha bytes, along rows (or columns when `vertical`).
void boxBlur(QImage& image, int radius, bool vertical) {
    const int w = image.width(), h = image.height();
    const int lines = vertical ? w : h, length = vertical ? h : w;
    // The running sum needs the unblurred values after at(i) has overwritten them, hence the copy.
    std::vector<int> line(static_cast<std::size_t>(length));
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> uchar& { return vertical ? image.scanLine(i)[l] : image.scanLine(l)[i]; };
        for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = at(i);
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? line[static_cast<std::size_t>(i)] : 0;
        for (int i = 0; i < length; ++i) {
            at(i) = static_cast<uchar>(sum / window);
            const int out = i - radius, in = i + radius + 1;
            if (out >= 0) sum -= line[static_cast<std::size_t>(out)];
            if (in < length) sum += line[static_cast<std::size_t>(in)];
        }
    }
}

}  // namespace

SoftShadow::SoftShadow(QColor color, qreal blurRadius, QPointF offset)
    : color_(color), blurRadius_(blurRadius), offset_(offset) {}

QMarginsF SoftShadow::reach() const {
    // A blur of 10 with offset (0, 3) reaches 10 left, 7 up, 10 right and 13 down.
    return QMarginsF(
        std::max<qreal>(0, blurRadius_ - offset_.x()), std::max<qreal>(0, blurRadius_ - offset_.y()),
        std::max<qreal>(0, blurRadius_ + offset_.x()), std::max<qreal>(0, blurRadius_ + offset_.y()));
}

void SoftShadow::paint(QPainter& painter, const QRectF& card, qreal cornerRadius) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal pad = blurRadius_;
    // The card's position is no part of the key, as it is applied only when the image is drawn.
    if (cached_.isNull() || cachedFor_ != card.size() || cachedRatio_ != ratio) {
        const QSizeF logical = card.size() + QSizeF(2 * pad, 2 * pad);
        QImage alpha(QSize(static_cast<int>(std::ceil(logical.width() * ratio)),
                           static_cast<int>(std::ceil(logical.height() * ratio))),
                     QImage::Format_Alpha8);
        alpha.fill(0);
        {
            // The inner scope ends this painter before the blur writes to the image's bytes.
            QPainter p(&alpha);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(ratio, ratio);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(QPointF(pad, pad), card.size()), cornerRadius, cornerRadius);
            p.fillPath(shape, Qt::black);
        }
        // Three box passes come close to a Gaussian blur of about half the radius.
        const int box = std::max(1, static_cast<int>(std::lround(blurRadius_ * ratio / 2)));
        for (int pass = 0; pass < 3; ++pass) {
            boxBlur(alpha, box, false);
            boxBlur(alpha, box, true);
        }
        QImage tinted(alpha.size(), QImage::Format_ARGB32_Premultiplied);
        tinted.fill(Qt::transparent);
        {
            QPainter p(&tinted);
            p.drawImage(0, 0, alpha);
            // Keeps the colour only as far as the blurred alpha covers: coverage 128 of 255 with a
            // colour alpha of 64 gives about 32.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(tinted.rect(), color_);
        }
        tinted.setDevicePixelRatio(ratio);
        cached_ = tinted;
        cachedFor_ = card.size();
        cachedRatio_ = ratio;
    }
    // Steps back by the pad so that the shape inside the image, not the image's corner, meets the
    // card. A card at (10, 7) with offset (0, 3) and pad 10 puts the image at (0, 0).
    painter.drawImage(card.topLeft() + offset_ - QPointF(pad, pad), cached_);
}

}  // namespace kelvra
