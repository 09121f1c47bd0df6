#pragma once

#include <QEasingCurve>
#include <optional>

namespace kelvra {

// One named animation: a timing curve, or a spring given by response and damping fraction.
struct Animation {
    enum class Curve { easeIn, easeOut, easeInOut, spring };

    Curve curve = Curve::easeInOut;
    double duration = 0;         // seconds; for a spring, its response
    double dampingFraction = 1;  // springs only
    double blendDuration = 0;    // springs only
    bool repeatsForever = false;
    bool autoreverses = false;

    // How long a Qt animation of this token runs, in milliseconds. A spring settles in about
    // its response; an under-damped one is given a little more time for its overshoot.
    int durationMs() const;
    // The Qt easing curve that draws this token.
    QEasingCurve easingCurve() const;

    friend bool operator==(const Animation&, const Animation&) = default;
};

// The recurring animations of the application. The tokens do not look at reduce motion:
// readers ask `DesignEnvironment::animation(token)` and animate only when it answers one.
struct AnimationTokens {
    static const Animation& nodeSelected();
    static const Animation& edgeDraw();
    static const Animation& panelOpen();
    static const Animation& panelClose();
    static const Animation& tabSwitch();
    static const Animation& tabIndicator();
    static const Animation& sidebarHover();
    static const Animation& loadingPulse();
    static const Animation& buttonPress();

    // The token, or nothing while the reduce-motion setting is on.
    static std::optional<Animation> unlessReduceMotion(const Animation& token, bool reduceMotion);
};

}  // namespace kelvra
