#pragma once

#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "domain/layout/canvas_backgrounds.h"

namespace kelvra {

class DesignEnvironment;
class TimeSource;

// The particle field's three settings.
struct ParticleField {
    std::int64_t count = 36;          // a negative count draws none
    double connectionDistance = 120;  // particles closer than this are joined
    double dotRadius = 1.8;
};

// The user's two settings that choose a background (AppSettings' particlesEnabled and
// reduceAnimations), held once for every background view that follows it, so that a change
// reaches them all at once.
class ParticleSettings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool particlesEnabled() const { return particlesEnabled_; }
    bool reduceAnimations() const { return reduceAnimations_; }
    // Tells the followers when either differs.
    void set(bool particlesEnabled, bool reduceAnimations);

signals:
    void changed();

private:
    bool particlesEnabled_ = true;
    bool reduceAnimations_ = false;
};

// The background behind the canvas: the theme's background colour with either the quiet grid
// (lines 24 points apart, the first on the top and left edges) or the drifting particle field.
// The particle field is shown while particles are enabled and neither the reduce-motion setting
// nor the application's reduce-animations setting is on; otherwise the grid. It fills the frame
// it is given (as a filling layer of the scroll host: the canvas plane) and paints only what is
// exposed.
//
// The particle picture is a function of the clock's time (seconds from 2001-01-01 00:00:00 UTC)
// and the view's size. While the field is shown and the view visible, a timer takes a new frame
// about 60 times a second and repaints only where particles were and are; at any other time the
// timer stands still.
class CanvasBackgroundView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameIntervalMs = 16;

    CanvasBackgroundView(const DesignEnvironment& design, const TimeSource& clock, ParticleField field = {},
                         QWidget* parent = nullptr);

    // The user's two settings (AppSettings' particlesEnabled and reduceAnimations).
    void setParticleSettings(bool particlesEnabled, bool reduceAnimations);
    // Takes the shared settings now and each time they change.
    void follow(const ParticleSettings& settings);
    // A view that is only a particle field (behind a composer) shows no grid: it hides itself
    // while the field is not chosen, leaving what lies behind it.
    void setParticlesOnly(bool particlesOnly);

    // The background in force now.
    backgrounds::Background background() const { return background_; }
    // Whether the frame timer runs.
    bool isAnimating() const { return frames_.isActive(); }
    // The time of the frame on screen, in seconds from 2001-01-01 00:00:00 UTC.
    double frameSeconds() const { return frameSeconds_; }

public slots:
    // Takes the clock's time as the new frame and repaints where particles were and now are.
    void advanceFrame();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void runTimerIfShown();
    // Where the particles and their lines of the current frame are drawn.
    QRegion particleRegion();
    void paintGrid(QPainter& painter, const QRect& area) const;
    void paintParticles(QPainter& painter, const QRect& area) const;

    const DesignEnvironment& design_;
    const TimeSource& clock_;
    ParticleField field_;
    bool particlesEnabled_ = true;
    bool reduceAnimations_ = false;
    bool particlesOnly_ = false;
    backgrounds::Background background_ = backgrounds::Background::grid;
    double frameSeconds_ = 0;
    QRegion frameRegion_;  // where the frame on screen has particles, once worked out
    bool frameRegionKnown_ = false;
    QTimer frames_;
};

}  // namespace kelvra
