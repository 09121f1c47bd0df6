#pragma once

// The backdrop of the account sheets: one still picture of the size it is given — a vertical
// base gradient, three translucent wave bands across the width and a soft glow near the top —
// in the theme's colours and a fixed purple. Nothing animates it; the same size and theme always
// give the same picture. Hidden from accessibility.

#include <QColor>
#include <QPainterPath>
#include <QSizeF>
#include <QWidget>
#include <array>

namespace kelvra {

class DesignEnvironment;
struct SVTheme;

class WavingGradientBackground : public QWidget {
    Q_OBJECT
public:
    // The purple of the waves, the same in every appearance.
    static constexpr QRgb kPurple = qRgb(175, 82, 222);

    // One band: its layer's opacity, baseline and amplitude as fractions of the height, and a
    // vertical nudge in pixels that does not scale.
    struct Wave {
        qreal opacity;
        qreal baseline;
        qreal amplitude;
        qreal nudge;
    };
    static constexpr std::array<Wave, 3> kWaves{{
        {0.30, 0.30, 0.10, -1},
        {0.22, 0.55, 0.14, +1},
        {0.18, 0.80, 0.08, -2},
    }};
    static constexpr qreal kGlowOpacity = 0.25;

    explicit WavingGradientBackground(const DesignEnvironment& design, QWidget* parent = nullptr);

    // The band's outline in a view of `size`: from (0, baseline) four cubic segments of a quarter
    // width each (crests, troughs, crests, troughs) to (w, baseline), then down to the bottom
    // corners and closed.
    static QPainterPath wavePath(const QSizeF& size, const Wave& wave);
    static QPointF glowCenter(const QSizeF& size) { return {size.width() / 2, 0.12 * size.height()}; }
    static qreal glowRadius(const QSizeF& size) { return std::max(size.width(), size.height()) / 2; }

    // The whole picture into `painter`, over the rectangle (0, 0, size).
    static void paint(QPainter& painter, const QSizeF& size, const SVTheme& theme);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
};

}  // namespace kelvra
